# SPDX-License-Identifier: ISC
"""saferplus bt pin-audit on recorded pairings of known PINs (tests/data/pairings.txt).

usage: python3 -m unittest test_pin_audit  (the environment of test_cli)
"""
import os
import tempfile
import unittest

from test_cli import DATA, run


def pairings():
    """The records of pairings.txt as dicts of hex strings."""
    records, current = [], {}
    with open(os.path.join(DATA, "pairings.txt")) as f:
        for line in f.read().splitlines() + [""]:
            line = line.strip()
            if not line:
                if current:
                    records.append(current)
                current = {}
            elif not line.startswith(("#", "[")):
                k, v = (s.strip() for s in line.split("=", 1))
                current[k] = v
    return records


OPTION = {"AddressA": "--address-a", "AddressB": "--address-b", "InRand": "--in-rand",
          "CombA": "--comb-a", "CombB": "--comb-b", "AuRandA": "--au-rand-a", "SresA": "--sres-a",
          "AuRandB": "--au-rand-b", "SresB": "--sres-b"}


def pairing_args(rec, leave_out=()):
    args = []
    for name, option in OPTION.items():
        if name not in leave_out:
            args += [option, rec[name]]
    return args + ["--pin-address", "a" if rec["PinAddress"] == "01" else "b"]


def search_args(pin):
    """Candidates that hold the PIN without a long search."""
    text = bytes.fromhex(pin).decode()
    if text.isdigit() and len(text) == 16:
        return ["--min-length", "16", "--max-length", "16"]
    if text.isdigit():
        # Every numeric PIN to four digits, or those of its own length
        # beyond: a short search, also under an emulator.
        shortest = len(text) if len(text) > 4 else 1
        return ["--min-length", str(shortest), "--max-length", str(len(text))]
    if text.isalnum() and len(text) <= 3:
        return ["--charset", "0123qz", "--max-length", "3"]
    return None  # by wordlist


class PinAudit(unittest.TestCase):
    def found(self, result, rec):
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        lines = lines[next(i for i, line in enumerate(lines) if line.startswith("PIN")):]
        self.assertEqual(lines[0].split()[1], bytes.fromhex(rec["Pin"]).decode())
        self.assertIn("(" + rec["Pin"] + ")", lines[0])
        self.assertEqual(lines[1].split()[-1], rec["Kinit"])
        self.assertEqual(lines[2].split()[-1], rec["LinkKey"])

    def test_every_recorded_pairing_gives_up_its_pin(self):
        with tempfile.TemporaryDirectory() as tmp:
            words = os.path.join(tmp, "words")
            for rec in pairings():
                with self.subTest(pin=rec["Pin"]):
                    extra = search_args(rec["Pin"])
                    if extra is None:
                        with open(words, "wb") as f:
                            f.write(b"1234\r\nletmein\n" + b"x" * 17 + b"\n\n")
                            f.write(bytes.fromhex(rec["Pin"]) + b"\nqwerty")
                        extra = ["--wordlist", words]
                    self.found(run("bt", "pin-audit", *pairing_args(rec), *extra, "--threads", "3"),
                               rec)

    def test_the_pairing_file_form_and_one_sres_alone(self):
        rec = pairings()[2]  # PIN 1234
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "pairing.txt")
            with open(path, "w") as f:
                f.write("# a recording of my own devices\n")
                for name, option in OPTION.items():
                    if name not in ("AuRandB", "SresB"):
                        f.write(f"{option[2:].replace('-', '_')}: {rec[name]}\n")
            # With one SRES the whole search runs: every PIN of 1 to 4 digits.
            result = run("bt", "pin-audit", "--pairing", path, "--max-length", "4")
            self.found(result, rec)
            self.assertIn(b"one candidate matches the one SRES given", result.stdout)
            # The values of the file may not be given again on the command line.
            again = run("bt", "pin-audit", "--pairing", path, "--in-rand", rec["InRand"])
            self.assertEqual(again.returncode, 2)
            # A file holds the recording, not the search.
            with open(path, "a") as f:
                f.write("max_length: 3\n")
            self.assertEqual(run("bt", "pin-audit", "--pairing", path).returncode, 2)

    def test_no_match_exits_1(self):
        rec = pairings()[2]  # PIN 1234: not among the PINs of at most 3 digits
        result = run("bt", "pin-audit", *pairing_args(rec), "--max-length", "3")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"no PIN among the 1110 candidates", result.stdout)

    def test_a_pin_must_match_both_sres_values(self):
        rec = dict(pairings()[2])
        rec["SresB"] = "%08x" % (int(rec["SresB"], 16) ^ 1)
        result = run("bt", "pin-audit", *pairing_args(rec), "--max-length", "4")
        self.assertEqual(result.returncode, 1, result.stderr)

    def test_a_wordlist_without_candidates_is_a_mistake_not_a_strong_pin(self):
        with tempfile.TemporaryDirectory() as tmp:
            words = os.path.join(tmp, "words")
            with open(words, "wb") as f:
                f.write(b"x" * 17 + b"\n\n")
            result = run("bt", "pin-audit", *pairing_args(pairings()[0]), "--wordlist", words)
            self.assertEqual(result.returncode, 2, result.stdout)

    def test_command_line_mistakes(self):
        rec = pairings()[0]
        for args in (pairing_args(rec, leave_out=("AuRandA", "SresA", "AuRandB", "SresB")),
                     pairing_args(rec, leave_out=("SresA",)),
                     pairing_args(rec)[:-2] + ["--pin-address", "c"],
                     pairing_args(rec, leave_out=("InRand",)),
                     pairing_args(rec) + ["--charset", "0012"],
                     pairing_args(rec) + ["--max-length", "17"],
                     pairing_args(rec) + ["--min-length", "5", "--max-length", "4"],
                     pairing_args(rec) + ["--wordlist", os.path.join(DATA, "no such file")]):
            with self.subTest(args=args[-2:]):
                result = run("bt", "pin-audit", *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(b"saferplus: "), result.stderr)


if __name__ == "__main__":
    unittest.main()
