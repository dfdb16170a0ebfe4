# SPDX-License-Identifier: ISC
"""The saferplus tool's command-line conventions, run as a subprocess: option
forms, help, the progress line on a terminal, binary kept off terminals,
Bluetooth address and PIN forms, speed, selftest and --version.

usage: python3 -m unittest test_conventions  (environment as for test_cli)
"""
import fcntl
import os
import pty
import re
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from test_cli import IV, KEY16, TOOL, assert_fails, default_signals, run

SHARE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "share")

ECB = ["encrypt", "--mode", "ecb", "--key", KEY16]


def read_all(fd):
    """Everything a pseudo-terminal's main side gets until the other side closes."""
    out = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO: no process has the terminal open any more
            return out
        if not chunk:
            return out
        out += chunk


def set_columns(fd, columns):
    """Gives a pseudo-terminal a window size, as a terminal emulator does."""
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def on_terminal(args, stderr_tty=True, stdout_tty=False, feed=None, columns=None):
    """Runs the tool with standard error (and/or output) on a pseudo-terminal and
    standard input fed by feed(pipe), or empty; returns (status, what the terminal
    got, standard output if a pipe, standard error if a pipe)."""
    main, sub = pty.openpty()
    if columns:
        set_columns(sub, columns)
    p = subprocess.Popen([*TOOL, *args],
                         stdin=subprocess.DEVNULL if feed is None else subprocess.PIPE,
                         stdout=sub if stdout_tty else subprocess.PIPE,
                         stderr=sub if stderr_tty else subprocess.PIPE)
    os.close(sub)
    got = {}
    readers = [threading.Thread(target=lambda: got.setdefault("tty", read_all(main)))]
    for name, pipe in (("out", p.stdout), ("err", p.stderr)):
        if pipe:
            readers.append(threading.Thread(
                target=lambda n=name, f=pipe: got.setdefault(n, f.read())))
    for t in readers:
        t.start()
    if feed is not None:
        try:
            feed(p.stdin)
            p.stdin.close()
        except BrokenPipeError:  # the tool stopped before reading it all
            pass
    p.wait(timeout=120)
    for t in readers:
        t.join(timeout=30)
    for pipe in (p.stdout, p.stderr):
        if pipe:
            pipe.close()
    os.close(main)
    out, err = got.get("out", b""), got.get("err", b"")
    return p.returncode, got.get("tty", b""), out, err


