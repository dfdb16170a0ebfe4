"""The saferplus command-line tool, run as a subprocess.

usage: python3 -m unittest test_cli  (SAFERPLUS_TOOL = the tool's command
line, an emulator in front for a cross build; SAFERPLUS_TEST_DATA =
tests/data)
"""
import os
import random
import shlex
import subprocess
import tempfile
import unittest

TOOL = shlex.split(os.environ.get("SAFERPLUS_TOOL", "saferplus"))
DATA = os.environ.get("SAFERPLUS_TEST_DATA", os.path.join(os.path.dirname(__file__), "..", "data"))
KEY16 = "78ae8da840f61247136ec75a68a71cae"
IV = "000102030405060708090a0b0c0d0e0f"


def run(*args, data=b""):
    return subprocess.run([*TOOL, *args], input=data, capture_output=True, timeout=120)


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


class Errors(unittest.TestCase):
    def assertFails(self, result, message):
        self.assertNotEqual(result.returncode, 0)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(message, lines[0])
        self.assertNotIn("Traceback", lines[0])

    def test_each_bad_input_names_its_problem(self):
        key, iv = KEY16, IV
        cases = [
            (["encrypt", "--mode", "ecb", "--key", "zz" * 16], b"", "bad hex in --key"),
            (["encrypt", "--mode", "ecb", "--key", "abc"], b"", "bad hex in --key"),
            (["encrypt", "--mode", "ecb", "--key", "00" * 20], b"", "--key must be 16, 24 or 32"),
            (["encrypt", "--mode", "cbc", "--key", key, "--iv", "00" * 8], b"", "--iv must be 16"),
            (["encrypt", "--mode", "cbc", "--key", key, "--iv", "xy" * 16], b"", "bad hex in --iv"),
            (["encrypt", "--mode", "cfb", "--key", key], b"", "--iv is required"),
            (["encrypt", "--mode", "ecb", "--key", key, "--iv", iv], b"", "--iv is not used"),
            (["encrypt", "--mode", "xts", "--key", key], b"", "unknown mode"),
            (["encrypt", "--key", key], b"", "--mode is required"),
            (["encrypt", "--mode", "ecb"], b"", "--key is required"),
            (["encrypt", "--mode", "ecb", "--key", key, "--byte-order", "big"], b"",
             "unknown byte order"),
            (["encrypt", "--mode", "ecb", "--key", key, "--no-padding"], b"x" * 17,
             "not a whole number of 16-byte blocks"),
            (["decrypt", "--mode", "cbc", "--key", key, "--iv", iv], b"x" * 17,
             "not a whole number of 16-byte blocks"),
            (["decrypt", "--mode", "ecb", "--key", key], b"x" * 32, "bad padding"),
            (["decrypt", "--mode", "ecb", "--key", key], b"", "bad padding"),
            (["encrypt", "--mode", "ecb", "--key", key, "--in", "/nonexistent/file"], b"",
             "cannot read /nonexistent/file"),
            (["encrypt", "--mode", "ecb", "--key", key, "--out", "/nonexistent/dir/out"], b"",
             "cannot write /nonexistent/dir/out"),
            (["frobnicate"], b"", "unknown command"),
        ]
        for args, data, message in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args, data=data), message)

    def test_a_failed_run_leaves_no_output_file_and_keeps_an_old_one(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            r = run("decrypt", "--mode", "ecb", "--key", KEY16, "--out", out, data=os.urandom(200000))
            self.assertFails(r, "bad padding")
            self.assertEqual(os.listdir(d), [])
            with open(out, "wb") as f:
                f.write(b"precious")
            r = run("decrypt", "--mode", "ecb", "--key", KEY16, "--out", out, data=b"y" * 32)
            self.assertFails(r, "bad padding")
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"precious")
            self.assertEqual(os.listdir(d), ["out"])

    def test_key_file_takes_the_key_out_of_the_command_line(self):
        with tempfile.NamedTemporaryFile("w", delete=False) as f:
            f.write(KEY16 + "\n")
        try:
            a = run("encrypt", "--mode", "ecb", "--key-file", f.name, data=b"data")
            b = run("encrypt", "--mode", "ecb", "--key", KEY16, data=b"data")
            self.assertEqual(a.returncode, 0, a.stderr)
            self.assertEqual(a.stdout, b.stdout)
        finally:
            os.unlink(f.name)


class Bluetooth(unittest.TestCase):
    def test_every_function_gives_the_specification_samples(self):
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
        a = run("bt", "e22", *base, "--pin-text", "1234")
        b = run("bt", "e22", *base, "--pin", "31323334")
        self.assertEqual(a.returncode, 0, a.stderr)
        self.assertEqual(a.stdout, b.stdout)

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
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertNotEqual(r.returncode, 0)
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(message, lines[0])


class Commands(unittest.TestCase):
    def test_selftest_help_and_version(self):
        r = run("selftest")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"0 failed", r.stdout)
        self.assertNotIn(b"FAIL", r.stdout)
        self.assertIn(b"--byte-order", run("--help").stdout)
        self.assertRegex(run("--version").stdout.decode(), r"^saferplus \d+\.\d+\.\d+")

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
