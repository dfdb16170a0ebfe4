# SPDX-License-Identifier: ISC
# Android, arm64-v8a (AArch64, NEON in every CPU), linked for 16 KiB pages;
# the NDK's build or freestanding clang (android-common.cmake).
set(saferplus_android_abi arm64-v8a)
set(saferplus_android_processor aarch64)
set(saferplus_android_triple aarch64-linux-android)
set(saferplus_android_arch_flags "-march=armv8-a")
include("${CMAKE_CURRENT_LIST_DIR}/android-common.cmake")
