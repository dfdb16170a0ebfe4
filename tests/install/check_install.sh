#!/usr/bin/env bash
# Installs a build into a scratch prefix, then builds and runs an outside
# consumer against it twice: through find_package(saferplus CONFIG) and
# through pkg-config.
#
# usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libsaferplus.so.1' | head -n 1)")
[ -n "$libdir" ] || { echo "no libsaferplus.so.1 installed"; exit 1; }
[ -L "$libdir/libsaferplus.so" ] || { echo "no libsaferplus.so link installed"; exit 1; }
[ -f "$prefix/include/saferplus.h" ] && [ -f "$prefix/include/saferplus.hpp" ] ||
  { echo "headers not installed"; exit 1; }

# CMake package.
cmake -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/cmake-build/consumer"
LD_LIBRARY_PATH=$libdir "$work/cmake-build/consumer_cpp"
if [ -f "$libdir/libsaferplus.a" ]; then
  "$work/cmake-build/consumer_static"  # linked statically: no library path needed
fi

# pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion saferplus)" = "$(sed -n 's/^Version: //p' "$libdir/pkgconfig/saferplus.pc")" ]
# shellcheck disable=SC2046
cc -o "$work/consumer-pc" "$here/consumer/consumer.c" $(pkg-config --cflags --libs saferplus)
LD_LIBRARY_PATH=$libdir "$work/consumer-pc"
echo "install: find_package and pkg-config consumers built and ran"
