// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.ByteBuffer;

/**
 * What the mode classes share: a key, the 16-byte register carried from one call to the next,
 * and the checks on the buffers each call takes. The register changes only when a call
 * succeeds. Calls on one stream are serialised; one stream carries one message.
 *
 * <p>Public so that its public methods can be called through reflection; only this package makes
 * subclasses.
 */
public abstract class ModeStream {
  private final Key key;
  private final int op;
  private final boolean wholeBlocks;
  private final byte[] register = new byte[Key.BLOCK_SIZE];

  ModeStream(Key key, byte[] iv, int op, boolean wholeBlocks) {
    if (key == null) throw new NullPointerException("key is null");
    Checks.exactly(iv, Key.BLOCK_SIZE, "iv");
    if (key.isClosed()) throw new IllegalStateException("saferplus: the key is closed");
    this.key = key;
    this.op = op;
    this.wholeBlocks = wholeBlocks;
    System.arraycopy(iv, 0, register, 0, Key.BLOCK_SIZE);
  }

  /**
   * Processes in[inOffset .. inOffset + length) into out[outOffset ..]. The output may be the
   * input itself at the same offset (in place), but may not overlap it otherwise.
   *
   * @throws NullPointerException if in or out is null
   * @throws IndexOutOfBoundsException if a range lies outside its array
   * @throws IllegalArgumentException for a partial overlap, or (CBC) a length that is not a
   *     whole number of blocks
   * @throws IllegalStateException if the key is closed
   */
  public final synchronized void update(
      byte[] in, int inOffset, int length, byte[] out, int outOffset) {
    run(Transfer.arrays(in, inOffset, length, out, outOffset));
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
   * @throws IllegalArgumentException for a partial overlap, or (CBC) a length that is not a
   *     whole number of blocks
   * @throws IllegalStateException if the key is closed
   */
  public final synchronized void update(ByteBuffer in, ByteBuffer out) {
    Transfer t = Transfer.buffers(in, out);
    run(t);
    t.advance();
  }

  private void run(Transfer t) {
    if (wholeBlocks) Checks.wholeBlocks(t.length);
    key.run(op, register, t.in, t.out, t.length);
  }

  /** A copy of the register: the IV to continue this stream from. */
  public final synchronized byte[] iv() { return register.clone(); }
}
