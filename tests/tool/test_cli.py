# SPDX-License-Identifier: ISC
"""The saferplus command-line tool, run as a subprocess.

usage: python3 -m unittest test_cli  (SAFERPLUS_TOOL = the tool's command
line, an emulator in front for a cross build; SAFERPLUS_TEST_DATA =
tests/data)
"""
import os
import pty
import random
import resource
import shlex
import signal
import stat
import subprocess
import tempfile
import time
import unittest

TOOL = shlex.split(os.environ.get("SAFERPLUS_TOOL", "saferplus"))
DATA = os.environ.get("SAFERPLUS_TEST_DATA", os.path.join(os.path.dirname(__file__), "..", "data"))
KEY16 = "78ae8da840f61247136ec75a68a71cae"
IV = "000102030405060708090a0b0c0d0e0f"


def run(*args, data=b"", cwd=None):
    return subprocess.run([*TOOL, *args], input=data, capture_output=True, timeout=120, cwd=cwd)


def kat(name):
    """Records of a known-answer file as dicts of bytes."""
    records, current = [], {}
    with open(os.path.join(DATA, name)) as f:
        lines = f.read().splitlines()
    for line in lines:
        line = line.strip()
        if not line:
            if current:
                records.append(current)
            current = {}
        elif not line.startswith("#"):
            k, v = (s.strip() for s in line.split("=", 1))
            current[k] = bytes.fromhex(v)
    if current:
        records.append(current)
    return records


def mode_args(mode, key=KEY16, iv=IV):
    return ["--mode", mode, "--key", key] + ([] if mode == "ecb" else ["--iv", iv])


