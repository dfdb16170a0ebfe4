# SPDX-License-Identifier: ISC
# Android, armeabi-v7a (ARMv7-A, Thumb-2, NEON, soft-float calling
# convention); the NDK's build or freestanding clang (android-common.cmake).
set(saferplus_android_abi armeabi-v7a)
set(saferplus_android_processor armv7-a)
set(saferplus_android_triple armv7a-linux-androideabi)
set(saferplus_android_arch_flags "-march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=neon")
set(CMAKE_ANDROID_ARM_NEON ON)
set(CMAKE_ANDROID_ARM_MODE OFF)  # Thumb-2, the ABI's default
include("${CMAKE_CURRENT_LIST_DIR}/android-common.cmake")
