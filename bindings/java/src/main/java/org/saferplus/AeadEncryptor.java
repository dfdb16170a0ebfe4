// SPDX-License-Identifier: ISC
package org.saferplus;

/**
 * The incremental encryption of one EAX or GCM message, from {@link Aead#encryptor(byte[])}:
 * {@code updateAad} any number of times, then {@code update} with the message in pieces of any
 * length (the ciphertext comes out as it goes), then {@link #doFinal()} for the tag. The state
 * is wiped by {@code doFinal} and by {@link #close()}; close it in any case.
 */
public final class AeadEncryptor extends AeadStream {
  AeadEncryptor(Key key, int mode, int stateSize, byte[] nonce, int tagLength) {
    super(key, mode, stateSize, nonce, tagLength);
  }

  /**
   * Ends the message and gives its tag ({@link Aead#tagLength()} bytes).
   *
   * @throws IllegalStateException after the end, or if this or the key is closed
   */
  public synchronized byte[] doFinal() {
    byte[] tag = new byte[tagLength];
    end(false, tag);
    return tag;
  }
}
