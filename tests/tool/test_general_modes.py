# SPDX-License-Identifier: ISC
"""The saferplus tool's full-block streams (ctr, cfb128, ofb128), its sealed
frames (eax, gcm) and `saferplus mac`, run as a subprocess.

usage: python3 -m unittest test_general_modes  (environment as for test_cli)
"""
import os
import random
import subprocess
import tempfile
import unittest

from test_cli import DATA, TOOL, assert_fails, run
from test_conventions import on_terminal

KEYS = ("000102030405060708090a0b0c0d0e0f", "11" * 24, "22" * 32)
IV = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"
MODE_BYTE = {"eax": 1, "gcm": 2}
DEFAULT_NONCE = {"eax": 16, "gcm": 12}
TAG = 16


def parse_frame(frame):
    """(mode byte, nonce, ciphertext, tag) of a sealed frame, checking its layout."""
    assert frame[:4] == b"SPAE", frame[:8]
    assert frame[4] == 1, frame[4]
    n = frame[6]
    assert len(frame) >= 7 + n + TAG
    return frame[5], frame[7:7 + n], frame[7 + n:-TAG], frame[-TAG:]


def records(section):
    """The records of one [section] of modes.txt, as dicts of bytes."""
    found, current = [], None
    with open(os.path.join(DATA, "modes.txt")) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                current = {} if line == f"[{section}]" else None
                if current is not None:
                    found.append(current)
            elif current is not None and "=" in line and not line.startswith("#"):
                k, v = (t.strip() for t in line.split("=", 1))
                current[k] = bytes.fromhex(v)
    return found


