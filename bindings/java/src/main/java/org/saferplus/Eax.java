// SPDX-License-Identifier: ISC
package org.saferplus;

/**
 * EAX (Bellare, Rogaway and Wagner) over SAFER+: nonces of any length (the empty one included),
 * tags of 12 to 16 bytes. See {@link Aead}.
 */
public final class Eax extends Aead {
  /** EAX under key with 16-byte tags. */
  public Eax(Key key) { this(key, MAX_TAG_LENGTH); }

  /**
   * EAX under key with tags of tagLength bytes. The key must stay open while this is used.
   *
   * @throws NullPointerException if key is null
   * @throws IllegalArgumentException if tagLength is not 12 to 16
   */
  public Eax(Key key, int tagLength) {
    super(key, tagLength, Native.EAX_ENCRYPT, Native.EAX_DECRYPT, Native.EAX_STATE_SIZE, 0);
  }
}
