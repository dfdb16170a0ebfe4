#!/usr/bin/env bash
# Instructions per operation, counted rather than timed, so the figures are
# the same on a busy machine: valgrind's callgrind on x86-64, and qemu-arm's
# one-line-per-instruction trace on ARMv7-A. Each count is
# (run of 3N calls - run of N calls) / 2N: start-up and exit cancel out.
#
# Builds it reads (configure and build them first):
#   build/bench-portable  x86-64, portable implementation alone (SAFERPLUS_SIMD=OFF)
#   build/bench           x86-64 with the SIMD implementations
#   build/bench-arm       ARMv7-A (Linux armhf), portable
# Under valgrind the CPU reports no AVX-512, so the SIMD build runs its
# SSSE3 path there; the AVX-512 VBMI path is measured by time only.
#
# usage: bench/instructions.sh   (prints Markdown tables)
set -euo pipefail
cd "$(dirname "$0")/.."
ops="init ecbencode ecbdecode cbcencode cbcdecode cfbencode cfbdecode ofbencode"

callgrind_count() {  # driver op keylen count
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 |
    sed -n 's/.*Collected : *//p'
}

qemu_count() {  # driver op keylen count
  local log
  log=$(mktemp)
  LD_LIBRARY_PATH="$(dirname "$1")/../src" qemu-arm -cpu cortex-a15 -L /usr/arm-linux-gnueabihf \
    -E LD_LIBRARY_PATH="$(dirname "$1")/../src" -singlestep -d nochain,exec -D "$log" "$@" >/dev/null
  grep -c '^Trace' "$log"
  rm -f "$log"
}

per_call() {  # counter driver op keylen n
  local counter=$1 driver=$2 op=$3 keylen=$4 n=$5 a b
  a=$($counter "$driver" "$op" "$keylen" "$n")
  b=$($counter "$driver" "$op" "$keylen" $((3 * n)))
  echo $(((b - a) / (2 * n)))
}

table() {  # title counter driver n
  local title=$1 counter=$2 driver=$3 n=$4
  if [ ! -x "$driver" ]; then
    echo "($title: $driver not built)"
    return
  fi
  echo "**$title**"
  echo
  echo "| instructions per call (CFB/OFB: per byte) | 16-byte key | 24-byte key | 32-byte key |"
  echo "|---|---:|---:|---:|"
  for op in $ops; do
    printf '| %s |' "$op"
    for keylen in 16 24 32; do
      printf ' %s |' "$(per_call "$counter" "$driver" "$op" "$keylen" "$n")"
    done
    echo
  done
  echo
}

table "x86-64, portable (callgrind)" callgrind_count build/bench-portable/bench/op_driver 2000
table "x86-64, SIMD build: SSSE3 path and SSE2 key setup (callgrind)" callgrind_count build/bench/bench/op_driver 2000
table "ARMv7-A, portable (qemu-arm -cpu cortex-a15)" qemu_count build/bench-arm/bench/op_driver 200
