# SPDX-License-Identifier: ISC
# Linux on ARMv7-A, hard-float, with Debian's cross compiler. Tests run under
# qemu-arm with the cross sysroot, so ctest runs every test on ARM: on a
# Cortex-A15, or the core SAFERPLUS_QEMU_CPU names in the environment
# (cortex-a7, cortex-a9, ...; the arm-linux-cortex-a7 test preset sets it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard")

set(SAFERPLUS_ARM_SYSROOT /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH ${SAFERPLUS_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/../qemu_user.sh qemu-arm cortex-a15 ${SAFERPLUS_ARM_SYSROOT})
