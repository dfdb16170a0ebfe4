#!/bin/sh
# SPDX-License-Identifier: ISC
# Runs a cross-built program under qemu's user-mode emulation, for ctest:
#   qemu_user.sh QEMU DEFAULT_CPU SYSROOT PROGRAM [ARGS...]
# on the core SAFERPLUS_QEMU_CPU names if it is set (so one build's tests
# can run on several cores: SAFERPLUS_QEMU_CPU=cortex-a7 ctest ...), else
# on DEFAULT_CPU, with the target's libraries from SYSROOT.
#
# -L alone is not enough for that: the sysroot's loader then looks in the
# host's loader cache and multiarch directories (/lib/arm-linux-gnueabihf/
# and the like), and where the host has the target's libc installed through
# multiarch it loads that one against its own ld.so, a mix that breaks in
# pthread_create. The sysroot's library directories, given to the program as
# its LD_LIBRARY_PATH, are searched before either. (Nothing of the host's own
# LD_LIBRARY_PATH, which names host libraries, is any use to the target.)
qemu=$1
cpu=${SAFERPLUS_QEMU_CPU:-$2}
sysroot=$3
shift 3
libs=
for dir in "$sysroot/lib" "$sysroot/lib64" "$sysroot/usr/lib"; do
  [ -d "$dir" ] && libs=${libs:+$libs:}$dir
done
exec "$qemu" -cpu "$cpu" -L "$sysroot" -E LD_LIBRARY_PATH="$libs" "$@"
