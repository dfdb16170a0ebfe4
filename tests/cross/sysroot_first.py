#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""The emulator wrapper finds the sysroot's own libraries first.

A host with the target's libc installed through multiarch (libc6:armhf,
libc6:arm64) lists it in the loader cache, and the sysroot's loader, run by
qemu with -L, reads that cache and loads the host's copy against itself.
The same happens here with a decoy: a copy of the sysroot whose loader
cache (etc/ld.so.cache, which qemu's -L finds before the host's) sends
libc.so.6 to another of the sysroot's libraries. A plain `qemu -L` run of
the program must fail on it (else the decoy shows nothing), and the run
through the wrapper must pass.

usage: sysroot_first.py WRAPPER QEMU CPU SYSROOT PROGRAM [ARGS...]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# The cache entry's flags that the target's loader accepts: FLAG_ELF_LIBC6
# with FLAG_ARM_LIBHF (32-bit ARM, hard-float) or FLAG_AARCH64_LIB64.
CACHE_FLAGS = {40: 0x0903, 183: 0x0A03}  # by ELF e_machine


def loader_cache(flags, entries):
    """A loader cache in glibc's format (glibc-ld.so.cache1.1, little
    endian), mapping each soname to a path; entries in descending order, as
    the loader's binary search expects."""
    entries = sorted(entries.items(), reverse=True)
    header_size, entry_size = 48, 24
    strings = b""
    offsets = []
    base = header_size + entry_size * len(entries)
    for key, value in entries:
        k = base + len(strings)
        strings += key.encode() + b"\0"
        v = base + len(strings)
        strings += value.encode() + b"\0"
        offsets.append((k, v))
    out = b"glibc-ld.so.cache" + b"1.1"
    out += struct.pack("<IIB3xI12x", len(entries), len(strings), 2, 0)
    for k, v in offsets:
        out += struct.pack("<iIIIQ", flags, k, v, 0, 0)
    return out + strings


def main():
    wrapper, qemu, cpu, sysroot, program, *args = sys.argv[1:]
    with open(program, "rb") as f:
        machine = struct.unpack("<H", f.read(20)[18:20])[0]
    cpu = os.environ.get("SAFERPLUS_QEMU_CPU", cpu)  # as the wrapper picks it
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        os.mkdir(root)
        for name in os.listdir(sysroot):
            os.symlink(os.path.join(sysroot, name), os.path.join(root, name))
        os.makedirs(os.path.join(root, "etc"))
        os.makedirs(os.path.join(root, "decoy"))
        shutil.copy(os.path.join(sysroot, "lib", "libm.so.6"),
                    os.path.join(root, "decoy", "libc.so.6"))
        with open(os.path.join(root, "etc", "ld.so.cache"), "wb") as f:
            f.write(loader_cache(CACHE_FLAGS[machine], {"libc.so.6": "/decoy/libc.so.6"}))

        plain = subprocess.run([qemu, "-cpu", cpu, "-L", root, program, *args], env=env,
                               capture_output=True, text=True)
        if plain.returncode == 0:
            print("the decoy cache did not reach the loader: this shows nothing")
            return 1
        print(f"plain qemu -L with the decoy: exit {plain.returncode} (as it should)")
        print("  " + (plain.stderr.strip().splitlines() or [""])[0])

        wrapped = subprocess.run([wrapper, qemu, cpu, root, program, *args], env=env,
                                 capture_output=True, text=True)
        print(wrapped.stdout[-2000:], end="")
        if wrapped.returncode != 0:
            print(wrapped.stderr[-2000:], end="")
            print(f"through the wrapper: exit {wrapped.returncode}")
            return 1
        print("through the wrapper: the sysroot's libc, the program passes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