class OptionForms(unittest.TestCase):
    def test_equals_space_short_and_dash_forms_agree(self):
        data = os.urandom(1000)
        want = run("encrypt", "--mode", "cbc", "--key", KEY16, "--iv", IV, data=data).stdout
        with tempfile.TemporaryDirectory() as d:
            src, dst, key = (os.path.join(d, n) for n in ("in", "out", "key"))
            with open(src, "wb") as f:
                f.write(data)
            with open(key, "w") as f:
                f.write(KEY16 + "\n")
            forms = [
                (["--mode=cbc", f"--key={KEY16}", f"--iv={IV}"], data, None),
                (["--mode", "cbc", "-k", KEY16, "-v", IV], data, None),
                (["--mode", "cbc", f"-k{KEY16}", f"-v{IV}", "-i", src], b"", None),
                (["--mode", "cbc", "--key", KEY16, "--iv", IV, "--in", "-", "--out", "-"], data,
                 None),
                (["--mode", "cbc", "--key", KEY16, "--iv", IV, "-i-", f"--out={dst}"], data, dst),
                (["--mode", "cbc", "--key", KEY16, "--iv", IV, f"--in={src}", "-o", dst], b"", dst),
                # The key on standard input, the data from a file.
                (["--mode", "cbc", "--key-file", "-", "--iv", IV, "--in", src], KEY16.encode(),
                 None),
                (["--mode", "cbc", f"--key-file={key}", "--iv", IV, "--in", src], b"", None),
            ]
            for args, stdin, out in forms:
                with self.subTest(args=args):
                    if out and os.path.exists(out):
                        os.remove(out)
                    r = run("encrypt", *args, data=stdin)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    if out:
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), want)
                    else:
                        self.assertEqual(r.stdout, want)
            r = run("-d", "--mode", "cbc", "-k", KEY16, "-v", IV, data=want)  # -d is decrypt
            self.assertEqual(r.stdout, data, r.stderr)

    def test_misplaced_and_malformed_arguments_name_themselves(self):
        cases = [
            (ECB + ["extra"], "unexpected argument 'extra'"),
            (["bt", "ar", "--key", "00" * 16, "--rand", "00" * 16, "extra"],
             "unexpected argument 'extra'"),
            (["selftest", "now"], "unexpected argument 'now'"),
            (["speed", "fast"], "unexpected argument 'fast'"),
            (["--version", "x"], "unexpected argument 'x'"),
            (ECB + ["--in", ""], "--in needs a file name, not an empty one"),
            (ECB + ["--out="], "--out needs a file name, not an empty one"),
            (["encrypt", "--mode", "ecb", "--key-file", ""], "--key-file needs a file name"),
            (ECB + ["--no-padding=yes"], "--no-padding takes no value"),
            (ECB + ["-k", KEY16], "-k given with --key"),
            (ECB + ["--progress", "-q"], "-q given with --progress"),
            (["encrypt", "--mode", "ecb", "--key-file", "-"], "--key-file - reads standard input"),
            (ECB + ["-x"], "unknown option '-x'"),
            (ECB + ["--in"], "--in needs a value"),
            (ECB + ["-i", "-o", "x"], "-i needs a value"),
            # A bare file name is most likely the input.
            (ECB + ["notes.txt"], "unexpected argument 'notes.txt': to read a file, use --in FILE"),
            (["mac", "-k", KEY16, "notes.txt"], "use --in FILE"),
            # -- ends the options: nothing after it is one.
            (ECB + ["--", "x"], "unexpected argument 'x': to read a file, use --in FILE"),
            (ECB + ["--", "--help"], "unexpected argument '--help'"),
            (["speed", "--", "x"], "unexpected argument 'x'"),
        ]
        with tempfile.TemporaryDirectory() as d:
            for args, message in cases:
                with self.subTest(args=args):
                    assert_fails(self, run(*args, cwd=d), message, 2)

    def test_mode_names_in_any_case_and_the_8_bit_names(self):
        data = os.urandom(100)
        for given, same in (("CBC", "cbc"), ("cfb8", "cfb"), ("Ofb8", "ofb"), ("OFB", "ofb"),
                            ("Ctr", "ctr")):
            with self.subTest(mode=given):
                args = ["-k", KEY16, "-v", IV]
                a = run("encrypt", "--mode", given, *args, data=data)
                b = run("encrypt", "--mode", same, *args, data=data)
                self.assertEqual((a.returncode, a.stdout), (0, b.stdout), a.stderr)
        r = run("decrypt", "--mode", "GCM", "-k", KEY16,
                data=run("encrypt", "--mode", "Gcm", "-k", KEY16, data=data).stdout)
        self.assertEqual(r.stdout, data, r.stderr)
        # -- with nothing after it changes nothing.
        self.assertEqual(run(*ECB, "--", data=data).stdout, run(*ECB, data=data).stdout)

    def test_a_key_is_never_echoed_in_an_error(self):
        secret = "0123456789abcdef" * 2
        for args in (["encrypt", "--mode", "ecb", secret],              # the key as a stray argument
                     ["encrypt", "--mode", "ecb", f"--kye={secret}"],   # a misspelt option
                     ["encrypt", "--mode", "ecb", "--key", secret[:-2]],
                     ["encrypt", "--mode", secret, "--key", KEY16],
                     ["bt", "ar", "--key", "00" * 16, "--rand", "00" * 16, secret]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertNotIn(secret[:16].encode(), r.stderr)


class Help(unittest.TestCase):
    def test_every_command_answers_help_with_its_own_usage(self):
        commands = [[], ["encrypt"], ["decrypt"], ["mac"], ["bt"], ["speed"], ["selftest"],
                    *(["bt", f] for f in ("ar", "ar-prime", "e1", "e21", "e22", "e3"))]
        for command in commands:
            for flag in ("--help", "-h"):
                with self.subTest(command=command, flag=flag):
                    r = run(*command, flag)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    self.assertTrue(r.stdout.startswith(
                        ("usage: saferplus " + " ".join(command)).encode()), r.stdout[:80])
        # "help COMMAND" is "COMMAND --help"; help comes before other mistakes.
        self.assertEqual(run("help", "bt", "e1").stdout, run("bt", "e1", "--help").stdout)
        main_help = run("--help")
        for args in (["help", "help"], ["help", "--help"], ["help"], ["-h"]):
            r = run(*args)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, main_help.stdout, b""), args)
        self.assertEqual(run("encrypt", "--mode", "ecb", "--help").returncode, 0)
        # A bad command line points at the usage of its own command.
        for args, hint in ((["bt", "e1", "--key", "00"], "saferplus bt e1 --help"),
                           (["-d", "--mode", "x"], "saferplus decrypt --help"),
                           (["speed", "x"], "saferplus speed --help"),
                           (["mac", "--tag-length", "3"], "saferplus mac --help"),
                           (["frob"], "saferplus --help")):
            self.assertIn(f"(see {hint})".encode(), run(*args).stderr, args)

    def test_bt_function_help_lists_only_what_the_function_takes(self):
        every = {"--key", "--key-file", "--rand", "--address", "--pin", "--pin-text", "--cof"}
        takes = {"ar": {"--key", "--key-file", "--rand"}, "e1": {"--key", "--key-file", "--rand",
                                                                 "--address"},
                 "e21": {"--rand", "--address"}, "e22": {"--rand", "--pin", "--pin-text",
                                                         "--address"},
                 "e3": {"--key", "--key-file", "--rand", "--cof"}}
        for function, options in takes.items():
            with self.subTest(function=function):
                text = run("bt", function, "--help").stdout.decode()
                listed = set(re.findall(r"^ +(?:-k, )?(--[a-z-]+)", text, re.M))
                self.assertEqual(listed, options)
                self.assertTrue(options <= set(re.findall(r"--[a-z-]+", text.splitlines()[0])))
        listed = set(re.findall(r"^ +(?:-k, )?(--[a-z-]+)", run("bt", "--help").stdout.decode(),
                                re.M))
        self.assertEqual(listed, every)

    def test_the_usage_lists_every_option(self):
        usage = run("--help").stdout.decode()
        for short in ("-V", "-d", "keygen", "--bytes"):
            self.assertRegex(usage, re.escape(short) + r"\b", short)
        for option in ("--mode", "--key", "--key-file", "--iv", "--no-padding", "--byte-order",
                       "--in", "--out", "--progress", "--quiet", "--rand", "--address", "--pin",
                       "--pin-text", "--cof", "--seconds", "--version", "--nonce", "--tag-length",
                       "--verify"):
            self.assertRegex(usage, re.escape(option) + r"\b", option)
        encrypt = run("encrypt", "--help").stdout.decode()
        for short in ("-k, --key", "-v, --iv", "-i, --in", "-o, --out", "-q, --quiet"):
            self.assertIn(short, encrypt)
        # --iv names the modes that need it, and does not read as refused by
        # eax and gcm.
        iv = " ".join(re.search(r"-v, --iv HEX(.*?)\n  -", encrypt, re.S).group(1).split())
        self.assertIn("which cbc, cfb, ofb, ctr, cfb128 and ofb128 need", iv)
        self.assertIn("for eax and gcm it is --nonce", iv)
        # cfb8 and ofb8, and what the 8-bit modes cost.
        text = " ".join(encrypt.split())
        self.assertIn("also named cfb8 and ofb8", text)
        self.assertIn("one block encryption per byte", text)
        self.assertIn("64 GiB less 32 bytes", text)


