// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.ByteBuffer;
import javax.crypto.AEADBadTagException;

/**
 * Authenticated encryption with associated data over SAFER+: {@link Eax} and {@link Gcm}. A
 * message is encrypted and authenticated together with its associated data (AAD: authenticated,
 * not encrypted) under a nonce, which must never be used twice with one key; the tag is {@link
 * #tagLength()} bytes (12 to 16, the first bytes of the full tag).
 *
 * <p>{@code seal} encrypts and gives the tag; {@code open} releases no plaintext of a forged or
 * damaged message: the library reads each ciphertext byte once, decrypts what it read and
 * compares the tag in constant time; on a bad tag it throws {@link AEADBadTagException} and the
 * output range holds zeros (in place: the ciphertext is overwritten). A thread that changes the
 * input during the call cannot have its bytes decrypted and accepted. The one-call forms reach
 * a Java array's bytes for the whole call (the glue cannot cut an open into pieces without
 * releasing unverified plaintext): for long messages, direct buffers hold off no garbage
 * collector. {@link #encryptor(byte[])} and {@link #decryptor(byte[])} give the incremental form.
 *
 * <p>{@code AEADBadTagException} is the JDK's own (Java 7, Android API 19), the one its GCM
 * cipher throws: a checked exception, so that no caller forgets that open can fail.
 *
 * <p>Every form takes the message (plaintext or ciphertext) before the associated data, as
 * in Tink, libsodium and Python's {@code cryptography}, and has an overload without it. The
 * forms on arrays with offsets and on buffers cannot be called in the old order (nonce,
 * associated data, message): their types differ.
 *
 * <p>An instance holds only the key and the tag length: any number of threads may share it.
 */
public abstract class Aead {
  /** The shortest tag taken, in bytes. */
  public static final int MIN_TAG_LENGTH = 12;
  /** The longest tag, in bytes: a whole block. */
  public static final int MAX_TAG_LENGTH = 16;

  private final Key key;
  private final int tagLength;
  private final int sealMode;
  private final int openMode;
  private final int stateSize;
  private final int minNonceLength;

  Aead(Key key, int tagLength, int sealMode, int openMode, int stateSize, int minNonceLength) {
    if (key == null) throw new NullPointerException("key is null");
    if (tagLength < MIN_TAG_LENGTH || tagLength > MAX_TAG_LENGTH) {
      throw new IllegalArgumentException("tags are 12 to 16 bytes, not " + tagLength);
    }
    this.key = key;
    this.tagLength = tagLength;
    this.sealMode = sealMode;
    this.openMode = openMode;
    this.stateSize = stateSize;
    this.minNonceLength = minNonceLength;
  }

  /** The length of the tags this instance writes and takes. */
  public final int tagLength() { return tagLength; }

  void checkNonce(byte[] nonce) {
    if (nonce == null) throw new NullPointerException("nonce is null");
    if (nonce.length < minNonceLength) {
      throw new IllegalArgumentException(getClass().getSimpleName() + " nonces are at least "
          + minNonceLength + " byte" + (minNonceLength == 1 ? "" : "s"));
    }
  }

  private static final byte[] NO_AAD = new byte[0];

  /**
   * Encrypts plaintext into a new array: the ciphertext followed by the tag. The associated data
   * (aad) is authenticated with it but not encrypted: {@code open} must be given the same. Every
   * form takes the message before the associated data, and has one without it (no associated
   * data, as the empty array).
   *
   * @throws NullPointerException if nonce, plaintext or aad is null
   * @throws IllegalArgumentException if the nonce is too short (GCM: empty), or the result
   *     would not fit in an array
   * @throws IllegalStateException if the key is closed
   */
  public final byte[] seal(byte[] nonce, byte[] plaintext, byte[] aad) {
    if (plaintext == null) throw new NullPointerException("plaintext is null");
    if (plaintext.length > Integer.MAX_VALUE - tagLength) {
      throw new IllegalArgumentException("plaintext too long for one array with its tag");
    }
    byte[] out = new byte[plaintext.length + tagLength];
    byte[] tag = new byte[tagLength];
    seal(nonce, plaintext, 0, plaintext.length, out, 0, tag, aad);
    System.arraycopy(tag, 0, out, plaintext.length, tagLength);
    return out;
  }

