#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Runs the taint harness under a checker of undefined values and judges it.

Every implementation named by --clean must run every operation without a
single report (or be absent from this CPU or build, which is said). The
--control implementation, the table-driven one, must be reported for every
operation that indexes the tables with secrets, each run on its own: a
check that cannot see a leak there proves nothing elsewhere.
"""
import argparse
import os
import subprocess
import sys

REPORTED = 99  # exit status when the checker found something
NOT_AVAILABLE = 2
SKIPPED = 77  # none of the implementations to check runs here: ctest says "skipped"

# Operations whose table-driven code indexes e and l with secret bytes. Key
# setup has no secret-indexed lookup in any implementation (its bias bytes
# are constants), so it is checked for cleanliness only.
LEAKY_ON_CONTROL = ["ecb", "cbc", "cfb-ofb", "ecb_n", "cbc_n", "stream_n", "ir", "bluetooth", "cpp",
                    "general-modes"]
# GHASH is the same code whatever the cipher's implementation, each of its
# variants checked in the "ghash" operation of every run; its control is a
# table-driven GHASH in the harness, which must be reported.
LEAKY_ON_CONTROL += ["ghash-table"]
# The tool's padding and hex code is the same whatever the implementation;
# it is checked for cleanliness with every run.


def run(args, impl, ops):
    cmd = [args.harness, impl] + ops
    env = dict(os.environ)
    if args.checker == "memcheck":
        cmd = [args.valgrind, "-q", "--error-exitcode=%d" % REPORTED, "--exit-on-first-error=no"] + cmd
    else:
        env["MSAN_OPTIONS"] = "exitcode=%d:halt_on_error=1" % REPORTED
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    return p.returncode, p.stdout + p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--harness", required=True)
    ap.add_argument("--checker", choices=["memcheck", "msan"], required=True)
    ap.add_argument("--valgrind", default="valgrind")
    ap.add_argument("--control", required=True)
    ap.add_argument("--clean", nargs="+", required=True)
    args = ap.parse_args()
    failed = False
    checked = 0

    for impl in args.clean:
        status, output = run(args, impl, [])
        if status != NOT_AVAILABLE:
            checked += 1
        if status == NOT_AVAILABLE:
            print("%s: skipped, not available on this CPU or build" % impl)
        elif status == 0:
            print("%s: constant-time, no report in any operation" % impl)
        else:
            failed = True
            print("%s: REPORTED (status %d)\n%s" % (impl, status, output))

    for op in LEAKY_ON_CONTROL:
        status, output = run(args, args.control, [op])
        if status == REPORTED:
            print("%s (control) %s: reported, as it must be" % (args.control, op))
        else:
            failed = True
            print("%s (control) %s: NOT reported (status %d): the check cannot see this leak\n%s"
                  % (args.control, op, status, output))
    if failed:
        return 1
    if checked == 0:
        print("no implementation to check runs on this CPU: nothing was shown")
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
