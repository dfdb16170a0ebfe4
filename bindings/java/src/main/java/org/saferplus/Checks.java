// SPDX-License-Identifier: ISC
package org.saferplus;

/** Argument checks made before any native call (the API level of Java 8, as Android has it). */
final class Checks {
  private Checks() {}

  static byte[] exactly(byte[] value, int length, String what) {
    if (value == null) throw new NullPointerException(what + " is null");
    if (value.length != length) {
      throw new IllegalArgumentException(
          what + " must be " + length + " bytes, not " + value.length);
    }
    return value;
  }

  /** Checks that offset .. offset + length lies inside an array of size bytes. */
  static void range(int size, int offset, int length, String what) {
    if (offset < 0 || length < 0 || offset > size - length) {
      throw new IndexOutOfBoundsException(
          what + ": offset " + offset + " and length " + length + " outside " + size + " bytes");
    }
  }

  static void array(byte[] array, int offset, int length, String what) {
    if (array == null) throw new NullPointerException(what + " is null");
    range(array.length, offset, length, what);
  }

  /**
   * In one array, the input and output ranges are either the same bytes (in place) or apart:
   * a partial overlap would give wrong results.
   */
  static void noPartialOverlap(byte[] in, int inOffset, byte[] out, int outOffset, int length) {
    if (in == out && inOffset != outOffset && Math.abs((long) inOffset - outOffset) < length) {
      throw new IllegalArgumentException(
          "input and output overlap without being the same bytes (in place is allowed)");
    }
  }

  static void wholeBlocks(int length) {
    if (length % Key.BLOCK_SIZE != 0) {
      throw new IllegalArgumentException(
          "length " + length + " is not a whole number of " + Key.BLOCK_SIZE + "-byte blocks");
    }
  }
}