  /** {@link #seal(byte[], byte[], byte[])} without associated data. */
  public final byte[] seal(byte[] nonce, byte[] plaintext) {
    return seal(nonce, plaintext, NO_AAD);
  }

  /**
   * Verifies and decrypts what {@link #seal(byte[], byte[], byte[])} gave (ciphertext, then
   * tag) into a new array.
   *
   * @throws AEADBadTagException if the tag does not verify (no plaintext is released)
   * @throws NullPointerException if nonce, sealed or aad is null
   * @throws IllegalArgumentException if sealed is shorter than a tag, or the nonce too short
   * @throws IllegalStateException if the key is closed
   */
  public final byte[] open(byte[] nonce, byte[] sealed, byte[] aad) throws AEADBadTagException {
    if (sealed == null) throw new NullPointerException("sealed is null");
    if (sealed.length < tagLength) {
      throw new IllegalArgumentException(
          "sealed message of " + sealed.length + " bytes is shorter than its tag");
    }
    int length = sealed.length - tagLength;
    byte[] tag = new byte[tagLength];
    System.arraycopy(sealed, length, tag, 0, tagLength);
    byte[] out = new byte[length];
    open(nonce, sealed, 0, length, out, 0, tag, aad);
    return out;
  }

  /** {@link #open(byte[], byte[], byte[])} without associated data. */
  public final byte[] open(byte[] nonce, byte[] sealed) throws AEADBadTagException {
    return open(nonce, sealed, NO_AAD);
  }

  /**
   * Encrypts in[inOffset .. inOffset + length) into out[outOffset ..] (which may be the input
   * itself at the same offset, but may not overlap it otherwise) and writes the tag into tag.
   *
   * @throws NullPointerException if an argument is null
   * @throws IndexOutOfBoundsException if a range lies outside its array
   * @throws IllegalArgumentException if tag is not {@link #tagLength()} bytes, the nonce is too
   *     short, in and out overlap partly, or tag, nonce or aad is the output array (or tag the
   *     input array)
   * @throws IllegalStateException if the key is closed
   */
  public final void seal(byte[] nonce, byte[] in, int inOffset, int length, byte[] out,
      int outOffset, byte[] tag, byte[] aad) {
    oneCall(sealMode, nonce, Transfer.arrays(in, inOffset, length, out, outOffset), tag, aad);
  }

  /** The same without associated data. */
  public final void seal(
      byte[] nonce, byte[] in, int inOffset, int length, byte[] out, int outOffset, byte[] tag) {
    seal(nonce, in, inOffset, length, out, outOffset, tag, NO_AAD);
  }

  /**
   * Decrypts in[inOffset .. inOffset + length) into out[outOffset ..] (in place allowed) if tag
   * verifies over the ciphertext and aad.
   *
   * @throws AEADBadTagException if the tag does not verify: the output range then holds zeros
   * @throws NullPointerException if an argument is null
   * @throws IndexOutOfBoundsException if a range lies outside its array
   * @throws IllegalArgumentException as for seal
   * @throws IllegalStateException if the key is closed
   */
  public final void open(byte[] nonce, byte[] in, int inOffset, int length, byte[] out,
      int outOffset, byte[] tag, byte[] aad) throws AEADBadTagException {
    Transfer t = Transfer.arrays(in, inOffset, length, out, outOffset);
    if (!oneCall(openMode, nonce, t, tag, aad)) throw badTag();
  }

