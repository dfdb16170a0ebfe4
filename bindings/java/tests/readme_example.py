#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Runs the documented Java program as docs/java-android.md shows it, and from an install.

  readme_example.py docs/java-android.md BUILD_DIR --java JAVA --cmake CMAKE

Takes the program (the page's first java block) and
the output the page prints for it (the lines after its `$ java` command),
then runs it with the build tree's jar and JNI library, as the page does,
and again from `cmake --install` into a scratch prefix that is then moved,
loading the JNI library by its full path, so that it must find libsaferplus
through its own run path, and with the install's library folder as
java.library.path. Each must print exactly what the page shows.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("page")
    ap.add_argument("build")
    ap.add_argument("--java", required=True)
    ap.add_argument("--cmake", required=True)
    args = ap.parse_args()

    section = open(args.page, encoding="utf-8").read()
    program = re.search(r"```java\n(.*?)```", section, re.S).group(1)
    shown = re.search(r"```sh\n\$ java (.*?)\n(.*?)```", section, re.S)
    expected = shown.group(2)
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    failures = 0

    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "Demo.java")
        with open(source, "w", encoding="utf-8") as f:
            f.write(program)

        def run(name, java_args):
            nonlocal failures
            done = subprocess.run([args.java, *java_args, source], capture_output=True,
                                  text=True, env=env)
            if done.returncode != 0 or done.stdout != expected:
                failures += 1
                print(f"FAIL {name}: status {done.returncode}\n{done.stdout}{done.stderr}"
                      f"--- want ---\n{expected}")
            else:
                print(f"ok   {name}")

        # As the page runs it, from the repository's folder.
        jni_dir = os.path.join(args.build, "bindings", "java")
        run("build tree", [f"-Djava.library.path={jni_dir}",
                           "-cp", os.path.join(jni_dir, "saferplus.jar")])

        prefix = os.path.join(work, "prefix")
        subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        moved = os.path.join(work, "moved")
        shutil.move(prefix, moved)
        libs = glob.glob(os.path.join(moved, "**", "libsaferplus_jni.so"), recursive=True)
        jars = glob.glob(os.path.join(moved, "share", "java", "saferplus.jar"))
        if len(libs) != 1 or len(jars) != 1:
            print(f"FAIL install: JNI libraries {libs}, jars {jars}")
            return 1
        run("moved install", [f"-Dsaferplus.jni.library={libs[0]}", "-cp", jars[0]])
        # And as the docs tell a user of an installed jar: the library folder
        # on java.library.path, where both libraries are found by name.
        run("moved install, library path",
            [f"-Djava.library.path={os.path.dirname(libs[0])}", "-cp", jars[0]])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
