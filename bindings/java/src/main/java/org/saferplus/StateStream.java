// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.ByteBuffer;

/**
 * The full-block stream modes (CTR, CFB-128, OFB-128): a C state carried from one {@code update}
 * to the next, so that a message can go in pieces of any length, down to single bytes. The state
 * changes only when a call succeeds. {@link #close()} wipes it (it holds keystream).
 *
 * <p>Public so that its public methods can be called through reflection; only this package makes
 * subclasses.
 */
public abstract class StateStream extends ModeState {
  StateStream(Key key, byte[] iv, int mode, int stateSize) {
    super(key, mode, stateSize);
    Checks.exactly(iv, Key.BLOCK_SIZE, "iv");
    init(iv);
  }

  /**
   * Processes in[inOffset .. inOffset + length) into out[outOffset ..]. The output may be the
   * input itself at the same offset (in place), but may not overlap it otherwise.
   *
   * @throws NullPointerException if in or out is null
   * @throws IndexOutOfBoundsException if a range lies outside its array
   * @throws IllegalArgumentException for a partial overlap
   * @throws IllegalStateException if this stream or the key is closed
   */
  public final synchronized void update(
      byte[] in, int inOffset, int length, byte[] out, int outOffset) {
    Transfer t = Transfer.arrays(in, inOffset, length, out, outOffset);
    update(false, t.in, t.out, t.length);
  }

  /** Processes all of in into a new array. */
  public final byte[] update(byte[] in) {
    byte[] out = Transfer.outputFor(in);
    update(in, 0, in.length, out, 0);
    return out;
  }

  /**
   * Processes the bytes remaining in {@code in} into {@code out} at its position and moves both
   * positions past them. Direct buffers are used where they are; {@code out} may be {@code in}
   * (in place), or a buffer over the same bytes at the same place.
   *
   * @throws NullPointerException if in or out is null
   * @throws java.nio.ReadOnlyBufferException if out is read-only
   * @throws java.nio.BufferOverflowException if out has fewer bytes remaining than in
   * @throws IllegalArgumentException for a partial overlap
   * @throws IllegalStateException if this stream or the key is closed
   */
  public final synchronized void update(ByteBuffer in, ByteBuffer out) {
    Transfer t = Transfer.buffers(in, out);
    update(false, t.in, t.out, t.length);
    t.advance();
  }
}