  /** The same without associated data. */
  public final void open(byte[] nonce, byte[] in, int inOffset, int length, byte[] out,
      int outOffset, byte[] tag) throws AEADBadTagException {
    open(nonce, in, inOffset, length, out, outOffset, tag, NO_AAD);
  }

  /**
   * Encrypts the bytes remaining in in into out at its position (direct buffers used where they
   * are; out may be in), writes the tag, and moves both positions past the message.
   *
   * @throws java.nio.ReadOnlyBufferException if out is read-only
   * @throws java.nio.BufferOverflowException if out has fewer bytes remaining than in
   * @throws IllegalArgumentException as for seal on arrays; or direct buffers that overlap
   *     without being the same bytes
   */
  public final void seal(byte[] nonce, ByteBuffer in, ByteBuffer out, byte[] tag, byte[] aad) {
    Transfer t = Transfer.buffers(in, out);
    oneCall(sealMode, nonce, t, tag, aad);
    t.advance();
  }

  /** The same without associated data. */
  public final void seal(byte[] nonce, ByteBuffer in, ByteBuffer out, byte[] tag) {
    seal(nonce, in, out, tag, NO_AAD);
  }

  /**
   * Decrypts the bytes remaining in in into out at its position if tag verifies over them and
   * aad, moving both positions past the message. On a bad tag the length bytes at out's
   * position hold zeros and no position moves.
   *
   * @throws AEADBadTagException if the tag does not verify
   */
  public final void open(byte[] nonce, ByteBuffer in, ByteBuffer out, byte[] tag, byte[] aad)
      throws AEADBadTagException {
    Transfer t = Transfer.buffers(in, out);
    if (!oneCall(openMode, nonce, t, tag, aad)) throw badTag();
    t.advance();
  }

  /** The same without associated data. */
  public final void open(byte[] nonce, ByteBuffer in, ByteBuffer out, byte[] tag)
      throws AEADBadTagException {
    open(nonce, in, out, tag, NO_AAD);
  }

  private boolean oneCall(int mode, byte[] nonce, Transfer t, byte[] tag, byte[] aad) {
    checkNonce(nonce);
    if (aad == null) throw new NullPointerException("aad is null");
    Checks.exactly(tag, tagLength, "tag");
    Span in = t.in;
    Span out = t.out;
    if (tag == in.array || tag == out.array) {
      throw new IllegalArgumentException("tag must not be the input or output array");
    }
    if (nonce == out.array || aad == out.array) {
      throw new IllegalArgumentException("nonce and aad must not be the output array");
    }
    ByteBuffer record = key.acquire();
    int result;
    try {
      result = Native.aead(key, mode, record, nonce, aad, in.array, in.buffer, in.offset, out.array,
          out.buffer, out.offset, t.length, tag);
    } finally {
      key.release();
    }
    if (result == Native.BAD_TAG && mode == openMode) return false;
    ModeState.check(result);
    return true;
  }

  static AEADBadTagException badTag() {
    return new AEADBadTagException("saferplus: the tag does not verify");
  }

  /**
   * The incremental encryption of one message under nonce (copied): AAD, then the message in
   * pieces, then the tag.
   *
   * @throws NullPointerException if nonce is null
   * @throws IllegalArgumentException if the nonce is too short
   * @throws IllegalStateException if the key is closed
   */
  public final AeadEncryptor encryptor(byte[] nonce) {
    checkNonce(nonce);
    return new AeadEncryptor(key, sealMode, stateSize, nonce, tagLength);
  }

  /**
   * The incremental decryption of one message under nonce (copied). It releases plaintext before
   * the tag is known: see {@link AeadDecryptor}.
   *
   * @throws NullPointerException if nonce is null
   * @throws IllegalArgumentException if the nonce is too short
   * @throws IllegalStateException if the key is closed
   */
  public final AeadDecryptor decryptor(byte[] nonce) {
    checkNonce(nonce);
    return new AeadDecryptor(key, openMode, stateSize, nonce, tagLength);
  }
}
