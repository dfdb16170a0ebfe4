// SPDX-License-Identifier: ISC
package org.saferplus;

/**
 * GCM (NIST SP 800-38D) over SAFER+: nonces of 1 byte or more (12 bytes is the recommended
 * length and the fast path; others are hashed to the first counter block), tags of 12 to 16
 * bytes, messages up to any Java array's length (within the mode's limit of 2^36 - 32 bytes per
 * nonce). See {@link Aead}.
 */
public final class Gcm extends Aead {
  /** GCM under key with 16-byte tags. */
  public Gcm(Key key) { this(key, MAX_TAG_LENGTH); }

  /**
   * GCM under key with tags of tagLength bytes. The key must stay open while this is used.
   *
   * @throws NullPointerException if key is null
   * @throws IllegalArgumentException if tagLength is not 12 to 16
   */
  public Gcm(Key key, int tagLength) {
    super(key, tagLength, Native.GCM_ENCRYPT, Native.GCM_DECRYPT, Native.GCM_STATE_SIZE, 1);
  }
}
