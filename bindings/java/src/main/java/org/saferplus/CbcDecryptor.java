// SPDX-License-Identifier: ISC
package org.saferplus;

/**
 * Decrypts in CBC mode, carrying the register from one {@code update} to the next, so that a
 * message can go in pieces. Lengths are whole 16-byte blocks; the register is the last ciphertext
 * block.
 */
public final class CbcDecryptor extends ModeStream {
  /**
   * A stream from a key and a 16-byte IV (copied). The key must stay open while the stream is
   * used.
   *
   * @throws NullPointerException if key or iv is null
   * @throws IllegalArgumentException if iv is not 16 bytes
   * @throws IllegalStateException if the key is closed
   */
  public CbcDecryptor(Key key, byte[] iv) { super(key, iv, Native.CBC_DECRYPT, true); }
}
