#!/usr/bin/env bash
# Instructions per operation, counted rather than timed: valgrind's callgrind
# on the host, and qemu-arm's one-line-per-instruction trace for an ARM
# build. Each count is (run of 3N calls - run of N calls) / 2N, so start-up
# and exit cancel out.
#
# usage: bench/instructions.sh HOST_BUILD_DIR [ARM_BUILD_DIR]
set -euo pipefail
host=${1:-build/bench}
arm=${2:-}
ops="init ecbencode ecbdecode cbcencode cbcdecode cfbencode cfbdecode ofbencode"

callgrind_count() {  # driver op keylen count
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 |
    sed -n 's/.*Collected : *//p'
}

qemu_count() {  # driver op keylen count
  local log
  log=$(mktemp)
  qemu-arm -cpu cortex-a15 -L /usr/arm-linux-gnueabihf -singlestep -d nochain,exec -D "$log" "$@" >/dev/null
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
  echo "$title"
  echo
  echo "| operation (instructions per call; stream modes per byte) | 16-byte key | 24-byte key | 32-byte key |"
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

table "x86-64 ($(uname -m), callgrind)" callgrind_count "$host/bench/op_driver" 2000
if [ -n "$arm" ]; then
  table "ARMv7-A (qemu-arm -cpu cortex-a15, instruction trace)" qemu_count "$arm/bench/op_driver" 200
fi
