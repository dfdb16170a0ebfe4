# SPDX-License-Identifier: ISC
# What the four Android toolchain files share; each sets, before including
# this file:
#   saferplus_android_abi        the ABI's name (armeabi-v7a, arm64-v8a, x86, x86_64)
#   saferplus_android_processor  CMAKE_SYSTEM_PROCESSOR of the freestanding build
#   saferplus_android_triple     clang's target without the API level
#   saferplus_android_arch_flags the freestanding build's architecture flags
# and may set CMake's own Android variables (CMAKE_ANDROID_ARM_NEON, ...),
# which only the NDK's build reads.
#
# With an Android NDK (ANDROID_NDK_ROOT or ANDROID_NDK in the environment, or
# -DANDROID_NDK=...) this defers to CMake's own Android support. Without one
# it builds the library alone with clang's Android target, freestanding and
# linked by lld against no libc at all: the library needs none.
#
# Either way the LOAD segments are aligned to 16 KiB, which 64-bit libraries
# need on devices with 16 KiB pages (every device from Android 15 may have
# them); on 4 KiB-page devices such a library loads just the same, so the
# 32-bit ABIs are linked the same way.
#
# The API level is 21 (the first with the 64-bit ABIs, and the oldest the
# NDKs still build for) unless -DANDROID_PLATFORM=<level> (or
# android-<level>) says otherwise; the Android archive records the level the
# builds used.

if(NOT DEFINED ANDROID_PLATFORM)
  set(ANDROID_PLATFORM 21)
endif()
string(REGEX REPLACE "^android-" "" SAFERPLUS_ANDROID_API "${ANDROID_PLATFORM}")

if(NOT ANDROID_NDK)
  if(DEFINED ENV{ANDROID_NDK_ROOT})
    set(ANDROID_NDK "$ENV{ANDROID_NDK_ROOT}")
  elseif(DEFINED ENV{ANDROID_NDK})
    set(ANDROID_NDK "$ENV{ANDROID_NDK}")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ANDROID_NDK ANDROID_PLATFORM)

set(saferplus_page_flags "-Wl,-z,max-page-size=16384")

if(ANDROID_NDK)
  set(CMAKE_SYSTEM_NAME Android)
  set(CMAKE_SYSTEM_VERSION ${SAFERPLUS_ANDROID_API})
  set(CMAKE_ANDROID_NDK "${ANDROID_NDK}")
  set(CMAKE_ANDROID_ARCH_ABI ${saferplus_android_abi})
  set(CMAKE_ANDROID_STL_TYPE none)  # the library uses no C++ runtime
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${saferplus_page_flags}")
  return()
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${saferplus_android_processor})
set(SAFERPLUS_FREESTANDING ON CACHE BOOL "Build the library alone, with no libc" FORCE)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${saferplus_android_triple}${SAFERPLUS_ANDROID_API})
set(CMAKE_CXX_COMPILER_TARGET ${saferplus_android_triple}${SAFERPLUS_ANDROID_API})
# Nothing can be linked into an executable without a libc: test the compiler
# with a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

find_program(SAFERPLUS_LLVM_READELF NAMES llvm-readelf llvm-readelf-14)
if(SAFERPLUS_LLVM_READELF)
  set(CMAKE_READELF "${SAFERPLUS_LLVM_READELF}" CACHE FILEPATH "" FORCE)
endif()

# No host headers: only the compiler's own (stdint.h, the intrinsics). The
# flag means nothing to a link, where CMake passes these flags too, so it is
# marked as one clang may leave unused there.
set(saferplus_android_c_flags
  "${saferplus_android_arch_flags} -ffreestanding --start-no-unused-arguments -nostdlibinc --end-no-unused-arguments")
set(CMAKE_C_FLAGS_INIT "${saferplus_android_c_flags}")
set(CMAKE_CXX_FLAGS_INIT "${saferplus_android_c_flags}")
# The sysv hash table as well as GNU's: Android's loader reads only DT_HASH
# before API level 23. (clang's driver gives Android libraries a build ID,
# which lets crash tools match the archive's stripped libraries with their
# debug copies.)
set(CMAKE_SHARED_LINKER_FLAGS_INIT
  "-fuse-ld=lld -nostdlib -Wl,--hash-style=both ${saferplus_page_flags}")
