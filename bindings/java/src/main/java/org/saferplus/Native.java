package org.saferplus;

import java.nio.ByteBuffer;

/**
 * The native methods, in libsaferplus_jni, and the loading of the libraries.
 *
 * <p>Every caller has checked its arguments: these methods are never given a null, a range
 * outside an array or buffer, or a record that is not a direct buffer of {@link
 * Key#RECORD_SIZE} bytes. The glue checks the lengths once more and answers {@link
 * #BAD_ARGUMENT} rather than touch memory outside them.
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

  static final int ECB_ENCRYPT = 0;
  static final int ECB_DECRYPT = 1;
  static final int CBC_ENCRYPT = 2;
  static final int CBC_DECRYPT = 3;
  static final int CFB_ENCRYPT = 4;
  static final int CFB_DECRYPT = 5;
  static final int OFB = 6;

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

  static native int init(byte[] key, ByteBuffer record);

  static native void wipe(ByteBuffer record);

  static native int run(int op, ByteBuffer record, byte[] iv, byte[] inArray, ByteBuffer inBuffer,
      int inOffset, byte[] outArray, ByteBuffer outBuffer, int outOffset, int length);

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
      default:
        throw new IllegalStateException("saferplus: native argument check failed: " + result);
    }
  }
}
