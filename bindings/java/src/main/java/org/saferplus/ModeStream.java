package org.saferplus;

import java.nio.BufferOverflowException;
import java.nio.ByteBuffer;
import java.nio.ReadOnlyBufferException;

/**
 * What the mode classes share: a key, the 16-byte register carried from one call to the next,
 * and the checks on the buffers each call takes. The register changes only when a call
 * succeeds. Calls on one stream are serialised; one stream carries one message.
 */
abstract class ModeStream {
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
    Checks.array(in, inOffset, length, "in");
    Checks.array(out, outOffset, length, "out");
    if (wholeBlocks) Checks.wholeBlocks(length);
    Checks.noPartialOverlap(in, inOffset, out, outOffset, length);
    key.run(op, register, in, null, inOffset, out, null, outOffset, length);
  }

  /** Processes all of in into a new array. */
  public final byte[] update(byte[] in) {
    if (in == null) throw new NullPointerException("in is null");
    byte[] out = new byte[in.length];
    update(in, 0, in.length, out, 0);
    return out;
  }

  /**
   * Processes the bytes remaining in {@code in} into {@code out} at its position and moves both
   * positions past them. Direct buffers are used where they are; {@code out} may be {@code in}
   * (in place), or a buffer over the same bytes at the same place.
   *
   * @throws NullPointerException if in or out is null
   * @throws ReadOnlyBufferException if out is read-only
   * @throws BufferOverflowException if out has fewer bytes remaining than in
   * @throws IllegalArgumentException for a partial overlap, or (CBC) a length that is not a
   *     whole number of blocks
   * @throws IllegalStateException if the key is closed
   */
  public final synchronized void update(ByteBuffer in, ByteBuffer out) {
    if (in == null) throw new NullPointerException("in is null");
    if (out == null) throw new NullPointerException("out is null");
    if (out.isReadOnly()) throw new ReadOnlyBufferException();
    int length = in.remaining();
    if (out.remaining() < length) throw new BufferOverflowException();
    if (wholeBlocks) Checks.wholeBlocks(length);

    byte[] inArray = null;
    ByteBuffer inBuffer = null;
    int inOffset = 0;
    if (in.isDirect()) {
      inBuffer = in;
      inOffset = in.position();
    } else if (in.hasArray()) {
      inArray = in.array();
      inOffset = in.arrayOffset() + in.position();
    } else {
      // A read-only heap buffer does not show its array.
      inArray = new byte[length];
      in.duplicate().get(inArray);
    }
    byte[] outArray = null;
    ByteBuffer outBuffer = null;
    int outOffset;
    if (out.isDirect()) {
      outBuffer = out;
      outOffset = out.position();
    } else {
      outArray = out.array();
      outOffset = out.arrayOffset() + out.position();
    }
    if (inArray != null && outArray != null) {
      Checks.noPartialOverlap(inArray, inOffset, outArray, outOffset, length);
    }
    key.run(op, register, inArray, inBuffer, inOffset, outArray, outBuffer, outOffset, length);
    in.position(in.position() + length);
    if (out != in) out.position(out.position() + length);
  }

  /** A copy of the register: the IV to continue this stream from. */
  public final synchronized byte[] iv() { return register.clone(); }
}
