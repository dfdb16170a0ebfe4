// SPDX-License-Identifier: ISC
package org.saferplus;

/**
 * Encrypts or decrypts (the same operation) in 128-bit (full-block) OFB mode, carrying the state
 * from one {@code update} to the next, so that a message can go in pieces of any length. Secrecy
 * only: for new data use {@link Eax} or {@link Gcm}; never use one IV twice with the same key.
 */
public final class Ofb128 extends StateStream {
  /**
   * A stream from a key and a 16-byte IV (copied). The key must stay open while the stream is
   * used; close the stream when done.
   *
   * @throws NullPointerException if key or iv is null
   * @throws IllegalArgumentException if iv is not 16 bytes
   * @throws IllegalStateException if the key is closed
   */
  public Ofb128(Key key, byte[] iv) { super(key, iv, Native.OFB128, Native.OFB128_STATE_SIZE); }
}