class StreamModes(unittest.TestCase):
    def test_round_trips_in_every_mode_and_key_length(self):
        rng = random.Random(3)
        for mode in ("ctr", "cfb128", "ofb128"):
            for key in KEYS:
                for size in (0, 1, 15, 17, 70001):
                    data = bytes(rng.randrange(256) for _ in range(size))
                    with self.subTest(mode=mode, key=len(key) // 2, size=size):
                        enc = run("encrypt", "--mode", mode, "-k", key, "-v", IV, data=data)
                        self.assertEqual((enc.returncode, len(enc.stdout)), (0, size), enc.stderr)
                        dec = run("decrypt", "--mode", mode, "-k", key, "-v", IV, data=enc.stdout)
                        self.assertEqual(dec.returncode, 0, dec.stderr)
                        self.assertEqual(dec.stdout, data)

    def test_the_models_answers(self):
        for section, mode, iv in (("CTR", "ctr", "Counter"), ("CFB128", "cfb128", "IV"),
                                  ("OFB128", "ofb128", "IV")):
            recs = records(section)
            self.assertTrue(recs, section)
            for rec in recs:
                with self.subTest(mode=mode, key=len(rec["Key"]), iv=rec[iv].hex()):
                    r = run("encrypt", "--mode", mode, "--key", rec["Key"].hex(), "--iv",
                            rec[iv].hex(), data=rec["In"])
                    self.assertEqual(r.stdout, rec["Out"], r.stderr)

    def test_what_the_streams_refuse(self):
        k, iv = KEYS[0], IV
        cases = [
            (["--mode", "ctr", "-k", k], "--iv is required for ctr"),
            (["--mode", "cfb128", "-k", k, "-v", iv, "--no-padding"], "--no-padding"),
            (["--mode", "ofb128", "-k", k, "-v", iv, "--byte-order", "reversed"],
             "--byte-order reversed is for ecb, cbc, cfb and ofb only"),
            (["--mode", "ctr", "-k", k, "--nonce", "00"], "--nonce is for eax and gcm"),
            (["--mode", "eax", "-k", k, "--nonce", "00", "--iv", "00"], "--iv"),
            (["--mode", "gcm", "-k", k, "--nonce", "00" * 256], "1 to 255 bytes"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                assert_fails(self, run("encrypt", *args), message, 2)
        assert_fails(self, run("decrypt", "--mode", "gcm", "-k", k, "--nonce", "00"),
                     "the nonce is in the frame", 2)


class SealedFrames(unittest.TestCase):
    def test_round_trips_and_the_frame_layout(self):
        rng = random.Random(4)
        for mode in ("eax", "gcm"):
            for key in KEYS:
                for size in (0, 1, 16, 70001):
                    data = bytes(rng.randrange(256) for _ in range(size))
                    with self.subTest(mode=mode, key=len(key) // 2, size=size):
                        enc = run("encrypt", "--mode", mode, "-k", key, data=data)
                        self.assertEqual(enc.returncode, 0, enc.stderr)
                        mode_byte, nonce, ct, _ = parse_frame(enc.stdout)
                        self.assertEqual(mode_byte, MODE_BYTE[mode])
                        self.assertEqual(len(nonce), DEFAULT_NONCE[mode])
                        self.assertEqual(len(ct), size)
                        dec = run("decrypt", "--mode", mode, "-k", key, data=enc.stdout)
                        self.assertEqual(dec.returncode, 0, dec.stderr)
                        self.assertEqual(dec.stdout, data)
            # A fresh nonce each time: the same message never seals the same way.
            frames = {run("encrypt", "--mode", mode, "-k", KEYS[0], data=b"x").stdout
                      for _ in range(3)}
            self.assertEqual(len(frames), 3)

    def test_a_given_nonce_gives_the_models_ciphertext(self):
        # The ciphertext does not depend on the associated data (here the
        # frame's header), so it is the model's; the tag covers the header.
        for section, mode in (("EAX", "eax"), ("GCM", "gcm")):
            recs = [r for r in records(section) if 0 < len(r["Nonce"]) <= 255]
            self.assertTrue(recs, section)
            for rec in recs:
                with self.subTest(mode=mode, key=len(rec["Key"]), nonce=len(rec["Nonce"])):
                    key = rec["Key"].hex()
                    r = run("encrypt", "--mode", mode, "-k", key, "--nonce", rec["Nonce"].hex(),
                            data=rec["In"])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    _, nonce, ct, _ = parse_frame(r.stdout)
                    self.assertEqual((nonce, ct), (rec["Nonce"], rec["Out"]))
                    back = run("decrypt", "--mode", mode, "-k", key, data=r.stdout)
                    self.assertEqual(back.stdout, rec["In"], back.stderr)

    def test_a_change_anywhere_in_the_frame_writes_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            existing, new = os.path.join(d, "existing"), os.path.join(d, "new")
            frame_path = os.path.join(d, "frame")
            for mode in ("eax", "gcm"):
                key = KEYS[0]
                frame = run("encrypt", "--mode", mode, "-k", key, data=b"twenty bytes of text").stdout
                n = frame[6]
                parts = {"magic": range(0, 4), "version": [4], "mode": [5], "nonce length": [6],
                         "nonce": range(7, 7 + n), "ciphertext": range(7 + n, len(frame) - TAG),
                         "tag": range(len(frame) - TAG, len(frame))}
                for part, positions in parts.items():
                    for at in positions:
                        bit = 1 << (at % 8)
                        bad = bytearray(frame)
                        bad[at] ^= bit
                        with self.subTest(mode=mode, part=part, at=at):
                            r = run("decrypt", "--mode", mode, "-k", key, data=bytes(bad))
                            self.assertNotEqual(r.returncode, 0)
                            self.assertEqual(r.stdout, b"")
                            self.assertEqual(len(r.stderr.decode().splitlines()), 1, r.stderr)
                    # Into files: none created, an existing one untouched.
                    at = positions[len(positions) // 2]
                    bad = bytearray(frame)
                    bad[at] ^= 0x80
                    with open(frame_path, "wb") as f:
                        f.write(bad)
                    with open(existing, "wb") as f:
                        f.write(b"keep me")
                    for out in (existing, new):
                        with self.subTest(mode=mode, part=part, out=os.path.basename(out)):
                            r = run("decrypt", "--mode", mode, "-k", key, "-i", frame_path,
                                    "-o", out)
                            self.assertNotEqual(r.returncode, 0)
                    with open(existing, "rb") as f:
                        self.assertEqual(f.read(), b"keep me")
                    self.assertEqual(sorted(os.listdir(d)), ["existing", "frame"])
                # A bad tag has one clear message; so does the wrong key.
                bad = bytearray(frame)
                bad[-1] ^= 1
                for data, k in ((bytes(bad), key), (frame, KEYS[1])):
                    assert_fails(self, run("decrypt", "--mode", mode, "-k", k, data=data),
                                 "authentication failed", 1)
                assert_fails(self, run("decrypt", "--mode", "gcm" if mode == "eax" else "eax",
                                       "-k", key, data=frame), f"sealed with {mode}", 1)

    def test_a_truncated_frame_is_refused(self):
        for mode in ("eax", "gcm"):
            frame = run("encrypt", "--mode", mode, "-k", KEYS[0], data=b"abc").stdout
            for length in range(len(frame)):
                with self.subTest(mode=mode, length=length):
                    r = run("decrypt", "--mode", mode, "-k", KEYS[0], data=frame[:length])
                    self.assertNotEqual(r.returncode, 0)
                    self.assertEqual(r.stdout, b"")
                    self.assertEqual(len(r.stderr.decode().splitlines()), 1, r.stderr)
            # Shorter than a header and a tag: named as truncated. Longer,
            # cutting it short is a change like any other to the tag.
            assert_fails(self, run("decrypt", "--mode", mode, "-k", KEYS[0],
                                   data=frame[:len(frame) - 4 - 16]), "truncated", 1)
            assert_fails(self, run("decrypt", "--mode", mode, "-k", KEYS[0], data=frame[:-1]),
                         "authentication failed: wrong key, or the data was changed or cut short",
                         1)

    def test_decrypt_takes_the_mode_from_the_frame(self):
        key = KEYS[0]
        for mode in ("eax", "gcm"):
            frame = run("encrypt", "--mode", mode, "-k", key, data=b"hello").stdout
            with self.subTest(mode=mode):
                r = run("decrypt", "-k", key, data=frame)
                self.assertEqual((r.returncode, r.stdout), (0, b"hello"), r.stderr)
                # A --mode given must still be the frame's.
                other = "eax" if mode == "gcm" else "gcm"
                assert_fails(self, run("decrypt", "--mode", other, "-k", key, data=frame),
                             f"the frame is sealed with {mode}, not {other}", 1)
        cbc = run("encrypt", "--mode", "cbc", "-k", key, "-v", IV, data=b"hello").stdout
        for args, data, message in (
                ([], cbc, "--mode is required: the input is not a sealed frame"),
                ([], b"", "--mode is required: the input is not a sealed frame"),
                (["-v", IV], cbc, "--mode is required with -v"),
                (["--no-padding"], cbc, "--mode is required with --no-padding")):
            with self.subTest(args=args, data=len(data)):
                r = run("decrypt", "-k", key, *args, data=data)
                assert_fails(self, r, message, 2)
                self.assertEqual(r.stdout, b"")
        assert_fails(self, run("encrypt", "-k", key), "--mode is required", 2)

    def test_gcm_refuses_at_once_what_one_nonce_cannot_seal(self):
        # Sparse files of one byte past GCM's 2^36 - 32: nothing read (it
        # would take minutes), nothing written.
        limit = (1 << 36) - 32
        key = KEYS[0]
        with tempfile.TemporaryDirectory() as d:
            big, frame, out = (os.path.join(d, n) for n in ("big", "frame", "out"))
            with open(big, "wb") as f:
                f.truncate(limit + 1)
            with open(frame, "wb") as f:
                f.write(b"SPAE\x01\x02\x0c" + bytes(12))
                f.truncate(7 + 12 + limit + 1 + TAG)
            for args, message in (
                    (["encrypt", "--mode", "gcm", "-i", big],
                     "the input (64 GiB) is more than gcm seals under one nonce (64 GiB less 32 "
                     "bytes, 2^36 - 32); use --mode eax"),
                    (["decrypt", "-i", frame], "the frame's ciphertext is more than gcm seals")):
                with self.subTest(command=args[0]):
                    assert_fails(self, run(*args, "-k", key, "-o", out), message, 1)
            self.assertEqual(sorted(os.listdir(d)), ["big", "frame"])

    def test_standard_output_holds_back_at_most_64_mib(self):
        key = KEYS[0]
        header = b"SPAE\x01\x02\x0c" + bytes(12)
        limit = 64 << 20
        # Through a pipe: refused once more than the limit has come in.
        with subprocess.Popen([*TOOL, "decrypt", "--mode", "gcm", "-k", key],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as proc:
            try:
                proc.stdin.write(header)
                chunk = bytes(1 << 20)
                for _ in range(limit // len(chunk) + 2):
                    proc.stdin.write(chunk)
                proc.stdin.close()
            except BrokenPipeError:
                pass
            out, err = proc.stdout.read(), proc.stderr.read()
            proc.wait(timeout=120)
        self.assertEqual((proc.returncode, out), (1, b""))
        self.assertIn(b"give --out FILE", err)
        # A regular file of that size: refused before reading it.
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "big")
            with open(path, "wb") as f:
                f.write(header)
                f.truncate(len(header) + limit + TAG + 1)
            assert_fails(self, run("decrypt", "--mode", "gcm", "-k", key, "-i", path),
                         "give --out FILE", 1)


class ProgressLine(unittest.TestCase):
    def test_sealing_opening_and_mac_draw_and_wipe_the_line(self):
        with tempfile.TemporaryDirectory() as d:
            plain, sealed, back = (os.path.join(d, n) for n in ("p", "s", "b"))
            with open(plain, "wb") as f:
                f.write(os.urandom(1 << 20))
            key = KEYS[0]
            for args in (["encrypt", "--mode", "gcm", "-k", key, "-i", plain, "-o", sealed],
                         ["decrypt", "--mode", "gcm", "-k", key, "-i", sealed, "-o", back],
                         ["mac", "-k", key, "-i", plain]):
                with self.subTest(command=args[0]):
                    status, tty, _, _ = on_terminal(args)
                    self.assertEqual(status, 0, tty)
                    text = tty.decode()
                    self.assertIn("saferplus: ", text)
                    self.assertTrue(text.endswith("\r"), repr(text[-80:]))
                    self.assertEqual(text.split("\r")[-2].strip(" "), "")
            with open(back, "rb") as f, open(plain, "rb") as g:
                self.assertEqual(f.read(), g.read())
            # A bad tag: the line wiped, then the one message.
            with open(sealed, "r+b") as f:
                f.seek(-1, os.SEEK_END)
                last = f.read(1)
                f.seek(-1, os.SEEK_END)
                f.write(bytes([last[0] ^ 1]))
            status, tty, _, _ = on_terminal(["decrypt", "--mode", "gcm", "-k", key, "-i", sealed])
            self.assertEqual(status, 1)
            # (The terminal turns each newline into \r\n.)
            after_wipe = tty.decode().replace("\r\n", "\n").split("\r")[-1]
            self.assertEqual(after_wipe.strip(" "), "saferplus: authentication failed: wrong key, "
                             "or the data was changed or cut short; nothing written\n")


    def test_the_line_is_wiped_before_the_verified_plaintext_goes_out(self):
        # Both on one terminal, as with `| head` or `| less`: the plaintext,
        # held until the tag is good, comes after the line is gone.
        with tempfile.TemporaryDirectory() as d:
            sealed = os.path.join(d, "s")
            r = run("encrypt", "--mode", "gcm", "-k", KEYS[0], "-o", sealed, data=b"Notes\n")
            self.assertEqual(r.returncode, 0, r.stderr)
            status, tty, _, _ = on_terminal(["decrypt", "-k", KEYS[0], "-i", sealed, "--out", "-",
                                             "--progress"], stdout_tty=True)
        self.assertEqual(status, 0, tty)
        text = tty.decode().replace("\r\n", "\n")
        self.assertRegex(text, r"\r +\rsaferplus: \d+ B in [^\n]*\nNotes\n$")


class Mac(unittest.TestCase):
    def test_the_models_tags_and_shorter_ones(self):
        recs = records("CMAC")
        self.assertTrue(recs)
        for rec in recs:
            key = rec["Key"].hex()
            with self.subTest(key=len(rec["Key"]), msg=len(rec["Msg"])):
                r = run("mac", "-k", key, data=rec["Msg"])
                self.assertEqual((r.returncode, r.stdout.decode()), (0, rec["Tag"].hex() + "\n"),
                                 r.stderr)
                r = run("mac", "-k", key, "--tag-length", "4", data=rec["Msg"])
                self.assertEqual(r.stdout.decode(), rec["Tag"][:4].hex() + "\n")

    def test_verify_both_ways(self):
        rec = records("CMAC")[1]
        key, msg, tag = rec["Key"].hex(), rec["Msg"], rec["Tag"]
        for good, length in ((tag, []), (tag, ["--tag-length", "16"]),
                             (tag[:8], ["--tag-length", "8"]), (tag[:4], ["--tag-length", "4"])):
            r = run("mac", "-k", key, *length, "--verify", good.hex(), data=msg)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""), good.hex())
        wrong = bytearray(tag)
        wrong[-1] ^= 1
        for bad, data, length in ((bytes(wrong), msg, "16"), (tag, msg + b"x", "16"),
                                  (tag[:8], msg[:-1], "8")):
            with self.subTest(bad=bad.hex(), data=len(data)):
                r = run("mac", "-k", key, "--tag-length", length, "--verify", bad.hex(), data=data)
                assert_fails(self, r, "tag does not match", 1)
                self.assertEqual(r.stdout, b"")

    def test_verify_checks_the_length_the_command_line_fixes(self):
        # A prefix of the right tag is refused unless --tag-length names its
        # length: the tag's supplier does not choose a 32-bit check.
        rec = records("CMAC")[1]
        key, msg, tag = rec["Key"].hex(), rec["Msg"], rec["Tag"]
        for given, length, message in (
                (tag[:4], [], "--verify takes a whole 16-byte tag, not 4 bytes"),
                (tag[:15], [], "--verify takes a whole 16-byte tag, not 15 bytes"),
                (tag[:4], ["--tag-length", "8"],
                 "--verify takes a tag of 8 bytes, as --tag-length says, not 4"),
                (tag, ["--tag-length", "4"],
                 "--verify takes a tag of 4 bytes, as --tag-length says, not 16")):
            with self.subTest(given=len(given), length=length):
                r = run("mac", "-k", key, *length, "--verify", given.hex(), data=msg)
                assert_fails(self, r, message, 2)
                self.assertEqual(r.stdout, b"")

    def test_what_mac_refuses(self):
        k = KEYS[0]
        for args, message in (
                (["--tag-length", "3"], "--tag-length takes 4 to 16"),
                (["--tag-length", "17"], "--tag-length takes 4 to 16"),
                (["--tag-length", "x"], "--tag-length takes 4 to 16"),
                (["--verify", "00" * 3, "--tag-length", "3"], "--tag-length takes 4 to 16"),
                (["--verify", "00" * 17], "--verify takes a whole 16-byte tag, not 17"),
                (["--verify", "zz"], "bad hex in --verify"),
                (["extra"], "unexpected argument 'extra'")):
            with self.subTest(args=args):
                assert_fails(self, run("mac", "-k", k, *args), message, 2)
        assert_fails(self, run("mac"), "--key (or --key-file) is required", 2)


if __name__ == "__main__":
    unittest.main()
