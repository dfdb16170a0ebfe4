// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.ByteBuffer;

/**
 * What the incremental forms of EAX and GCM share: the AAD in any number of calls, then the
 * message in any number of calls (AAD after the first message call is refused), then the end
 * (which wipes the state; the object is then done). One object carries one message under one
 * nonce: there is no reset, because a nonce must not be used twice.
 *
 * <p>Public so that its public methods can be called through reflection; only this package makes
 * subclasses.
 */
public abstract class AeadStream extends ModeState {
  final int tagLength;
  private boolean inMessage;
  private boolean ended;

  AeadStream(Key key, int mode, int stateSize, byte[] nonce, int tagLength) {
    super(key, mode, stateSize);
    this.tagLength = tagLength;
    init(nonce);
  }

  final void ensureActive() {
    ensureOpen();
    if (ended) throw new IllegalStateException("saferplus: this message has ended");
  }

  /**
   * Adds aad[offset .. offset + length) to the associated data.
   *
   * @throws NullPointerException if aad is null
   * @throws IndexOutOfBoundsException if the range lies outside aad
   * @throws IllegalStateException after the first message bytes, after the end, or if this or
   *     the key is closed
   */
  public final synchronized void updateAad(byte[] aad, int offset, int length) {
    Span from = Span.of(aad, offset, length, "aad");
    ensureAad();
    update(true, from, Span.NONE, length);
  }

  /** Adds all of aad to the associated data. */
  public final void updateAad(byte[] aad) {
    if (aad == null) throw new NullPointerException("aad is null");
    updateAad(aad, 0, aad.length);
  }

  /** Adds the bytes remaining in aad to the associated data and moves its position past them. */
  public final synchronized void updateAad(ByteBuffer aad) {
    if (aad == null) throw new NullPointerException("aad is null");
    int length = aad.remaining();
    Span from = Span.in(aad);
    ensureAad();
    update(true, from, Span.NONE, length);
    aad.position(aad.position() + length);
  }

  private void ensureAad() {
    ensureActive();
    if (inMessage) {
      throw new IllegalStateException("saferplus: AAD must come before the message");
    }
  }

  /**
   * Processes in[inOffset .. inOffset + length) into out[outOffset ..] (which may be the input
   * itself at the same offset, but may not overlap it otherwise).
   *
   * @throws NullPointerException if in or out is null
   * @throws IndexOutOfBoundsException if a range lies outside its array
   * @throws IllegalArgumentException for a partial overlap
   * @throws IllegalStateException after the end, or if this or the key is closed
   */
  public final synchronized void update(
      byte[] in, int inOffset, int length, byte[] out, int outOffset) {
    message(Transfer.arrays(in, inOffset, length, out, outOffset));
  }

  /** Processes all of in into a new array. */
  public final byte[] update(byte[] in) {
    byte[] out = Transfer.outputFor(in);
    update(in, 0, in.length, out, 0);
    return out;
  }

  /**
   * Processes the bytes remaining in in into out at its position (direct buffers used where they
   * are; out may be in) and moves both positions past them.
   *
   * @throws java.nio.ReadOnlyBufferException if out is read-only
   * @throws java.nio.BufferOverflowException if out has fewer bytes remaining than in
   * @throws IllegalArgumentException for a partial overlap
   * @throws IllegalStateException after the end, or if this or the key is closed
   */
  public final synchronized void update(ByteBuffer in, ByteBuffer out) {
    Transfer t = Transfer.buffers(in, out);
    message(t);
    t.advance();
  }

  private void message(Transfer t) {
    ensureActive();
    update(false, t.in, t.out, t.length);
    inMessage = true;
  }

  /** Ends the message: writes or verifies tag. */
  final boolean end(boolean verify, byte[] tag) {
    ensureActive();
    boolean good = finish(verify, tag);
    ended = true;
    return good;
  }
}
