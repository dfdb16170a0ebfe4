// SPDX-License-Identifier: ISC
package org.saferplus;

/**
 * Counter mode (CTR): encrypts or decrypts (the same operation) with the keystream of the
 * encrypted counter blocks, the 16-byte counter block incremented as one 128-bit big-endian
 * integer over its bytes as given (wrapping). Pieces of any length: the unused rest of a
 * keystream block carries on to the next {@code update}. CTR gives secrecy only: for new data use
 * {@link Eax} or {@link Gcm}; never use one counter block twice with the same key.
 */
public final class Ctr extends StateStream {
  /**
   * A stream from a key and the first 16-byte counter block (copied). The key must stay open
   * while the stream is used; close the stream when done.
   *
   * @throws NullPointerException if key or counter is null
   * @throws IllegalArgumentException if counter is not 16 bytes
   * @throws IllegalStateException if the key is closed
   */
  public Ctr(Key key, byte[] counter) { super(key, counter, Native.CTR, Native.CTR_STATE_SIZE); }
}