class RoundTrips(unittest.TestCase):
    def test_every_mode_and_key_length_round_trips_through_pipes(self):
        rng = random.Random(1)
        for mode in ("ecb", "cbc", "cfb", "ofb"):
            for key in (KEY16, "11" * 24, "22" * 32):
                for size in (0, 1, 15, 16, 17, 70000):
                    data = bytes(rng.randrange(256) for _ in range(size))
                    with self.subTest(mode=mode, key=len(key) // 2, size=size):
                        enc = run("encrypt", *mode_args(mode, key), data=data)
                        self.assertEqual(enc.returncode, 0, enc.stderr)
                        if mode in ("ecb", "cbc"):
                            self.assertEqual(len(enc.stdout), size // 16 * 16 + 16)  # PKCS#7
                        else:
                            self.assertEqual(len(enc.stdout), size)
                        dec = run("decrypt", *mode_args(mode, key), data=enc.stdout)
                        self.assertEqual(dec.returncode, 0, dec.stderr)
                        self.assertEqual(dec.stdout, data)

    def test_files_in_and_out_and_both_byte_orders(self):
        with tempfile.TemporaryDirectory() as d:
            plain, enc, dec = (os.path.join(d, n) for n in ("p", "c", "d"))
            data = os.urandom(100003)
            with open(plain, "wb") as f:
                f.write(data)
            for mode in ("ecb", "cbc", "cfb", "ofb"):
                for order in ("native", "reversed"):
                    with self.subTest(mode=mode, order=order):
                        args = mode_args(mode) + ["--byte-order", order]
                        r = run("encrypt", *args, "--in", plain, "--out", enc)
                        self.assertEqual(r.returncode, 0, r.stderr)
                        r = run("decrypt", *args, "--in", enc, "--out", dec)
                        self.assertEqual(r.returncode, 0, r.stderr)
                        with open(dec, "rb") as f:
                            self.assertEqual(f.read(), data)
            self.assertEqual(sorted(os.listdir(d)), ["c", "d", "p"])  # no temporaries left


class KnownAnswers(unittest.TestCase):
    def test_ecb_records_without_padding(self):
        for rec in kat("ecb.txt"):
            r = run("encrypt", "--mode", "ecb", "--key", rec["Key"].hex(), "--no-padding",
                    data=rec["In"])
            self.assertEqual(r.stdout, rec["Out"], r.stderr)

    def test_cbc_chains_across_the_whole_input(self):
        for rec in kat("cbc.txt"):
            r = run("encrypt", "--mode", "cbc", "--key", rec["Key"].hex(), "--iv", rec["IV"].hex(),
                    "--no-padding", data=rec["In"])
            self.assertEqual(r.stdout, rec["Out"], r.stderr)

    def test_stream_modes_match_their_records(self):
        for name, mode in (("cfb.txt", "cfb"), ("ofb.txt", "ofb")):
            for rec in kat(name):
                r = run("encrypt", "--mode", mode, "--key", rec["Key"].hex(), "--iv",
                        rec["IV"].hex(), data=rec["In"])
                self.assertEqual(r.stdout, rec["Out"], r.stderr)

    def test_reversed_byte_order_gives_the_bluetooth_value(self):
        zero = "00" * 16
        r = run("encrypt", "--mode", "ecb", "--key", zero, "--no-padding", "--byte-order",
                "reversed", data=bytes(16))
        self.assertEqual(r.stdout.hex(), "158ffe43352085e8a5ec7a88e1ff2ba8")
        # In CFB and OFB that library's first keystream byte is its first output byte.
        for mode in ("cfb", "ofb"):
            r = run("encrypt", "--mode", mode, "--key", zero, "--iv", zero, "--byte-order",
                    "reversed", data=b"\x00")
            self.assertEqual(r.stdout, b"\x15", mode)


def assert_fails(test, result, message, status=None):
    """One line on standard error holding message, and a failing (or the given) status."""
    if status is None:
        test.assertNotEqual(result.returncode, 0)
    else:
        test.assertEqual(result.returncode, status, result.stderr)
    lines = result.stderr.decode().splitlines()
    test.assertEqual(len(lines), 1, lines)
    test.assertIn(message, lines[0])
    test.assertNotIn("Traceback", lines[0])


class Errors(unittest.TestCase):
    def test_each_bad_input_names_its_problem(self):
        key, iv = KEY16, IV
        ecb = ["encrypt", "--mode", "ecb", "--key", key]
        cases = [
            (["encrypt", "--mode", "ecb", "--key", "zz" * 16], b"", "bad hex in --key", 2),
            (["encrypt", "--mode", "ecb", "--key", "abc"], b"", "bad hex in --key", 2),
            (["encrypt", "--mode", "ecb", "--key", "00" * 20], b"", "--key must be 16, 24 or 32", 2),
            (["encrypt", "--mode", "cbc", "--key", key, "--iv", "00" * 8], b"", "--iv must be 16", 2),
            (["encrypt", "--mode", "cbc", "--key", key, "--iv", "xy" * 16], b"", "bad hex in --iv", 2),
            (["encrypt", "--mode", "cfb", "--key", key], b"", "--iv is required", 2),
            (ecb + ["--iv", iv], b"", "--iv is not used", 2),
            (["encrypt", "--mode", "xts", "--key", key], b"", "unknown mode", 2),
            (["encrypt", "--key", key], b"", "--mode is required", 2),
            (["encrypt", "--mode", "ecb"], b"", "--key (or --key-file) is required", 2),
            (ecb + ["--byte-order", "big"], b"", "unknown byte order", 2),
            (ecb + ["--frob"], b"", "unknown option '--frob'", 2),
            # Options given twice, or a value missing before the next option.
            (ecb + ["--mode", "cbc"], b"", "--mode given twice", 2),
            (ecb + ["--key", key], b"", "--key given twice", 2),
            (ecb + ["--key-file", "k"], b"", "--key-file given with --key", 2),
            (ecb + ["--no-padding", "--no-padding"], b"", "--no-padding given twice", 2),
            (["encrypt", "--mode", "ecb", "--key", "--in", "x"], b"", "--key needs a value", 2),
            (ecb + ["--out", "--progress"], b"", "--out needs a value", 2),
            (ecb + ["--out"], b"", "--out needs a value", 2),
            # Bad data.
            (ecb + ["--no-padding"], b"x" * 17, "not a whole number of 16-byte blocks", 1),
            (["decrypt", "--mode", "cbc", "--key", key, "--iv", iv], b"x" * 17,
             "not a whole number of 16-byte blocks", 1),
            (["decrypt", "--mode", "ecb", "--key", key], b"x" * 32, "bad padding", 1),
            (["decrypt", "--mode", "ecb", "--key", key], b"", "empty input", 1),
            (ecb + ["--in", "/nonexistent/file"], b"", "cannot read /nonexistent/file", 1),
            (ecb + ["--out", "/nonexistent/dir/out"], b"", "cannot write /nonexistent/dir/out", 1),
            (["frobnicate"], b"", "unknown command", 2),
        ]
        # In a scratch folder: whatever a faulty run writes stays there.
        with tempfile.TemporaryDirectory() as d:
            for args, data, message, status in cases:
                with self.subTest(args=args):
                    assert_fails(self, run(*args, data=data, cwd=d), message, status)

    def test_bad_padding_on_a_stream_says_what_went_out_already(self):
        sealed = run("encrypt", "--mode", "ecb", "--key", KEY16, "--no-padding",
                     data=bytes(48)).stdout  # the last block decrypts to zeros: bad padding
        r = run("decrypt", "--mode", "ecb", "--key", KEY16, data=sealed)
        assert_fails(self, r, "bad padding; the 32 bytes before the last block are already "
                     "written (with --out FILE a failed run writes nothing)", 1)
        self.assertEqual(r.stdout, bytes(32))
        with tempfile.TemporaryDirectory() as d:
            r = run("decrypt", "--mode", "ecb", "--key", KEY16, "--out", os.path.join(d, "o"),
                    data=sealed)
            self.assertEqual(r.stderr.decode().strip(), "saferplus: bad padding")
            self.assertEqual(os.listdir(d), [])

    def test_a_failed_run_leaves_no_output_file_and_keeps_an_old_one(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            # A large ciphertext whose last block decrypts to zeros, never a
            # valid padding (random data would be valid one time in 256).
            sealed = run("encrypt", "--mode", "ecb", "--key", KEY16, "--no-padding",
                         data=os.urandom(199984) + bytes(16)).stdout
            r = run("decrypt", "--mode", "ecb", "--key", KEY16, "--out", out, data=sealed)
            assert_fails(self, r, "bad padding")
            self.assertEqual(os.listdir(d), [])
            with open(out, "wb") as f:
                f.write(b"precious")
            r = run("decrypt", "--mode", "ecb", "--key", KEY16, "--out", out, data=b"y" * 32)
            assert_fails(self, r, "bad padding")
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"precious")
            self.assertEqual(os.listdir(d), ["out"])


class Padding(unittest.TestCase):
    def test_every_kind_of_bad_padding_gives_the_one_same_answer(self):
        body = bytes(range(16))
        good = {1: body + bytes(15) + b"\x01", 16: body + b"\x10" * 16,
                5: body + bytes(11) + b"\x05" * 5}
        bad = [body + bytes(16),                          # 0
               body + bytes(15) + b"\x11",                # 17
               body + bytes(15) + b"\xff",                # 255
               body + bytes(11) + b"\x06\x05\x05\x05\x05", # one byte wrong at the start
               body + b"\x10" * 14 + b"\x0f" + b"\x10"]   # one byte wrong inside
        ecb = ["--mode", "ecb", "--key", KEY16]
        for pad, plain in good.items():
            with self.subTest(pad=pad):
                sealed = run("encrypt", *ecb, "--no-padding", data=plain)
                r = run("decrypt", *ecb, data=sealed.stdout)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, plain[:-pad])
        for plain in bad:
            with self.subTest(plain=plain.hex()):
                sealed = run("encrypt", *ecb, "--no-padding", data=plain)
                r = run("decrypt", *ecb, data=sealed.stdout)
                # Standard output has the blocks before the last, as a
                # stream must; the last block never comes out.
                self.assertEqual((r.returncode, r.stdout), (1, body))
                self.assertEqual(len(r.stderr.strip().splitlines()), 1)
                self.assertIn(b"bad padding", r.stderr)


class KeyFile(unittest.TestCase):
    def test_key_file_takes_the_key_out_of_the_command_line(self):
        want = run("encrypt", "--mode", "ecb", "--key", KEY16, data=b"data")
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "key")
            with open(path, "w") as f:
                f.write(" \t\n" + KEY16 + "\r\n")  # white space either side
            r = run("encrypt", "--mode", "ecb", "--key-file", path, data=b"data")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, want.stdout)

    def test_an_unusable_key_file_is_bad_data(self):
        with tempfile.TemporaryDirectory() as d:
            def key_file(name, text):
                path = os.path.join(d, name)
                with open(path, "w") as f:
                    f.write(text)
                return path

            cases = [
                (d, f"cannot read {d}: Is a directory"),
                (os.path.join(d, "missing"), "cannot read"),
                (key_file("hex", "zz" * 16), "bad hex in --key-file"),
                (key_file("short", "00" * 20), "--key-file must hold 16, 24 or 32 bytes, not 20"),
                # A key, then more than a key file holds: refused, not cut.
                (key_file("long", KEY16 + " " * 5000), "too long"),
            ]
            if os.geteuid() != 0:  # root reads any file
                locked = key_file("locked", KEY16)
                os.chmod(locked, 0)
                cases.append((locked, "cannot read"))
            for path, message in cases:
                with self.subTest(path=os.path.basename(path)):
                    r = run("encrypt", "--mode", "ecb", "--key-file", path, data=b"data")
                    assert_fails(self, r, message, 1)
                    self.assertEqual(r.stdout, b"")