class Terminal(unittest.TestCase):
    def test_binary_output_to_a_terminal_is_refused_unless_asked_for(self):
        status, tty, _, err = on_terminal(ECB, stderr_tty=False, stdout_tty=True,
                                          feed=lambda f: f.write(b"x"))
        self.assertEqual(status, 1)
        self.assertEqual(tty, b"")
        lines = err.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("standard output is a terminal", lines[0])
        self.assertIn("--out -", lines[0])
        # Asked for: written.
        want = run(*ECB, data=b"x").stdout
        status, tty, _, err = on_terminal([*ECB, "--out", "-"], stderr_tty=False, stdout_tty=True,
                                          feed=lambda f: f.write(b"x"))
        self.assertEqual(status, 0, err)
        self.assertEqual(len(tty), len(want))  # the terminal may translate bytes, not drop them
        # Text output is not binary.
        status, tty, _, err = on_terminal(["bt", "ar", "--key", "00" * 16, "--rand", "00" * 16],
                                          stderr_tty=False, stdout_tty=True)
        self.assertEqual(status, 0, err)
        self.assertIn(b"158ffe43352085e8a5ec7a88e1ff2ba8", tty)


KNOWN = re.compile(r"^saferplus: \d+(\.\d)? (B|KiB|MiB) / 4\.0 MiB  \d+%"
                   r"(  \d+(\.\d)? (B|KiB|MiB|GiB)/s  \d+:\d\d left)?$")
