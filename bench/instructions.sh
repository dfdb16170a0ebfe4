#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Instructions per operation, counted rather than timed, so the figures are
# the same on a busy machine: valgrind's callgrind on x86-64, and qemu's
# one-line-per-instruction trace on ARMv7-A and AArch64. Each count is
# (run of 3N calls - run of N calls) / 2N: start-up and exit cancel out.
# The bulk functions (*_n) are called once over N and 3N blocks or bytes,
# so theirs is the cost per block or byte; the Bluetooth functions are
# counted per call, in a table of their own; GHASH (bench/ghash_driver) is
# counted per block the same way, for each variant. Instructions are not cycles: see
# bench/mca.sh for a model's estimate of those.
#
# Builds it reads (configure and build them first; missing ones are skipped):
#   build/bench-portable        x86-64, portable implementation alone (SAFERPLUS_SIMD=OFF)
#   build/bench                 x86-64 with the SIMD implementations
#   build/bench-arm             ARMv7-A (Linux armhf), its default: neon
#   build/bench-aarch64         AArch64 (Linux), its default: neon
#   build/bench-arm-portable    ARMv7-A, portable implementation alone
#   build/bench-aarch64-portable  AArch64, portable implementation alone
# Under valgrind the CPU reports no AVX-512, so the SIMD build runs its
# SSSE3 path there; the AVX-512 VBMI path is measured by time only.
#
# usage: bench/instructions.sh   (prints Markdown tables)
set -euo pipefail
cd "$(dirname "$0")/.."
ops="init ecbencode ecbdecode cbcencode cbcdecode cfbencode cfbdecode ofbencode
  ecbencode_n ecbdecode_n cbcencode_n cbcdecode_n cfbencode_n cfbdecode_n ofbencode_n"

callgrind_count() {  # driver op keylen count
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 |
    sed -n 's/.*Collected : *//p'
}

qemu_count() {  # qemu cpu sysroot driver op keylen count
  local qemu=$1 cpu=$2 sysroot=$3 log
  shift 3
  log=$(mktemp)
  # One instruction per translation block (-one-insn-per-tb in newer qemu).
  local one=-singlestep
  "$qemu" -h | grep -q -- -one-insn-per-tb && one=-one-insn-per-tb
  # The sysroot's libraries first, as cmake/qemu_user.sh gives them: not a
  # host's multiarch copy of the target's libc, then the build's library.
  "$qemu" -cpu "$cpu" -L "$sysroot" -E LD_LIBRARY_PATH="$sysroot/lib:$(dirname "$1")/../src" \
    "$one" -d nochain,exec -D "$log" "$@" >/dev/null
  grep -c '^Trace' "$log"
  rm -f "$log"
}

arm_count() {  # driver op keylen count
  qemu_count qemu-arm cortex-a15 /usr/arm-linux-gnueabihf "$@"
}

aarch64_count() {  # driver op keylen count
  qemu_count qemu-aarch64 cortex-a53 /usr/aarch64-linux-gnu "$@"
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
  echo "| instructions per call (CFB/OFB: per byte; bulk: per block or byte) | 16-byte key | 24-byte key | 32-byte key |"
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
table "ARMv7-A, default implementation: neon (qemu-arm -cpu cortex-a15)" arm_count build/bench-arm/bench/op_driver 200
table "ARMv7-A, portable (qemu-arm -cpu cortex-a15)" arm_count build/bench-arm-portable/bench/op_driver 200
table "AArch64, default implementation: neon (qemu-aarch64 -cpu cortex-a53)" aarch64_count build/bench-aarch64/bench/op_driver 200
table "AArch64, portable (qemu-aarch64 -cpu cortex-a53)" aarch64_count build/bench-aarch64-portable/bench/op_driver 200

# The Bluetooth functions (16-byte keys; E22 with a 4-digit PIN), one column
# per build: title, counter, driver and N each.
bt_builds=(
  "x86-64 portable|callgrind_count|build/bench-portable/bench/op_driver|2000"
  "x86-64 SSSE3|callgrind_count|build/bench/bench/op_driver|2000"
  "ARMv7-A neon|arm_count|build/bench-arm/bench/op_driver|200"
  "ARMv7-A portable|arm_count|build/bench-arm-portable/bench/op_driver|200"
  "AArch64 neon|aarch64_count|build/bench-aarch64/bench/op_driver|200"
  "AArch64 portable|aarch64_count|build/bench-aarch64-portable/bench/op_driver|200"
)
bt_header="| Bluetooth, instructions per call |"
bt_rule="|---|"
for build in "${bt_builds[@]}"; do
  IFS='|' read -r title counter driver n <<<"$build"
  [ -x "$driver" ] || continue
  bt_header+=" $title |"
  bt_rule+="---:|"
done
echo "**Bluetooth functions**"
echo
echo "$bt_header"
echo "$bt_rule"
for op in ar arprime e1 e21 e22 e3; do
  printf '| %s |' "$op"
  for build in "${bt_builds[@]}"; do
    IFS='|' read -r title counter driver n <<<"$build"
    [ -x "$driver" ] || continue
    printf ' %s |' "$(per_call "$counter" "$driver" "$op" 16 "$n")"
  done
  echo
done
echo

# GHASH per 16-byte block, each variant the build and CPU have, called once
# over N and 3N blocks by bench/ghash_driver (valgrind runs no AVX-512 code:
# no vpclmul under callgrind).
ghash_per_block() {  # counter driver variant n
  local counter=$1 driver=$2 variant=$3 n=$4 a b
  a=$($counter "$driver" "$variant" "$n" 2>/dev/null) || return 1
  b=$($counter "$driver" "$variant" $((3 * n)) 2>/dev/null) || return 1
  echo $(((b - a) / (2 * n)))
}

ghash_table() {  # title counter driver variants...
  local title=$1 counter=$2 driver=$3
  shift 3
  if [ ! -x "$driver" ]; then
    echo "($title: $driver not built)"
    return
  fi
  echo "**$title**"
  echo
  echo "| GHASH variant | instructions per block |"
  echo "|---|---:|"
  for variant in "$@"; do
    if "$driver" "$variant" 1 >/dev/null 2>&1 || [ "$counter" != callgrind_count ]; then
      printf '| %s | %s |\n' "$variant" "$(ghash_per_block "$counter" "$driver" "$variant" 2000 || echo -)"
    fi
  done
  echo
}

ghash_table "GHASH, x86-64 (callgrind)" callgrind_count build/bench/bench/ghash_driver portable pclmul
ghash_table "GHASH, ARMv7-A (qemu-arm -cpu cortex-a15)" arm_count build/bench-arm/bench/ghash_driver portable neon
arm_v8_count() {  # driver variant count: the ARMv7-A build on an ARMv8 core (qemu's max)
  qemu_count qemu-arm max /usr/arm-linux-gnueabihf "$@"
}
ghash_table "GHASH, ARMv7-A build on ARMv8 (qemu-arm -cpu max)" arm_v8_count build/bench-arm/bench/ghash_driver pmull
ghash_table "GHASH, AArch64 (qemu-aarch64 -cpu cortex-a53)" aarch64_count build/bench-aarch64/bench/ghash_driver portable neon pmull
