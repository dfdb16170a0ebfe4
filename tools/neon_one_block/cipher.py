# SPDX-License-Identifier: ISC
"""The block cipher on key records, byte by byte, for checking the kernels:
the state in the library's order (byte j of the state is byte 15 - j of the
caller's block), subkey K_i at record bytes 16(i - 1) .. 16i - 1, and the
round, its linear layer and its inverse as round.h and linear_layer.h write
them."""

EXP = [0] * 256
LOG = [0] * 256
_p = 1
for _i in range(256):
    EXP[_i] = _p & 0xFF
    LOG[_p & 0xFF] = _i
    _p = _p * 45 % 257

# The state bytes whose key addition is XOR (the others add).
XOR_CLASS = {0, 3, 4, 7, 8, 11, 12, 15}
# The linear layer: four levels of (a, b) -> (2a + b, a + b) over these
# pairs, each level's pairs independent, then the state permuted by PERM.
LEVELS = [
    [(0, 1), (2, 3), (4, 5), (6, 7), (8, 9), (10, 11), (12, 13), (14, 15)],
    [(8, 11), (12, 15), (2, 1), (6, 5), (10, 9), (14, 13), (0, 7), (4, 3)],
    [(10, 13), (0, 3), (12, 11), (6, 1), (14, 9), (4, 7), (8, 5), (2, 15)],
    [(14, 7), (8, 15), (0, 13), (6, 11), (4, 9), (2, 5), (10, 1), (12, 3)],
]
PERM = [14, 7, 8, 15, 0, 13, 6, 11, 4, 9, 2, 5, 10, 1, 12, 3]


def linear(x):
    x = list(x)
    for lv in LEVELS:
        for a, b in lv:
            x[b] = (x[b] + x[a]) & 0xFF
            x[a] = (x[a] + x[b]) & 0xFF
    return [x[PERM[i]] for i in range(16)]


def inv_linear(y):
    x = [0] * 16
    for i in range(16):
        x[PERM[i]] = y[i]
    for lv in reversed(LEVELS):
        for a, b in lv:
            a0 = (x[a] - x[b]) & 0xFF
            b0 = (x[b] - a0) & 0xFF
            x[a], x[b] = a0, b0
    return x


def rnd(x, k1, k2):
    y = []
    for j in range(16):
        if j in XOR_CLASS:
            y.append((EXP[x[j] ^ k1[j]] + k2[j]) & 0xFF)
        else:
            y.append(LOG[(x[j] + k1[j]) & 0xFF] ^ k2[j])
    return linear(y)


def inv_rnd(x, k1, k2):
    y = inv_linear(x)
    out = []
    for j in range(16):
        if j in XOR_CLASS:
            out.append(LOG[(y[j] - k2[j]) & 0xFF] ^ k1[j])
        else:
            out.append((EXP[y[j] ^ k2[j]] - k1[j]) & 0xFF)
    return out


def encrypt(block, ks, length):
    """block: the caller's 16 bytes; ks: a record's bytes (16 * length + 16
    at least); length: 16, 24 or 32."""
    s = [block[15 - j] for j in range(16)]
    for r in range(length // 2):
        s = rnd(s, ks[32 * r:32 * r + 16], ks[32 * r + 16:32 * r + 32])
    kf = ks[16 * length:16 * length + 16]
    s = [(s[j] ^ kf[j]) if j in XOR_CLASS else (s[j] + kf[j]) & 0xFF for j in range(16)]
    return [s[15 - i] for i in range(16)]


def decrypt(block, ks, length):
    s = [block[15 - j] for j in range(16)]
    kf = ks[16 * length:16 * length + 16]
    s = [(s[j] ^ kf[j]) if j in XOR_CLASS else (s[j] - kf[j]) & 0xFF for j in range(16)]
    for r in reversed(range(length // 2)):
        s = inv_rnd(s, ks[32 * r:32 * r + 16], ks[32 * r + 16:32 * r + 32])
    return [s[15 - i] for i in range(16)]
