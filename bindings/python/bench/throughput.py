# SPDX-License-Identifier: ISC
"""Throughput of the Python package, with and without ``out=``.

usage: SAFERPLUS_LIBRARY=build/default/src/libsaferplus.so \
       PYTHONPATH=bindings/python python3 bindings/python/bench/throughput.py [MiB]

Each row is one call over a buffer of MiB mebibytes (16 by default), best of
a few runs: the figure with ``out=`` is the C library's own speed through
the binding; the one without adds what the binding does to hand back a new
``bytes`` object. The two should be close; a wide gap means the result is
copied or wiped on its way out.
"""

import sys
import time

import saferplus


def best(function, rounds=7):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 16
    size = mib << 20
    data = bytes(size)
    out = bytearray(size)
    key = saferplus.Key(bytes(16))
    gcm = saferplus.Gcm(key)
    sealed_out = bytearray(size + 16)
    cases = [
        ("Ctr.update", lambda: saferplus.Ctr(key, bytes(16)).update(data),
         lambda: saferplus.Ctr(key, bytes(16)).update(data, out)),
        ("Key.ecb_encrypt", lambda: key.ecb_encrypt(data), lambda: key.ecb_encrypt(data, out)),
        ("CbcEncryptor.update", lambda: saferplus.CbcEncryptor(key, bytes(16)).update(data),
         lambda: saferplus.CbcEncryptor(key, bytes(16)).update(data, out)),
        ("Gcm.seal", lambda: gcm.seal(bytes(12), data), lambda: gcm.seal(bytes(12), data,
                                                                           out=sealed_out)),
    ]
    print(f"{mib} MiB per call, library {saferplus.library_path}")
    print(f"{'call':<22}{'new bytes':>14}{'out=':>14}")
    for name, returning, writing in cases:
        rates = [size / best(f) / 1e6 for f in (returning, writing)]
        print(f"{name:<22}{rates[0]:>9.0f} MB/s{rates[1]:>9.0f} MB/s")


if __name__ == "__main__":
    main()
