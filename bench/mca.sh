#!/usr/bin/env bash
# Cycles per block, estimated by llvm-mca's scheduling models: NOT measured.
# For each Linux ARM test build, the instructions that the portable and the
# neon implementation execute in one call (traced under qemu by the
# constant-time check's driver, so every branch is resolved as it ran) are
# handed to llvm-mca as straight-line code; see bench/mca_trace.py. The same
# for the GHASH variants' blocks functions.
#   ARMv7-A:  llvm-mca -mtriple=armv7a-linux-gnueabihf -mcpu=cortex-a57, the
#             one AArch32 NEON scheduling model of this LLVM (Thumb-2 code,
#             as the toolchain builds it)
#   AArch64:  llvm-mca -mtriple=aarch64-linux-gnu -mcpu=cortex-a55
#
# Builds it reads (configure and build them first; missing ones are skipped):
#   build/arm-linux      (cmake --preset arm-linux && cmake --build --preset arm-linux)
#   build/aarch64-linux  (the same with aarch64-linux)
#
# usage: bench/mca.sh   (prints Markdown tables)
set -euo pipefail
cd "$(dirname "$0")/.."
portable='^(ir|saferplus::core::(\(anonymous namespace\)::)?(en|de)code(_n)?_portable)(\(|$)'
neon='^saferplus::core::neon::'

estimate() {  # title build triple mcpu emulator...
  local title=$1 build=$2 triple=$3 mcpu=$4
  shift 4
  local driver=$build/tests/ct/trace_driver
  if [ ! -x "$driver" ]; then
    echo "($title: $driver not built)"
    return
  fi
  echo "**$title** (model estimates, not measurements)"
  echo
  for impl in portable neon; do
    local functions=$portable
    [ "$impl" = neon ] && functions=$neon
    python3 bench/mca_trace.py --driver "$driver" --implementation "$impl" \
      --functions "$functions" --triple "$triple" --mcpu "$mcpu" -- "$@"
    echo
  done
  # GHASH: the blocks functions of every variant the build has.
  python3 bench/mca_trace.py --driver "$driver" --implementation ghash --ghash \
    --functions '^saferplus::modes::ghash_impl::(portable|neon|pmull)_blocks' \
    --triple "$triple" --mcpu "$mcpu" -- "$@"
  echo
}

estimate "ARMv7-A, llvm-mca Cortex-A57 model" build/arm-linux armv7a-linux-gnueabihf cortex-a57 \
  qemu-arm -cpu cortex-a15
estimate "AArch64, llvm-mca Cortex-A55 model" build/aarch64-linux aarch64-linux-gnu cortex-a55 \
  qemu-aarch64 -cpu cortex-a53
