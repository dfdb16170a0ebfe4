#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Installs a build into a scratch prefix and uses it from outside, as
# docs/building.md says: the installed tool runs as it stands (no LD_LIBRARY_PATH),
# also after the prefix is moved; outside consumers are built and run
# through find_package(saferplus CONFIG) and through pkg-config, the C++ one
# with the compiler's default standard and with C++20, and an older standard
# gets the header's own message.
#
# usage: check_install.sh BUILD_DIR [--with-tool]
set -euo pipefail
build=$1
with_tool=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH
fail() { echo "install: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(find "$prefix" -name 'libsaferplus.so.1' | head -n 1)
[ -n "$lib" ] || fail "no libsaferplus.so.1 installed"
libdir=$(dirname "$lib")
[ -L "$libdir/libsaferplus.so" ] || fail "no libsaferplus.so link installed"
for h in saferplus.h saferplus_bluetooth.h saferplus_implementation.h saferplus.hpp saferplus_span.hpp; do
  [ -f "$prefix/include/$h" ] || fail "$h not installed"
done
# The licence, in the documentation folder and named by both packages.
cmp -s "$prefix/share/doc/saferplus/LICENSE" "$here/../../LICENSE" || fail "LICENSE not installed"
grep -q '^License: ISC$' "$libdir/pkgconfig/saferplus.pc" || fail "saferplus.pc names no licence"
grep -q 'saferplus_LICENSE "ISC"' "$libdir/cmake/saferplus/saferplusConfig.cmake" ||
  fail "the CMake package names no licence"

# The exported targets name the include folder once, and the pkg-config
# description names every mode.
targets=$(find "$prefix" -name saferplusTargets.cmake | head -n 1)
[ -n "$targets" ] || fail "no saferplusTargets.cmake installed"
while IFS= read -r dirs; do
  twice=$(tr ';' '\n' <<<"$dirs" | sort | uniq -d)
  [ -z "$twice" ] || fail "the exported targets list $twice twice"
done < <(sed -n 's/^ *INTERFACE_INCLUDE_DIRECTORIES "\(.*\)"$/\1/p' "$targets")
description=$(sed -n 's/^Description: //p' "$libdir/pkgconfig/saferplus.pc")
for mode in ECB CBC CFB-8 OFB-8 CTR CFB-128 OFB-128 CMAC EAX GCM; do
  [[ "$description" == *"$mode"[,\ ]* ]] || fail "the pkg-config description does not name $mode"
done

# The tool, with the library it was installed with.
uses_installed_library() {  # TOOL LIBRARY
  local found
  found=$(ldd "$1" | sed -n 's/^[[:space:]]*libsaferplus\.so\.1 => \([^ ]*\) .*/\1/p')
  [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$2")" ]
}
if [ "$with_tool" = --with-tool ]; then
  tool=$prefix/bin/saferplus
  "$tool" --version >/dev/null || fail "the installed tool does not run"
  "$tool" selftest >/dev/null || fail "the installed tool's selftest failed"
  uses_installed_library "$tool" "$lib" || fail "the installed tool does not load $lib"
  # Its manual page (rendered without a warning, where groff is present) and
  # its bash completion, which completes commands and a command's options.
  page=$prefix/share/man/man1/saferplus.1
  [ -f "$page" ] || fail "no manual page installed"
  if command -v groff >/dev/null; then
    [ -z "$(groff -man -Tutf8 -ww -z "$page" 2>&1)" ] || fail "the manual page has groff warnings"
  fi
  completion=$prefix/share/bash-completion/completions/saferplus
  [ -f "$completion" ] || fail "no bash completion installed"
  completes() {  # WORDS... -> what the completion offers for the last word
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _saferplus
             echo "${COMPREPLY[*]}"' _ "$completion" "$@"
  }
  [ "$(completes saferplus enc)" = encrypt ] || fail "completion: no command"
  [ "$(completes saferplus decrypt --key-)" = --key-file ] || fail "completion: no option"
  [ "$(completes saferplus bt e22 --pin)" = "--pin --pin-text" ] || fail "completion: no bt option"
fi

# CMake package: the consumers' run path comes from CMake.
cmake -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"
"$work/cmake-build/consumer_cpp"
if [ -f "$libdir/libsaferplus.a" ]; then
  "$work/cmake-build/consumer_static" # linked statically: no library path needed
fi

# pkg-config, with the two ways docs/building.md gives to find the library at run
# time from a prefix the loader does not search: a run path, or
# LD_LIBRARY_PATH.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion saferplus)" = "$(sed -n 's/^Version: //p' "$libdir/pkgconfig/saferplus.pc")" ]
pc_libdir=$(pkg-config --variable=libdir saferplus)
warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)
# shellcheck disable=SC2046
cc "${warnings[@]}" -o "$work/consumer-pc" "$here/consumer/consumer.c" \
  $(pkg-config --cflags --libs saferplus) -Wl,-rpath,"$pc_libdir"
"$work/consumer-pc"
cxx_builds=("c++" "c++ -std=c++20")
# The C++17 stand-in for std::span with the other compiler too, where present.
if command -v clang++ >/dev/null && ! c++ --version | grep -q clang; then
  cxx_builds+=("clang++ -std=c++17")
fi
for build_cxx in "${cxx_builds[@]}"; do
  # shellcheck disable=SC2046,SC2086
  $build_cxx "${warnings[@]}" -Wold-style-cast -o "$work/consumer-pc-cpp" \
    "$here/consumer/consumer.cpp" $(pkg-config --cflags --libs saferplus)
  LD_LIBRARY_PATH=$pc_libdir "$work/consumer-pc-cpp"
done
# shellcheck disable=SC2046
if c++ -std=c++14 -fsyntax-only "$here/consumer/consumer.cpp" $(pkg-config --cflags saferplus) \
  >"$work/cxx14.log" 2>&1; then
  fail "saferplus.hpp compiled as C++14"
fi
grep -q "saferplus.hpp needs C++17 or later" "$work/cxx14.log" ||
  fail "C++14 does not get the header's message: $(head -n 3 "$work/cxx14.log")"

# Built inside another project, which gets the library alone unless it asks
# for more (tests/install/parent fails to configure otherwise).
cmake -S "$here/parent" -B "$work/parent-build" -DSAFERPLUS_SOURCE_DIR="$here/../.." \
  >"$work/parent.log" 2>&1 || fail "add_subdirectory: $(grep -A2 'CMake Error' "$work/parent.log")"

# The tree moved elsewhere: the tool's run path is relative to itself.
if [ "$with_tool" = --with-tool ]; then
  mv "$prefix" "$work/moved"
  "$work/moved/bin/saferplus" --version >/dev/null || fail "the tool does not run from a moved prefix"
  uses_installed_library "$work/moved/bin/saferplus" "${lib/#$prefix/$work/moved}" ||
    fail "the moved tool does not load its own library"
fi
echo "install: the tool, find_package and pkg-config consumers (C, C++ default and C++20) ran;" \
  "add_subdirectory gave the library alone"
