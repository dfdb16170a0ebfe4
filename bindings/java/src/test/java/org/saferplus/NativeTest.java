// SPDX-License-Identifier: ISC
package org.saferplus;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.ByteBuffer;
import java.util.Arrays;
import org.junit.jupiter.api.Test;

/**
 * The glue on its own, past the Java checks: a refused record comes back as an exception with
 * nothing written, and arguments the Java side would have refused are refused again instead of
 * reaching memory outside an array or a buffer.
 */
class NativeTest {
  private static ByteBuffer record(int keyLength) {
    ByteBuffer r = ByteBuffer.allocateDirect(Key.RECORD_SIZE);
    r.put(528, (byte) keyLength);
    return r;
  }

  @Test
  void aRefusedRecordIsAnExceptionWithNothingWritten() {
    ByteBuffer bad = record(20);
    byte[] iv = new byte[16];
    byte[] data = new byte[32];
    Arrays.fill(data, (byte) 7);
    for (int op = Native.ECB_ENCRYPT; op <= Native.OFB; op++) {
      int result = Native.run(null, op, bad, iv, data, null, 0, data, null, 0, 32);
      assertEquals(Native.REFUSED, result, "op " + op);
      assertThrows(IllegalStateException.class, () -> Native.check(result));
    }
    byte[] sevens = new byte[32];
    Arrays.fill(sevens, (byte) 7);
    assertArrayEquals(sevens, data);
    assertArrayEquals(new byte[16], iv);
  }

  @Test
  void theGlueChecksLengthsAgain() {
    ByteBuffer good = record(16);
    byte[] iv = new byte[16];
    byte[] a = new byte[32];
    ByteBuffer d = ByteBuffer.allocateDirect(32);
    int bad = Native.BAD_ARGUMENT;
    int ofb = Native.OFB;
    assertEquals(
        bad, Native.run(null, ofb, good, iv, a, null, 1, a, null, 1, 32), "past the array");
    assertEquals(
        bad, Native.run(null, ofb, good, iv, a, null, -1, a, null, -1, 4), "negative offset");
    assertEquals(
        bad, Native.run(null, ofb, good, iv, a, null, 0, a, null, 0, -1), "negative length");
    assertEquals(
        bad, Native.run(null, ofb, good, iv, null, d, 8, null, d, 8, 32), "past the buffer");
    assertEquals(bad, Native.run(null, ofb, good, iv, null, null, 0, a, null, 0, 1), "no input");
    assertEquals(bad, Native.run(null, ofb, good, null, a, null, 0, a, null, 0, 1), "no register");
    assertEquals(
        bad, Native.run(null, ofb, good, new byte[15], a, null, 0, a, null, 0, 1), "short iv");
    assertEquals(bad, Native.run(null, ofb, null, iv, a, null, 0, a, null, 0, 1), "no record");
    assertEquals(bad,
        Native.run(null, ofb, ByteBuffer.allocateDirect(528), iv, a, null, 0, a, null, 0, 1),
        "short record");
    assertEquals(bad,
        Native.run(null, ofb, ByteBuffer.allocate(529), iv, a, null, 0, a, null, 0, 1),
        "heap record");
    assertEquals(bad, Native.run(null, Native.CBC_ENCRYPT, good, iv, a, null, 0, a, null, 0, 15),
        "part of a block");
    assertEquals(
        bad, Native.run(null, 99, good, iv, a, null, 0, a, null, 0, 16), "unknown operation");
    assertEquals(
        bad, Native.run(null, ofb, good, iv, a, null, 0, a, null, 4, 8), "partial overlap");
    assertEquals(bad, Native.init(null, new byte[17], good), "key length");
    assertEquals(bad, Native.e22(new byte[16], new byte[17], new byte[6], new byte[16]), "pin");
    assertEquals(bad, Native.ar(false, new byte[16], new byte[15], new byte[16]), "ar input");
    assertArrayEquals(new byte[32], a);
    assertArrayEquals(new byte[16], iv);
  }
}
