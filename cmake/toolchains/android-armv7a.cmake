# Android, armeabi-v7a (ARMv7-A, Thumb-2, NEON, soft-float calling convention).
#
# With an Android NDK (ANDROID_NDK_ROOT or ANDROID_NDK in the environment, or
# -DANDROID_NDK=...) this defers to CMake's own Android support. Without one
# it builds the library alone with clang's Android target, freestanding and
# linked by lld against no libc at all: the library needs none.
#
# The API level is 21 unless -DANDROID_PLATFORM=<level> (or android-<level>)
# says otherwise.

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

if(ANDROID_NDK)
  set(CMAKE_SYSTEM_NAME Android)
  set(CMAKE_SYSTEM_VERSION ${SAFERPLUS_ANDROID_API})
  set(CMAKE_ANDROID_NDK "${ANDROID_NDK}")
  set(CMAKE_ANDROID_ARCH_ABI armeabi-v7a)
  set(CMAKE_ANDROID_ARM_NEON ON)
  set(CMAKE_ANDROID_ARM_MODE OFF)  # Thumb-2, the ABI's default
  set(CMAKE_ANDROID_STL_TYPE none)  # the library uses no C++ runtime
  # 16 KiB page alignment suits every Android device.
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-z,max-page-size=16384")
  return()
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(SAFERPLUS_FREESTANDING ON CACHE BOOL "Build the library alone, with no libc" FORCE)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET armv7a-linux-androideabi${SAFERPLUS_ANDROID_API})
set(CMAKE_CXX_COMPILER_TARGET armv7a-linux-androideabi${SAFERPLUS_ANDROID_API})
# Nothing can be linked into an executable without a libc: test the compiler
# with a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

find_program(SAFERPLUS_LLVM_READELF NAMES llvm-readelf llvm-readelf-14)
if(SAFERPLUS_LLVM_READELF)
  set(CMAKE_READELF "${SAFERPLUS_LLVM_READELF}" CACHE FILEPATH "" FORCE)
endif()

set(saferplus_arch_flags "-march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=neon")
set(CMAKE_C_FLAGS_INIT "${saferplus_arch_flags} -ffreestanding -nostdlibinc")
set(CMAKE_CXX_FLAGS_INIT "${saferplus_arch_flags} -ffreestanding -nostdlibinc")
# The sysv hash table as well as GNU's: Android's loader reads only DT_HASH
# before API level 23. 16 KiB page alignment suits every Android device.
set(CMAKE_SHARED_LINKER_FLAGS_INIT
  "-fuse-ld=lld -nostdlib -Wl,--hash-style=both -Wl,-z,max-page-size=16384")
