// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.ByteBuffer;

/**
 * The CMAC (OMAC1) message authentication code over SAFER+: {@code update} with the message in
 * any number of pieces, then {@link #doFinal(int)} for its tag or {@link #verify(byte[])} to
 * check one. Both start the next message afresh on the same key, as a new {@code Cmac} would.
 * Tags are 4 to 16 bytes (the first bytes of the full tag); {@code verify} compares in constant
 * time, in the library. {@link #close()} wipes the state (it holds the subkeys).
 *
 * <p>The verifier fixes the tag length, never the tag it is handed: {@code verify} takes whole
 * 16-byte tags, or exactly the shorter {@code tagLength} named in {@link #verify(byte[], int)},
 * so a shortened tag is refused rather than checked on fewer bytes.
 *
 * <p>{@link #mac(Key, byte[], int)} and {@link #verify(Key, byte[], byte[])} do it in one call.
 */
public final class Cmac extends ModeState {
  /** The shortest tag taken, in bytes. */
  public static final int MIN_TAG_LENGTH = 4;
  /** The longest tag, in bytes: a whole block. */
  public static final int MAX_TAG_LENGTH = 16;

  /**
   * A CMAC under key, which must stay open while it is used; close it when done.
   *
   * @throws NullPointerException if key is null
   * @throws IllegalStateException if the key is closed
   */
  public Cmac(Key key) {
    super(key, Native.CMAC, Native.CMAC_STATE_SIZE);
    init(null);
  }

  /**
   * Adds data[offset .. offset + length) to the message.
   *
   * @throws NullPointerException if data is null
   * @throws IndexOutOfBoundsException if the range lies outside data
   * @throws IllegalStateException if this Cmac or the key is closed
   */
  public synchronized void update(byte[] data, int offset, int length) {
    update(true, Span.of(data, offset, length, "data"), Span.NONE, length);
  }

  /** Adds all of data to the message. */
  public void update(byte[] data) {
    if (data == null) throw new NullPointerException("data is null");
    update(data, 0, data.length);
  }

  /** Adds the bytes remaining in data (direct buffers used where they are) and moves past them. */
  public synchronized void update(ByteBuffer data) {
    if (data == null) throw new NullPointerException("data is null");
    int length = data.remaining();
    update(true, Span.in(data), Span.NONE, length);
    data.position(data.position() + length);
  }

  /**
   * The tag of the message, tagLength bytes; this Cmac then starts a new message.
   *
   * @throws IllegalArgumentException if tagLength is not 4 to 16
   * @throws IllegalStateException if this Cmac or the key is closed
   */
  public synchronized byte[] doFinal(int tagLength) {
    checkTagLength(tagLength);
    byte[] tag = new byte[tagLength];
    finish(false, tag);
    init(null);
    return tag;
  }

  /** The full 16-byte tag of the message; this Cmac then starts a new message. */
  public byte[] doFinal() { return doFinal(MAX_TAG_LENGTH); }

  /**
   * Whether tag is the tagLength-byte tag of the message, compared in constant time; this Cmac
   * then starts a new message either way. tagLength is the length the caller's protocol fixes,
   * never taken from the tag received.
   *
   * @throws NullPointerException if tag is null
   * @throws IllegalArgumentException if tagLength is not 4 to 16, or tag is not tagLength bytes
   *     (the message is then kept)
   * @throws IllegalStateException if this Cmac or the key is closed
   */
  public synchronized boolean verify(byte[] tag, int tagLength) {
    checkTagLength(tagLength);
    Checks.exactly(tag, tagLength, "tag");
    boolean good = finish(true, tag);
    init(null);
    return good;
  }

  /** Whether tag is the full 16-byte tag of the message: {@code verify(tag, 16)}. */
  public boolean verify(byte[] tag) { return verify(tag, MAX_TAG_LENGTH); }

  /** The tagLength-byte tag of data under key, in one call. */
  public static byte[] mac(Key key, byte[] data, int tagLength) {
    if (data == null) throw new NullPointerException("data is null");
    checkTagLength(tagLength);
    try (Cmac cmac = new Cmac(key)) {
      cmac.update(data);
      return cmac.doFinal(tagLength);
    }
  }

  /**
   * Whether tag is the tagLength-byte tag of data under key, in one call, compared in constant
   * time; the exceptions of {@link #verify(byte[], int)}.
   */
  public static boolean verify(Key key, byte[] data, byte[] tag, int tagLength) {
    if (data == null) throw new NullPointerException("data is null");
    checkTagLength(tagLength);
    Checks.exactly(tag, tagLength, "tag");
    try (Cmac cmac = new Cmac(key)) {
      cmac.update(data);
      return cmac.verify(tag, tagLength);
    }
  }

  /** Whether tag is the full 16-byte tag of data under key, in one call. */
  public static boolean verify(Key key, byte[] data, byte[] tag) {
    return verify(key, data, tag, MAX_TAG_LENGTH);
  }

  private static void checkTagLength(int n) {
    if (n < MIN_TAG_LENGTH || n > MAX_TAG_LENGTH) {
      throw new IllegalArgumentException("CMAC tags are 4 to 16 bytes, not " + n);
    }
  }
}
