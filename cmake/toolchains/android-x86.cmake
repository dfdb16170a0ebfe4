# SPDX-License-Identifier: ISC
# Android, x86 (32-bit: older emulator images and devices); the NDK's build
# or freestanding clang (android-common.cmake). The ABI's baseline is i686
# with SSSE3; the library's SIMD code is written for x86-64 (its register
# wiping and AVX-512 code need the 64-bit registers), so this ABI runs the
# portable implementation.
set(saferplus_android_abi x86)
set(saferplus_android_processor i686)
set(saferplus_android_triple i686-linux-android)
# Stack realigned where SSE spills need 16 bytes, as the NDK builds for
# this ABI: code from before API level 24 may call with a 4-byte aligned one.
set(saferplus_android_arch_flags "-march=i686 -mssse3 -mstackrealign")
include("${CMAKE_CURRENT_LIST_DIR}/android-common.cmake")
