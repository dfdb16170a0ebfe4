#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Cycles per block, estimated by llvm-mca's scheduling models: NOT measured.
# For each Linux ARM test build, the instructions that the portable and the
# neon implementation execute in one call (traced under qemu by the
# constant-time check's driver, so every branch is resolved as it ran) are
# handed to llvm-mca as straight-line code, once for each model below; see
# bench/mca_trace.py. The same for the GHASH variants' blocks functions.
#   ARMv7-A:  llvm-mca -mtriple=armv7a-linux-gnueabihf -mcpu=cortex-a57, the
#             one AArch32 NEON scheduling model of this LLVM (Thumb-2 code,
#             as the toolchain builds it)
#   AArch64:  llvm-mca -mtriple=aarch64-linux-gnu with the Cortex-A53, A55
#             (in-order) and A72 (out-of-order) models
# Each build prints a table per implementation and a summary of the
# single-block figures (one block encrypted and decrypted, CFB-8 encryption
# and one-call CFB-8 decryption per byte), neon / portable, per model.
#
# Builds it reads (configure and build them first; missing ones are skipped),
# or the two given as arguments:
#   build/arm-linux      (cmake --preset arm-linux && cmake --build --preset arm-linux)
#   build/aarch64-linux  (the same with aarch64-linux)
#
# usage: bench/mca.sh [ARMV7_BUILD [AARCH64_BUILD]]   (prints Markdown tables)
set -euo pipefail
cd "$(dirname "$0")/.."
portable='^(ir|saferplus::core::(\(anonymous namespace\)::)?((en|de)code(_n)?_portable|(inverse_)?round(_portable)?))(\(|$)'
neon='^saferplus::core::neon::'

estimate() {  # title build triple models emulator...
  local title=$1 build=$2 triple=$3 models=$4
  shift 4
  local driver=$build/tests/ct/trace_driver
  if [ ! -x "$driver" ]; then
    echo "($title: $driver not built)"
    return
  fi
  echo "**$title** (model estimates, not measurements)"
  echo
  python3 bench/mca_trace.py --driver "$driver" --implementation "neon=$neon" \
    --implementation "portable=$portable" --triple "$triple" --mcpu "$models" -- "$@"
  # GHASH: the blocks functions of every variant the build has.
  python3 bench/mca_trace.py --driver "$driver" --ghash \
    --implementation 'ghash=^saferplus::modes::ghash_impl::(portable|neon|pmull)_blocks' \
    --triple "$triple" --mcpu "$models" -- "$@"
}

estimate "ARMv7-A, llvm-mca Cortex-A57 model" "${1:-build/arm-linux}" armv7a-linux-gnueabihf \
  cortex-a57 qemu-arm -cpu cortex-a15
estimate "AArch64, llvm-mca Cortex-A53, A55 and A72 models" "${2:-build/aarch64-linux}" \
  aarch64-linux-gnu cortex-a53,cortex-a55,cortex-a72 qemu-aarch64 -cpu cortex-a53
