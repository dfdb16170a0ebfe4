#!/bin/sh
# Runs a cross-built program under qemu's user-mode emulation, for ctest:
#   qemu_user.sh QEMU DEFAULT_CPU SYSROOT PROGRAM [ARGS...]
# on the core SAFERPLUS_QEMU_CPU names if it is set (so one build's tests
# can run on several cores: SAFERPLUS_QEMU_CPU=cortex-a7 ctest ...), else
# on DEFAULT_CPU, with the target's libraries from SYSROOT.
qemu=$1
cpu=${SAFERPLUS_QEMU_CPU:-$2}
sysroot=$3
shift 3
exec "$qemu" -cpu "$cpu" -L "$sysroot" "$@"