UNKNOWN = re.compile(r"^saferplus: \d+(\.\d)? (B|KiB|MiB)(  \d+(\.\d)? (B|KiB|MiB|GiB)/s)?$")


def redraws(tty):
    """The progress lines drawn, the final wipe checked off: each \\r-separated
    piece without its padding."""
    text = tty.decode()
    return text, [piece.rstrip(" ") for piece in text.split("\r")[1:]]


class Progress(unittest.TestCase):
    def check_lines(self, tty, pattern, elapsed):
        text, pieces = redraws(tty)
        self.assertNotIn("\n", text)  # no summary without --progress
        # The line is wiped at the end: spaces over the longest line, then \r.
        self.assertTrue(text.endswith("\r"), repr(text[-100:]))
        self.assertEqual(pieces[-1], "")
        self.assertEqual(pieces[-2], "")
        drawn = pieces[:-2]
        self.assertGreater(len(drawn), 2, pieces)
        self.assertLessEqual(max(len(p) for p in drawn), 80)
        # Each redraw, and the wipe, covers what the one before left visible.
        raw = text.split("\r")[1:]
        for before, after in zip(raw, raw[1:]):
            self.assertGreaterEqual(len(after), len(before.rstrip(" ")), (before, after))
        for line in drawn:
            self.assertRegex(line, pattern)
        # About ten redraws a second at most (one more for the first).
        self.assertLessEqual(len(drawn), elapsed * 10 + 2, drawn)
        return drawn

    def test_known_size_percent_rate_and_time_left_then_a_wiped_line(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "in")
            with open(src, "wb") as f:
                f.write(os.urandom(4 << 20))
            with open(src, "rb") as stdin:
                start = time.monotonic()

                # Standard output read slowly: the run takes about a second.
                def slow_reader(p_stdout, sink):
                    while True:
                        chunk = p_stdout.read(65536)
                        if not chunk:
                            return
                        sink.append(chunk)
                        time.sleep(0.015)

                main, sub = pty.openpty()
                p = subprocess.Popen([*TOOL, *ECB, "--no-padding"], stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=sub)
                os.close(sub)
                got, out = {}, []
                t = threading.Thread(target=lambda: got.setdefault("tty", read_all(main)))
                t.start()
                slow_reader(p.stdout, out)
                p.stdout.close()
                self.assertEqual(p.wait(timeout=120), 0)
                t.join(timeout=30)
                os.close(main)
                elapsed = time.monotonic() - start
        self.assertEqual(sum(map(len, out)), 4 << 20)
        drawn = self.check_lines(got["tty"], KNOWN, elapsed)
        self.assertEqual(drawn[0], "saferplus: 0 B / 4.0 MiB  0%")  # shown from the start
        self.assertTrue(any(line.endswith(" left") for line in drawn), drawn)

    def test_unknown_size_bytes_and_rate(self):
        def feed(pipe):
            for _ in range(12):
                pipe.write(os.urandom(65536))
                pipe.flush()
                time.sleep(0.05)

        start = time.monotonic()
        status, tty, out, _ = on_terminal([*ECB], feed=feed)
        elapsed = time.monotonic() - start
        self.assertEqual(status, 0)
        self.assertEqual(len(out), 12 * 65536 + 16)
        drawn = self.check_lines(tty, UNKNOWN, elapsed)
        self.assertEqual(drawn[0], "saferplus: 0 B")
        self.assertTrue(any("/s" in line for line in drawn), drawn)

    def test_summary_only_with_progress_and_nothing_when_quiet(self):
        # --progress to a pipe: the lines, then a summary.
        r = run(*ECB, "--progress", data=bytes(100000))
        self.assertEqual(r.returncode, 0)
        err = r.stderr.decode()
        self.assertTrue(err.endswith("\n"))
        self.assertRegex(err.split("\r")[-1], r"^saferplus: 98 KiB in \d+\.\d s(, .*/s)?\n$")
        self.assertEqual(err.count("\n"), 1)
        # On a terminal: --quiet draws nothing; --progress ends in a summary too.
        status, tty, _, _ = on_terminal([*ECB, "-q"], feed=lambda f: f.write(b"x"))
        self.assertEqual((status, tty), (0, b""))
        status, tty, _, _ = on_terminal([*ECB, "--progress"],
                                        feed=lambda f: f.write(b"x"))
        self.assertEqual(status, 0)
        self.assertRegex(tty.decode(), r"\r *\rsaferplus: 1 B in \d+\.\d s.*\r?\n$")

    def test_a_failed_run_wipes_the_line_before_its_message(self):
        status, tty, _, _ = on_terminal(["decrypt", *ECB[1:]], feed=lambda f: f.write(b"y" * 32))
        self.assertEqual(status, 1)
        text = tty.decode()
        self.assertRegex(text, r"\r +\rsaferplus: bad padding[^\r\n]*\r?\n$")


