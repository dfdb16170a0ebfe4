// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.ByteBuffer;

/**
 * The native methods, in libsaferplus_jni, and the loading of the libraries.
 *
 * <p>Every caller has checked its arguments: these methods are never given a null, a range
 * outside an array or buffer, or a record that is not a direct buffer of {@link
 * Key#RECORD_SIZE} bytes. The glue checks the lengths once more and answers {@link
 * #BAD_ARGUMENT} rather than touch memory outside them.
 *
 * <p>Every method that works on a key's record or a mode's state takes, first, the object that
 * owns it (the {@link Key} or the mode object), which the glue does not use: as an argument of a
 * native method it stays reachable until the call returns, so that its {@link Wiper} cannot wipe
 * the buffer under the glue (Java 8 has no {@code Reference.reachabilityFence}).
 */
final class Native {
  static final int OK = 0;
  /** The library refused the record (its length byte is not 16, 24 or 32). */
  static final int REFUSED = -1;
  /** Two direct buffers overlap without being the same bytes. */
  static final int OVERLAP = -2;
  /** An argument the Java side should have refused. */
  static final int BAD_ARGUMENT = -3;
  /** The VM could not pin an array; its OutOfMemoryError is pending. */
  static final int NO_MEMORY = -4;
  /** A tag that does not verify (the library compared it in constant time). */
  static final int BAD_TAG = -5;

  static final int ECB_ENCRYPT = 0;
  static final int ECB_DECRYPT = 1;
  static final int CBC_ENCRYPT = 2;
  static final int CBC_DECRYPT = 3;
  static final int CFB_ENCRYPT = 4;
  static final int CFB_DECRYPT = 5;
  static final int OFB = 6;

  // The modes that keep a C state in a direct buffer, and the sizes of those states (the glue
  // checks them against the C structs when it is compiled).
  static final int CTR = 16;
  static final int CFB128_ENCRYPT = 17;
  static final int CFB128_DECRYPT = 18;
  static final int OFB128 = 19;
  static final int CMAC = 20;
  static final int EAX_ENCRYPT = 21;
  static final int EAX_DECRYPT = 22;
  static final int GCM_ENCRYPT = 23;
  static final int GCM_DECRYPT = 24;

  static final int CTR_STATE_SIZE = 48;
  static final int CFB128_STATE_SIZE = 32;
  static final int OFB128_STATE_SIZE = 32;
  static final int CMAC_STATE_SIZE = 96;
  static final int EAX_STATE_SIZE = 192;
  static final int GCM_STATE_SIZE = 448;
  /**
   * The alignment the glue gives every state inside its buffer: a direct buffer's address is
   * only as aligned as the VM makes it, so each buffer has this many bytes less one to spare.
   */
  static final int STATE_ALIGNMENT = 16;

  static {
    String path = System.getProperty("saferplus.jni.library");
    if (path != null) {
      System.load(path);
    } else {
      // The library first: Android's loader before 6.0 does not look for a
      // library's dependencies among the app's own libraries.
      try {
        System.loadLibrary("saferplus");
      } catch (UnsatisfiedLinkError e) {
        // Then the JNI library's own dependency has to find it.
      }
      System.loadLibrary("saferplus_jni");
    }
  }

  private Native() {}

  static native int init(Object owner, byte[] key, ByteBuffer record);

  /** Wipes every byte of a direct buffer. */
  static native void wipe(ByteBuffer buffer);

  static native int run(Object owner, int op, ByteBuffer record, byte[] iv, byte[] inArray,
      ByteBuffer inBuffer, int inOffset, byte[] outArray, ByteBuffer outBuffer, int outOffset,
      int length);

  /**
   * Sets up the state of a mode: from a 16-byte counter block or IV, from nothing (CMAC) or from
   * a nonce of any length (EAX, GCM).
   */
  static native int stateInit(
      Object owner, int mode, ByteBuffer state, ByteBuffer record, byte[] iv);

  /**
   * Runs length bytes through a state: from one side to the other, or (inputOnly: CMAC's data,
   * the AAD of EAX and GCM) only reading the input side.
   */
  static native int stateUpdate(Object owner, int mode, boolean inputOnly, ByteBuffer state,
      ByteBuffer record, byte[] inArray, ByteBuffer inBuffer, int inOffset, byte[] outArray,
      ByteBuffer outBuffer, int outOffset, int length);

  /**
   * Ends a state: writes the tag (its length the tag's), or with verify compares it; BAD_TAG when
   * it does not match. The state is wiped either way.
   */
  static native int stateFinish(
      Object owner, int mode, boolean verify, ByteBuffer state, ByteBuffer record, byte[] tag);

  static native void stateWipe(int mode, ByteBuffer state);

  /**
   * EAX or GCM in one call: seal (the ENCRYPT modes) writes the ciphertext and the tag; open (the
   * DECRYPT modes) writes the plaintext only when the tag verifies, and BAD_TAG otherwise.
   */
  static native int aead(Object owner, int mode, ByteBuffer record, byte[] nonce, byte[] aad,
      byte[] inArray, ByteBuffer inBuffer, int inOffset, byte[] outArray, ByteBuffer outBuffer,
      int outOffset, int length, byte[] tag);

  static native int ar(boolean prime, byte[] key, byte[] in, byte[] out);

  static native int e1(byte[] key, byte[] rand, byte[] address, byte[] sres, byte[] aco);

  static native int e21(byte[] rand, byte[] address, byte[] out);

  static native int e22(byte[] rand, byte[] pin, byte[] address, byte[] out);

  static native int e3(byte[] key, byte[] rand, byte[] cof, byte[] out);

  /** Turns a result other than OK into the exception it stands for. */
  static void check(int result) {
    switch (result) {
      case OK:
        return;
      case REFUSED:
        throw new IllegalStateException("saferplus: the key-schedule record was refused");
      case OVERLAP:
        throw new IllegalArgumentException(
            "saferplus: input and output overlap without being the same bytes");
      case NO_MEMORY:
        throw new OutOfMemoryError("saferplus: could not reach a Java array");
      case BAD_TAG:
        throw new IllegalStateException("saferplus: unexpected tag mismatch");
      default:
        throw new IllegalStateException("saferplus: native argument check failed: " + result);
    }
  }
}
