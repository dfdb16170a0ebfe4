# SPDX-License-Identifier: ISC
# Android, x86_64 (the emulator's images on x86 hosts, ChromeOS), linked for
# 16 KiB pages; the NDK's build or freestanding clang (android-common.cmake).
# The ABI's baseline is x86-64 with SSSE3, SSE4.1, SSE4.2 and POPCNT; the
# library builds for plain x86-64 and chooses its SIMD code (SSSE3, AVX2,
# AVX-512 VBMI) at run time from what the CPU offers, as on Linux.
set(saferplus_android_abi x86_64)
set(saferplus_android_processor x86_64)
set(saferplus_android_triple x86_64-linux-android)
set(saferplus_android_arch_flags "-march=x86-64")
include("${CMAKE_CURRENT_LIST_DIR}/android-common.cmake")
