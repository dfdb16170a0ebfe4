// SPDX-License-Identifier: ISC
package org.saferplus;

import javax.crypto.AEADBadTagException;

/**
 * The incremental decryption of one EAX or GCM message, from {@link Aead#decryptor(byte[])}:
 * {@code updateAad} any number of times, then {@code update} with the ciphertext in pieces of
 * any length, then {@link #verify(byte[])} with the tag.
 *
 * <p><b>{@code update} writes plaintext before the tag is known.</b> Do not use, show, store or
 * act on any of it until {@code verify} has returned; when it throws, discard all of it. Where
 * that cannot be assured, use {@link Aead#open(byte[], byte[], byte[])}, which releases nothing
 * for a bad tag.
 *
 * <p>The state is wiped by {@code verify} (whatever its outcome) and by {@link #close()}; close
 * it in any case.
 */
public final class AeadDecryptor extends AeadStream {
  AeadDecryptor(Key key, int mode, int stateSize, byte[] nonce, int tagLength) {
    super(key, mode, stateSize, nonce, tagLength);
  }

  /**
   * Ends the message and checks its tag, in constant time in the library; returns only if the
   * tag is the right one.
   *
   * @throws AEADBadTagException if it is not: discard all the plaintext of this message
   * @throws NullPointerException if tag is null
   * @throws IllegalArgumentException if tag is not {@link Aead#tagLength()} bytes
   * @throws IllegalStateException after the end, or if this or the key is closed
   */
  public synchronized void verify(byte[] tag) throws AEADBadTagException {
    Checks.exactly(tag, tagLength, "tag");
    if (!end(true, tag)) throw Aead.badTag();
  }
}
