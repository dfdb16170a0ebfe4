# Linux on ARMv7-A, hard-float, with Debian's cross compiler. Tests run under
# qemu-arm with the cross sysroot, so ctest runs every test on ARM: on a
# Cortex-A15, or the core -DSAFERPLUS_QEMU_CPU names (cortex-a7, cortex-a9,
# ...).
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

if(NOT SAFERPLUS_QEMU_CPU)
  set(SAFERPLUS_QEMU_CPU cortex-a15)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SAFERPLUS_QEMU_CPU)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu ${SAFERPLUS_QEMU_CPU} -L ${SAFERPLUS_ARM_SYSROOT})