class ProgressFits(unittest.TestCase):
    def lines_at(self, columns):
        """The progress lines of a known-size run on a terminal of that width."""
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "in")
            with open(src, "wb") as f:
                f.write(os.urandom(4 << 20))

            def slow(pipe):  # standard output read slowly: about a second
                while pipe.read(65536):
                    time.sleep(0.015)

            main, sub = pty.openpty()
            set_columns(sub, columns)
            with open(src, "rb") as stdin:
                p = subprocess.Popen([*TOOL, *ECB, "--no-padding"], stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=sub)
            os.close(sub)
            got = {}
            t = threading.Thread(target=lambda: got.setdefault("tty", read_all(main)))
            t.start()
            slow(p.stdout)
            p.stdout.close()
            self.assertEqual(p.wait(timeout=120), 0)
            t.join(timeout=30)
            os.close(main)
        text = got["tty"].decode()
        self.assertNotIn("\n", text)
        return text.split("\r")[1:]

    def test_the_line_fits_the_terminal_and_keeps_what_matters(self):
        for columns, keeps in ((80, r"^saferplus: .* / 4\.0 MiB  \d+%  .*/s  \d+:\d\d left$"),
                               (40, r"^(saferplus: )?\d.* / 4\.0 MiB  \d+%(  \d+:\d\d left)?$"),
                               (16, r"^\d+%(  ?\d+:\d\d( left)?)?$"), (3, r"^$")):
            with self.subTest(columns=columns):
                raw = self.lines_at(columns)
                # Never to the last column, where a terminal may wrap.
                self.assertLessEqual(max(len(piece) for piece in raw), columns - 1, raw)
                drawn = [piece.rstrip(" ") for piece in raw][:-2]
                self.assertTrue(drawn, raw)
                self.assertTrue(any(re.match(keeps, line) for line in drawn), drawn)
                for line in drawn:
                    self.assertTrue(line == "" or "%" in line, line)

    def test_a_signal_wipes_the_line_before_the_run_dies(self):
        # SIGINT as Ctrl-C sends it; SIGPIPE as `| head -1` gives it.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGPIPE):
            with self.subTest(signal=sig.name):
                main, sub = pty.openpty()
                p = subprocess.Popen([*TOOL, *ECB], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=sub, preexec_fn=default_signals)
                os.close(sub)
                try:
                    shown = b""
                    while b"saferplus: " not in shown:  # drawn from the start
                        shown += os.read(main, 4096)
                    if sig == signal.SIGPIPE:
                        p.stdout.close()  # the reader goes; the next write fails
                        p.stdin.write(os.urandom(1 << 20))
                        p.stdin.flush()
                    else:
                        p.send_signal(sig)
                    self.assertEqual(p.wait(timeout=30), -sig)
                except BrokenPipeError:
                    self.assertEqual(p.wait(timeout=30), -sig)
                finally:
                    p.kill()
                    p.wait()
                    for pipe in (p.stdin, p.stdout):
                        try:
                            pipe.close()
                        except BrokenPipeError:
                            pass
                text = (shown + read_all(main)).decode()
                os.close(main)
                pieces = text.split("\r")
                self.assertEqual(pieces[-1], "", repr(text[-80:]))
                wipe, last_drawn = pieces[-2], pieces[-3]
                self.assertEqual(wipe.strip(" "), "", repr(text[-80:]))
                self.assertGreaterEqual(len(wipe), len(last_drawn.rstrip(" ")))

    def test_no_line_over_output_going_to_the_same_terminal(self):
        sealed = run("encrypt", "--mode", "ofb", "-k", KEY16, "-v", IV, data=b"Notes\n").stdout
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "in")
            with open(path, "wb") as f:
                f.write(sealed)
            status, tty, _, _ = on_terminal(["decrypt", "--mode", "ofb", "-k", KEY16, "-v", IV,
                                             "-i", path, "--out", "-"], stdout_tty=True)
        self.assertEqual((status, tty), (0, b"Notes\r\n"))