def ofb(*extra):
    return ["encrypt", *mode_args("ofb"), *extra]


def default_signals():
    """For a child: the signals the tool handles at their default action, whatever
    this process inherited."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
        signal.signal(sig, signal.SIG_DFL)


class OutputFiles(unittest.TestCase):
    """--out: regular files replaced whole, links followed, anything else written in place."""

    def test_a_fifo_is_written_not_replaced(self):
        data = os.urandom(5000)  # within the FIFO's buffer: the run ends before it is read
        want = run(*ofb(), data=data).stdout
        with tempfile.TemporaryDirectory() as d:
            fifo = os.path.join(d, "fifo")
            os.mkfifo(fifo)
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            try:
                r = run(*ofb("--out", fifo), data=data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.read(reader, 2 * len(data)), want)
            finally:
                os.close(reader)
            self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
            self.assertEqual(os.listdir(d), ["fifo"])

    def test_write_errors_are_reported(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "in")
            with open(src, "wb") as f:
                f.write(os.urandom(1 << 20))
            # A FIFO whose reader goes away: written directly, so the tool
            # sees EPIPE (SIGPIPE ignored, as the tool inherits it).
            fifo = os.path.join(d, "fifo")
            os.mkfifo(fifo)
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            p = subprocess.Popen([*TOOL, *ofb("--in", src, "--out", fifo)],
                                 stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
            try:
                def some_data():
                    try:
                        return os.read(reader, 4096)
                    except BlockingIOError:  # opened, nothing written yet
                        return b""

                deadline = time.monotonic() + 30
                while not some_data():  # nothing until the tool opens the FIFO
                    self.assertLess(time.monotonic(), deadline, "the tool never opened the FIFO")
                    time.sleep(0.01)
            finally:
                os.close(reader)
                _, err = p.communicate(timeout=60)
            r = subprocess.CompletedProcess(p.args, p.returncode, b"", err)
            assert_fails(self, r, f"cannot write {fifo}: Broken pipe", 1)
            # A regular file past the file size limit: the temporary goes,
            # the old file stays.
            out = os.path.join(d, "out")
            with open(out, "wb") as f:
                f.write(b"precious")

            def limited():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

            r = subprocess.run([*TOOL, *ofb("--in", src, "--out", out)], capture_output=True,
                               preexec_fn=limited, timeout=60)
            assert_fails(self, r, f"cannot write {out}: File too large", 1)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"precious")
            self.assertEqual(sorted(os.listdir(d)), ["fifo", "in", "out"])

    def test_links_are_followed_and_modes_kept(self):
        data = b"some data"
        want = run(*ofb(), data=data).stdout
        with tempfile.TemporaryDirectory() as d:
            target, link, dangling = (os.path.join(d, n) for n in ("target", "link", "dangling"))
            with open(target, "wb") as f:
                f.write(b"old")
            os.chmod(target, 0o604)
            root = os.geteuid() == 0
            if root:  # the owner is kept where the process may set it
                os.chown(target, 12345, 23456)
            os.symlink("target", link)
            os.symlink("new", dangling)

            def umask():
                os.umask(0o027)

            for out in (link, dangling, os.path.join(d, "fresh")):
                r = subprocess.run([*TOOL, *ofb("--out", out)], input=data, capture_output=True,
                                   preexec_fn=umask, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
            for path, to in ((link, "target"), (dangling, "new")):
                self.assertTrue(os.path.islink(path), path)
                self.assertEqual(os.readlink(path), to)
            for name, mode in (("target", 0o604), ("new", 0o640), ("fresh", 0o640)):
                with self.subTest(name=name):
                    path = os.path.join(d, name)
                    st = os.lstat(path)
                    self.assertTrue(stat.S_ISREG(st.st_mode))
                    self.assertEqual(stat.S_IMODE(st.st_mode), mode)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), want)
            if root:
                st = os.stat(target)
                self.assertEqual((st.st_uid, st.st_gid), (12345, 23456))
            self.assertEqual(sorted(os.listdir(d)), ["dangling", "fresh", "link", "new", "target"])

    def test_an_unwritable_output_is_refused_before_any_input_is_read(self):
        with tempfile.TemporaryDirectory() as d:
            cases = [(d, "Is a directory"), (d + "/", "Is a directory"),
                     (os.path.join(d, "missing", "out"), "No such file or directory")]
            if os.geteuid() != 0:  # root writes any file
                locked = os.path.join(d, "locked")
                open(locked, "w").close()
                os.chmod(locked, 0o444)
                cases.append((locked, "Permission denied"))
            for out, message in cases:
                with self.subTest(out=out):
                    # Standard input stays open: the tool must not wait for it.
                    p = subprocess.Popen([*TOOL, *ofb("--out", out)], stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    try:
                        p.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        p.kill()
                    _, err = p.communicate()
                    r = subprocess.CompletedProcess(p.args, p.returncode, b"", err)
                    assert_fails(self, r, f"cannot write {out}: {message}", 1)

    def test_a_name_of_the_longest_length_works(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "n" * 255)
            r = run(*ofb("--out", out), data=b"data")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(os.listdir(d), ["n" * 255])


def as_nobody():
    """For a child run by root: drop to an unprivileged user, so permissions count."""
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


class TemporaryFolder(unittest.TestCase):
    def test_a_file_in_a_folder_that_takes_no_new_file_names_the_folder(self):
        # The file may be written, its folder may not: the temporary cannot
        # be made, and the message says that rather than the bare errno.
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o755)
            folder = os.path.join(d, "read-only")
            os.mkdir(folder)
            out = os.path.join(folder, "out")
            with open(out, "wb") as f:
                f.write(b"precious")
            os.chmod(out, 0o666)
            os.chmod(folder, 0o555)
            r = subprocess.run([*TOOL, *ofb("--out", out)], input=b"data", capture_output=True,
                               preexec_fn=as_nobody, timeout=60)
            assert_fails(self, r, f"cannot write {out}: cannot create a temporary file beside it "
                         f"in {folder}/ (Permission denied), and the file is only replaced whole", 1)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"precious")


class Keygen(unittest.TestCase):
    def test_keys_of_each_length_that_key_files_take(self):
        for length, args in ((32, []), (16, ["--bytes", "16"]), (24, ["--bytes=24"]),
                             (32, ["--bytes", "32", "--out", "-"])):
            with self.subTest(args=args):
                r = run("keygen", *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertRegex(r.stdout.decode(), f"^[0-9a-f]{{{2 * length}}}\n$")
        keys = {run("keygen").stdout for _ in range(3)}
        self.assertEqual(len(keys), 3)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "key")
            self.assertEqual(run("keygen", "-o", path).returncode, 0)
            with open(path) as f:
                key = f.read().strip()
            enc = run("encrypt", "--mode", "ecb", "--key-file", path, data=b"data")
            self.assertEqual(enc.stdout, run("encrypt", "--mode", "ecb", "-k", key,
                                             data=b"data").stdout)

    def test_a_new_file_is_0600_whatever_the_umask_and_nothing_is_replaced(self):
        with tempfile.TemporaryDirectory() as d:
            for umask in (0o000, 0o022, 0o277):
                with self.subTest(umask=oct(umask)):
                    path = os.path.join(d, f"key{umask:o}")
                    r = subprocess.run([*TOOL, "keygen", "--out", path], capture_output=True,
                                       preexec_fn=lambda m=umask: os.umask(m), timeout=60)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            existing, link = os.path.join(d, "existing"), os.path.join(d, "link")
            with open(existing, "w") as f:
                f.write("old key")
            os.symlink("elsewhere", link)  # dangling: not created through
            for path in (existing, link):
                with self.subTest(path=os.path.basename(path)):
                    assert_fails(self, run("keygen", "--out", path), "File exists", 1)
            with open(existing) as f:
                self.assertEqual(f.read(), "old key")
            self.assertFalse(os.path.exists(os.path.join(d, "elsewhere")))
            for args, message in ((["--bytes", "20"], "--bytes takes 16, 24 or 32"),
                                  (["key.hex"], "unexpected argument 'key.hex'")):
                assert_fails(self, run("keygen", *args, cwd=d), message, 2)


class Interruptions(unittest.TestCase):
    def test_a_signal_removes_the_temporary_and_ends_the_run(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as d:
                out = os.path.join(d, "out")
                with open(out, "wb") as f:
                    f.write(b"precious")
                p = subprocess.Popen([*TOOL, *ofb("--out", out)], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=default_signals)
                try:
                    p.stdin.write(os.urandom(200000))  # the input stays open
                    p.stdin.flush()
                    deadline = time.monotonic() + 30
                    while len(os.listdir(d)) < 2:
                        self.assertLess(time.monotonic(), deadline, "no temporary file")
                        time.sleep(0.01)
                    p.send_signal(sig)
                    self.assertEqual(p.wait(timeout=30), -sig)
                finally:
                    p.kill()
                    p.wait()
                    p.stdin.close()
                self.assertEqual(os.listdir(d), ["out"])
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"precious")


class StandardStreams(unittest.TestCase):
    def test_a_terminal_ends_the_input_at_the_first_end_of_file(self):
        want = run(*ofb(), data=b"abc\n").stdout
        main, sub = pty.openpty()
        try:
            p = subprocess.Popen([*TOOL, *ofb()], stdin=sub, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            os.write(main, b"abc\n\x04")  # a line, then end of file (Ctrl-D)
            try:
                out, err = p.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.communicate()
                self.fail("the tool read on after the end of file")
        finally:
            os.close(main)
            os.close(sub)
        self.assertEqual(p.returncode, 0, err)
        self.assertEqual(out, want)

    def test_a_closed_standard_stream_is_an_error(self):
        z16 = "00" * 16
        writers = (["selftest"], ["--help"], ["--version"],
                   ["bt", "ar", "--key", z16, "--rand", z16],
                   ["encrypt", "--mode", "ecb", "--key", KEY16])  # empty input: a padding block
        cases = [(args, 1, "cannot write standard output") for args in writers]
        cases.append((ofb(), 0, "cannot read standard input"))
        for args, fd, message in cases:
            with self.subTest(args=args, closed=fd):
                r = subprocess.run([*TOOL, *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: os.close(fd), timeout=60)
                assert_fails(self, r, message, 1)


class Bluetooth(unittest.TestCase):
    def test_every_function_gives_the_bluetooth_core_samples(self):
        sections, current = {}, None
        with open(os.path.join(DATA, "bluetooth.txt")) as f:
            text = f.read()
        for block in text.split("\n\n"):
            fields = {}
            for line in block.splitlines():
                line = line.strip()
                if line.startswith("["):
                    current = line.strip("[]")
                elif line and not line.startswith("#"):
                    k, v = (x.strip() for x in line.split("=", 1))
                    fields[k] = v
            if fields:
                sections.setdefault(current, []).append(fields)
        name = {"Ar": "ar", "E1": "e1", "E21": "e21", "E22": "e22", "E3": "e3"}
        flag = {"Key": "--key", "Rand": "--rand", "In": "--rand", "Address": "--address",
                "Pin": "--pin", "Cof": "--cof"}
        count = 0
        for section, records in sections.items():
            for rec in records:
                args = [a for k, v in rec.items() if k in flag for a in (flag[k], v)]
                r = run("bt", name[section], *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = r.stdout.decode()
                if section == "E1":
                    self.assertEqual(out, f"SRES {rec['Sres']}\nACO  {rec['Aco']}\n")
                else:
                    self.assertEqual(out.strip(), rec["Out"], section)
                count += 1
        self.assertEqual(count, 9)

    def test_pin_text_is_the_pin_bytes(self):
        base = ["--rand", "00" * 16, "--address", "00" * 6]
        for text in ("1234", "--12"):  # dashes too, when not an option's name
            a = run("bt", "e22", *base, "--pin-text", text)
            b = run("bt", "e22", *base, "--pin", text.encode().hex())
            self.assertEqual(a.returncode, 0, a.stderr)
            self.assertEqual(a.stdout, b.stdout)

    def test_the_link_key_from_a_file(self):
        z16 = "00" * 16
        want = run("bt", "ar", "--key", KEY16, "--rand", z16)
        with tempfile.TemporaryDirectory() as d:
            def key_file(name, text):
                path = os.path.join(d, name)
                with open(path, "w") as f:
                    f.write(text)
                return path

            r = run("bt", "ar", "--key-file", key_file("key", KEY16 + "\n"), "--rand", z16)
            self.assertEqual((r.returncode, r.stdout), (0, want.stdout), r.stderr)
            r = run("bt", "e1", "--key-file", "-", "--rand", z16, "--address", "00" * 6,
                    data=KEY16.encode())
            self.assertEqual(r.returncode, 0, r.stderr)
            for path, message in ((key_file("short", "00" * 24), "--key-file must hold 16 bytes"),
                                  (key_file("hex", "zz" * 16), "bad hex in --key-file")):
                assert_fails(self, run("bt", "ar", "--key-file", path, "--rand", z16), message, 1)
            assert_fails(self, run("bt", "ar", "--key-file", "k", "--key", z16, "--rand", z16),
                         "--key given with --key-file", 2)
            assert_fails(self, run("bt", "e21", "--key-file", "k", "--rand", z16, "--address",
                                   "00" * 6), "--key-file is not an argument of bt e21", 2)

    def test_bad_arguments_name_their_problem(self):
        z16, z6 = "00" * 16, "00" * 6
        cases = [
            (["bt"], "bt needs a function"),
            (["bt", "e9"], "unknown bt function"),
            (["bt", "ar", "--key", z16], "--rand is required"),
            (["bt", "e1", "--key", z16, "--rand", z16, "--address", "00" * 5], "--address must be 6"),
            (["bt", "e3", "--key", z16, "--rand", z16, "--cof", "zz"], "bad hex in --cof"),
            (["bt", "e22", "--rand", z16, "--address", z6, "--pin", "00" * 17], "PIN must be 1 to 16"),
            (["bt", "e22", "--rand", z16, "--address", z6], "--pin (or --pin-text) is required"),
            (["bt", "e21", "--rand", z16, "--address", z6, "--key", z16], "not an argument"),
            (["bt", "e21", "--rand", z16, "--address", z6, "--pin-text", "1234"],
             "--pin-text is not an argument of bt e21"),
            (["bt", "e22", "--rand", "--pin-text", "1234", "--address", z6], "--rand needs a value"),
            (["bt", "e22", "--rand", z16, "--address", z6, "--pin-text"], "--pin-text needs a value"),
            (["bt", "e22", "--rand", z16, "--address", z6, "--pin", "31", "--pin-text", "1"],
             "--pin-text given with --pin"),
            (["bt", "ar", "--key", z16, "--rand", z16, "--key", z16], "--key given twice"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                assert_fails(self, run(*args), message, 2)


class Commands(unittest.TestCase):
    def test_selftest_help_and_version(self):
        r = run("selftest")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"0 failed", r.stdout)
        self.assertNotIn(b"FAIL", r.stdout)
        usage = run("--help").stdout
        self.assertIn(b"(--key HEX | --key-file FILE)", usage)
        self.assertIn(b"--byte-order", usage)
        self.assertRegex(run("--version").stdout.decode(), r"^saferplus \d+\.\d+\.\d+")

    def test_help_names_its_sources_as_sample_data(self):
        # The known answers come from the Bluetooth Core sample data and the
        # SAFER+ submission vectors; no help text names another source.
        helps = [["--help"], ["selftest", "--help"], ["speed", "--help"], ["mac", "--help"],
                 ["encrypt", "--help"], ["bt", "--help"]]
        helps += [["bt", f, "--help"] for f in ("ar", "ar-prime", "e1", "e21", "e22", "e3")]
        for args in helps:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                # Every source named is one of the two, by its own name.
                text = " ".join(r.stdout.decode().split())
                self.assertEqual(text.count("sample data"), text.count("Bluetooth Core sample data"))
                self.assertEqual(text.count("vectors"), text.count("submission vectors"))
        self.assertIn("the Bluetooth Core sample data",
                      " ".join(run("selftest", "--help").stdout.decode().split()))

    def test_progress_line_and_constant_memory_on_a_large_stream(self):
        def peak_kib(size):
            """The tool's peak resident size and standard error over `size` zero bytes."""
            with tempfile.TemporaryFile() as src, tempfile.TemporaryFile() as err:
                for _ in range(size // 65536):
                    src.write(bytes(65536))
                src.seek(0)
                p = subprocess.Popen([*TOOL, "encrypt", "--mode", "ecb", "--key", KEY16,
                                      "--no-padding", "--progress"],
                                     stdin=src, stdout=subprocess.DEVNULL, stderr=err)
                _, status, usage = os.wait4(p.pid, 0)
                p.returncode = os.waitstatus_to_exitcode(status)
                self.assertEqual(p.returncode, 0)
                err.seek(0)
                return usage.ru_maxrss, err.read()

        small, _ = peak_kib(65536)
        large, progress = peak_kib(64 * 1024 * 1024)
        self.assertIn(b"64 MiB", progress)
        # The peak (which also counts this process's pages shared before
        # exec) grows by far less than the input: the tool streams.
        self.assertLess(large - small, 4 * 1024, f"{small} KiB for 64 KiB, {large} KiB for 64 MiB")


if __name__ == "__main__":
    unittest.main()
