// SPDX-License-Identifier: ISC
package org.saferplus;

/**
 * Encrypts in 128-bit (full-block) CFB mode, carrying the state from one {@code update} to the
 * next, so that a message can go in pieces of any length. Secrecy only: for new data use {@link
 * Eax} or {@link Gcm}.
 */
public final class Cfb128Encryptor extends StateStream {
  /**
   * A stream from a key and a 16-byte IV (copied). The key must stay open while the stream is
   * used; close the stream when done.
   *
   * @throws NullPointerException if key or iv is null
   * @throws IllegalArgumentException if iv is not 16 bytes
   * @throws IllegalStateException if the key is closed
   */
  public Cfb128Encryptor(Key key, byte[] iv) {
    super(key, iv, Native.CFB128_ENCRYPT, Native.CFB128_STATE_SIZE);
  }
}
