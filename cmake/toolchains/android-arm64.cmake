# Android, arm64-v8a (AArch64, NEON in every CPU), linked for 16 KiB pages.
#
# With an Android NDK (ANDROID_NDK_ROOT or ANDROID_NDK in the environment, or
# -DANDROID_NDK=...) this defers to CMake's own Android support. Without one
# it builds the library alone with clang's Android target, freestanding and
# linked by lld against no libc at all: the library needs none.
#
# Either way the LOAD segments are aligned to 16 KiB, which 64-bit libraries
# need on devices with 16 KiB pages (every device from Android 15 may have
# them); on 4 KiB-page devices such a library loads just the same.
#
# The API level is 21 (the first with 64-bit ARM) unless
# -DANDROID_PLATFORM=<level> (or android-<level>) says otherwise.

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
  set(CMAKE_ANDROID_ARCH_ABI arm64-v8a)
  set(CMAKE_ANDROID_STL_TYPE none)  # the library uses no C++ runtime
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${saferplus_page_flags}")
  return()
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SAFERPLUS_FREESTANDING ON CACHE BOOL "Build the library alone, with no libc" FORCE)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-android${SAFERPLUS_ANDROID_API})
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-android${SAFERPLUS_ANDROID_API})
# Nothing can be linked into an executable without a libc: test the compiler
# with a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

find_program(SAFERPLUS_LLVM_READELF NAMES llvm-readelf llvm-readelf-14)
if(SAFERPLUS_LLVM_READELF)
  set(CMAKE_READELF "${SAFERPLUS_LLVM_READELF}" CACHE FILEPATH "" FORCE)
endif()

set(CMAKE_C_FLAGS_INIT "-march=armv8-a -ffreestanding -nostdlibinc")
set(CMAKE_CXX_FLAGS_INIT "-march=armv8-a -ffreestanding -nostdlibinc")
# The sysv hash table as well as GNU's: Android's loader reads only DT_HASH
# before API level 23.
set(CMAKE_SHARED_LINKER_FLAGS_INIT
  "-fuse-ld=lld -nostdlib -Wl,--hash-style=both ${saferplus_page_flags}")