def man_page_source():
    with open(os.path.join(SHARE, "saferplus.1.in")) as f:
        return f.read()


def tool_modes():
    """The mode table as `saferplus encrypt --help` prints it, aliases included."""
    text = run("encrypt", "--help").stdout.decode()
    return re.search(r"^  --mode (\S+)", text, re.M).group(1).split("|")


class ManPageAndCompletion(unittest.TestCase):
    def test_they_list_the_tools_modes(self):
        modes = tool_modes()
        self.assertIn("cfb8", modes)
        page = man_page_source()
        listed = [line for line in page.splitlines() if "ecb" in line and "gcm" in line]
        self.assertTrue(listed)
        for line in listed:
            names = re.sub(r'\\-\\-mode|\\-|\.BR|"', " ", line).replace("|", " ").split()
            self.assertEqual(names, modes, line)
        with open(os.path.join(SHARE, "saferplus.bash")) as f:
            completion = f.read()
        self.assertEqual(re.search(r'_saferplus_modes="([^"]*)"', completion).group(1).split(),
                         modes)

    def test_the_man_page_reads_as_written(self):
        page = man_page_source()
        self.assertIn(".SH SEE ALSO", page)
        for option in (r"\-V", r"\-d", "keygen", r"\-\-key\-file"):
            self.assertIn(option, page.split(".SH DESCRIPTION")[0], option)
        examples = page.split(".SH EXAMPLES")[1].split(".SH")[0]
        self.assertIn("umask 077", examples)
        for line in examples.splitlines():
            if re.search(r"saferplus (en|de)crypt", line):
                # Binary never to the terminal: into a file or a pipe.
                self.assertRegex(line, r"\\-o |\\-\\-out|\| ", line)
            self.assertNotRegex(line, r"[0-9a-f]{32}", "a key or IV to copy")
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed")
        r = subprocess.run(["groff", "-man", "-Tascii", "-rLL=80n", "-P-cbou"], input=page.encode(),
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        synopsis = text.split("SYNOPSIS")[1].split("DESCRIPTION")[0]
        for line in synopsis.splitlines():
            self.assertNotRegex(line.strip(), r"\S  +\S", "justified into gaps")
        self.assertIn("SEE ALSO", text)


def complete(*words, breaks_at_equals=True):
    """What the bash completion offers for the command line `words` (the last
    being the word under the cursor), as bash splits it."""
    script = (f"source {shlex.quote(os.path.join(SHARE, 'saferplus.bash'))}\n"
              "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _saferplus\n"
              "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
    if breaks_at_equals and "=" in words[-1] and words[-1].startswith("--"):
        name, value = words[-1].split("=", 1)
        words = (*words[:-1], name, "=", value) if value else (*words[:-1], name, "=")
    r = subprocess.run(["bash", "-c", script, "bash", *words], capture_output=True, timeout=60)
    return [w for w in r.stdout.decode().splitlines() if w]


class Completion(unittest.TestCase):
    def test_options_values_and_the_equals_form(self):
        cases = [
            (("saferplus", "ke"), ["keygen"]),
            (("saferplus", "encrypt", "--mode", "cfb"), ["cfb", "cfb8", "cfb128"]),
            (("saferplus", "keygen", "--b"), ["--bytes"]),
            (("saferplus", "bt", "ar", "--key-"), ["--key-file"]),
            (("saferplus", "bt", "e21", "--k"), []),
        ]
        for words, want in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(*words), want)
        for breaks in (True, False):
            prefix = "" if breaks else "--mode="
            for words, want in (
                    (("saferplus", "decrypt", "--mode=g"), ["gcm"]),
                    (("saferplus", "decrypt", "--mode=o"), ["ofb", "ofb8", "ofb128"]),
                    (("saferplus", "decrypt", "--mode="), tool_modes())):
                with self.subTest(words=words, breaks_at_equals=breaks):
                    self.assertEqual(complete(*words, breaks_at_equals=breaks),
                                     [prefix + w for w in want])
        self.assertEqual(complete("saferplus", "keygen", "--bytes=", breaks_at_equals=False),
                         ["--bytes=16", "--bytes=24", "--bytes=32"])
        self.assertEqual(complete("saferplus", "encrypt", "--quiet=x"), [])


class BluetoothForms(unittest.TestCase):
    E1 = ["bt", "e1", "--key", "159dd9f43fc3d328efba0cd8a861fa57",
          "--rand", "bc3f30689647c8d7c5a03ca80a91eceb"]

    def test_address_forms_are_the_same_bytes(self):
        want = "SRES 8d5205c5\nACO  3ed75df4abd9af638d144e94\n"
        for address in ("7ca89b233c2d", "7c:a8:9b:23:3c:2d", "7C-A8-9B-23-3C-2D"):
            with self.subTest(address=address):
                r = run(*self.E1, "--address", address)
                self.assertEqual((r.returncode, r.stdout.decode()), (0, want), r.stderr)
        for address in ("7c:a8:9b:23:3c", "7c:a8-9b:23:3c:2d", "7c.a8.9b.23.3c.2d",
                        "7c:a8:9b:23:3c:2dx", "7c:a8:9b:23:3c:2g"):
            with self.subTest(address=address):
                assert_fails(self, run(*self.E1, "--address", address), "--address", 2)

    def test_pins_as_utf8_text_and_their_limits(self):
        base = ["bt", "e22", "--rand", "00" * 16, "--address", "00:00:00:00:00:00"]
        a = run(*base, "--pin-text", "pü€")  # multi-byte text is its UTF-8 bytes
        b = run(*base, "--pin", "pü€".encode().hex())
        self.assertEqual(a.returncode, 0, a.stderr)
        self.assertEqual(a.stdout, b.stdout)
        cases = [
            (["--pin-text", ""], "the PIN must be 1 to 16 bytes, not 0"),
            (["--pin", ""], "the PIN must be 1 to 16 bytes, not 0"),
            (["--pin-text", "ü" * 9], "the PIN must be 1 to 16 bytes, not 18"),
            (["--pin", "00" * 17], "the PIN must be 1 to 16 bytes, not 17"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                assert_fails(self, run(*base, *args), message, 2)
        for bad in (b"\xff", b"\xc3", b"\xc0\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80"):
            with self.subTest(bad=bad):
                r = subprocess.run([*TOOL, *base, "--pin-text", b"1" + bad], capture_output=True,
                                   timeout=60)
                assert_fails(self, r, "--pin-text is not valid UTF-8", 2)


class WhatRuns(unittest.TestCase):
    def implementations(self):
        r = run("selftest")
        self.assertEqual(r.returncode, 0, r.stdout)
        lines = r.stdout.decode().splitlines()
        self.assertRegex(lines[-1], r"^selftest: \d+ passed, 0 failed$")
        names = []
        for line in lines[:-1]:
            m = re.match(r"^ok    (\w+) +\d+ checks: every mode, CMAC, EAX, GCM, Bluetooth$", line)
            self.assertIsNotNone(m, line)
            names.append(m.group(1))
        self.assertEqual(names[0], "portable")
        return names

    def test_version_names_the_implementation_in_use(self):
        names = self.implementations()
        lines = run("--version").stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^saferplus \d+\.\d+\.\d+$")
        m = re.match(r"^implementation: (\w+), (constant-time|not constant-time)"
                     r".* \(this CPU runs: (.*)\)$", lines[1])
        self.assertIsNotNone(m, lines[1])
        self.assertEqual(m.group(1), names[-1])  # the best one
        self.assertEqual(m.group(3).split(), names)
        self.assertEqual(m.group(2) == "constant-time", m.group(1) != "portable")

    def test_speed_rows_reach_a_pipe_as_they_are_measured(self):
        # Long enough that the table is far from done when its first row is
        # read (about 0.2 s a row with four implementations).
        p = subprocess.Popen([*TOOL, "speed", "--seconds", "300"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        try:
            lines = [p.stdout.readline() for _ in range(3)]
            self.assertIsNone(p.poll(), "speed had finished: the test proves nothing")
            self.assertRegex(lines[2].decode(), r"^\w+\*? +key setup( +\d+\.\d +\d+){3}\n$")
        finally:
            p.kill()
            p.wait()
            p.stdout.close()

    def test_speed_has_a_row_per_implementation_and_operation(self):
        names = self.implementations()
        r = run("speed", "--seconds", "0.5")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"128-bit key +192-bit key +256-bit key$")
        self.assertRegex(lines[1], r"^impl +operation( +MB/s +ns/call){3}$")
        operations = ["key setup", "block enc", "block dec", "cbc enc", "cbc dec", "cfb-8 enc",
                      "cfb-8 dec", "ofb-8", "bulk ecb enc",
                      "bulk ecb dec", "bulk cbc enc", "bulk cbc dec", "bulk cfb-8 enc",
                      "bulk cfb-8 dec", "bulk ofb-8", "ctr", "cfb-128 enc", "cfb-128 dec",
                      "ofb-128", "cmac", "eax seal", "gcm seal"]
        rows = []
        for line in lines[2:]:
            self.assertLessEqual(len(line), 80)
            m = re.match(r"^(\w+\*?) +(\S+(?: \S+)*?)((?: +\d+\.\d +\d+){3})$", line)
            self.assertIsNotNone(m, line)
            rows.append((m.group(1), m.group(2)))
        self.assertEqual(rows, [(n + ("*" if n == names[-1] else ""), op)
                                for n in names for op in operations])
        for bad in ("0", "-1", "x", "", "1e9"):
            with self.subTest(seconds=bad):
                assert_fails(self, run("speed", "--seconds", bad), "--seconds", 2)


if __name__ == "__main__":
    unittest.main()
