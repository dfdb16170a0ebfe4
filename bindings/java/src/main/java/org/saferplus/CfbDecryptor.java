// SPDX-License-Identifier: ISC
package org.saferplus;

/**
 * Decrypts in 8-bit CFB mode, carrying the register from one {@code update} to the next, so that a
 * message can go in pieces. Any length, down to single bytes.
 */
public final class CfbDecryptor extends ModeStream {
  /**
   * A stream from a key and a 16-byte IV (copied). The key must stay open while the stream is
   * used.
   *
   * @throws NullPointerException if key or iv is null
   * @throws IllegalArgumentException if iv is not 16 bytes
   * @throws IllegalStateException if the key is closed
   */
  public CfbDecryptor(Key key, byte[] iv) { super(key, iv, Native.CFB_DECRYPT, false); }
}
