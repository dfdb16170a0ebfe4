// SPDX-License-Identifier: ISC
package org.saferplus;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.BufferOverflowException;
import java.nio.ByteBuffer;
import java.nio.ReadOnlyBufferException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.function.Executable;

/**
 * Every bad argument gives its exception before the native call: nothing written to any output,
 * no register moved, the VM never reached with a bad length.
 */
class ArgumentTest {
  private final Key key = new Key(new byte[16]);
  private final byte[] iv = new byte[16];
  private final CbcEncryptor cbc = new CbcEncryptor(key, iv);
  private final Ofb ofb = new Ofb(key, iv);
  private final byte[] in = new byte[32];
  private final byte[] out = new byte[32];
  private final ByteBuffer direct = ByteBuffer.allocateDirect(64);
  private final List<DynamicTest> cases = new ArrayList<>();

  @AfterEach
  void close() {
    key.close();
  }

  private void expect(String name, Class<? extends Throwable> type, Executable call) {
    cases.add(DynamicTest.dynamicTest(name + " -> " + type.getSimpleName(), () -> {
      Arrays.fill(out, (byte) 0x5a);
      assertThrows(type, call);
      byte[] untouched = new byte[32];
      Arrays.fill(untouched, (byte) 0x5a);
      assertArrayEquals(untouched, out, "output written");
      assertArrayEquals(new byte[16], cbc.iv(), "register moved");
      assertArrayEquals(new byte[16], ofb.iv(), "register moved");
    }));
  }

  @TestFactory
  Stream<DynamicTest> everyBadArgument() {
    Class<NullPointerException> npe = NullPointerException.class;
    Class<IllegalArgumentException> iae = IllegalArgumentException.class;
    Class<IndexOutOfBoundsException> ioobe = IndexOutOfBoundsException.class;
    Class<IllegalStateException> ise = IllegalStateException.class;

    // Keys and records.
    expect("key null", npe, () -> new Key(null));
    for (int n : new int[] {0, 1, 15, 17, 20, 23, 25, 31, 33, 64}) {
      expect("key of " + n + " bytes", iae, () -> new Key(new byte[n]));
    }
    expect("record null", npe, () -> Key.fromRecord(null));
    expect("record of 528 bytes", iae, () -> Key.fromRecord(new byte[528]));
    expect("record of 530 bytes", iae, () -> Key.fromRecord(new byte[530]));
    for (int length : new int[] {0, 15, 17, 33, 255}) {
      byte[] record = new byte[529];
      record[528] = (byte) length;
      expect("record with key length " + length, iae, () -> Key.fromRecord(record));
    }

    // One block.
    expect("block null", npe, () -> key.encrypt(null));
    expect("block of 15 bytes", iae, () -> key.decrypt(new byte[15]));
    expect("block of 17 bytes", iae, () -> key.encrypt(new byte[17]));
    expect("block in null", npe, () -> key.encrypt(null, 0, out, 0));
    expect("block out null", npe, () -> key.encrypt(in, 0, null, 0));
    expect("block in offset -1", ioobe, () -> key.encrypt(in, -1, out, 0));
    expect("block in offset 17 of 32", ioobe, () -> key.encrypt(in, 17, out, 0));
    expect("block out offset 17 of 32", ioobe, () -> key.decrypt(in, 0, out, 17));
    expect("block out offset MIN_VALUE", ioobe, () -> key.decrypt(in, 0, out, Integer.MIN_VALUE));
    expect("block partial overlap", iae, () -> key.encrypt(out, 0, out, 1));

    // Stream construction.
    expect("stream key null", npe, () -> new CfbEncryptor(null, iv));
    expect("stream iv null", npe, () -> new CfbDecryptor(key, null));
    expect("stream iv of 15 bytes", iae, () -> new CbcDecryptor(key, new byte[15]));
    expect("stream iv of 17 bytes", iae, () -> new Ofb(key, new byte[17]));

    // Stream calls on arrays.
    expect("update in null", npe, () -> ofb.update(null, 0, 1, out, 0));
    expect("update out null", npe, () -> ofb.update(in, 0, 1, null, 0));
    expect("update in null, whole", npe, () -> ofb.update((byte[]) null));
    expect("update negative length", ioobe, () -> ofb.update(in, 0, -1, out, 0));
    expect("update negative offset", ioobe, () -> ofb.update(in, -1, 1, out, 0));
    expect("update past the input", ioobe, () -> ofb.update(in, 1, 32, out, 0));
    expect("update past the output", ioobe, () -> ofb.update(in, 0, 32, out, 1));
    expect("update offset+length overflows", ioobe,
        () -> ofb.update(in, Integer.MAX_VALUE, 2, out, 0));
    expect("update partial overlap", iae, () -> ofb.update(out, 0, 16, out, 8));
    expect("cbc update of 15 bytes", iae, () -> cbc.update(in, 0, 15, out, 0));
    expect("cbc update of 17 bytes", iae, () -> cbc.update(in, 0, 17, out, 0));

    // Stream calls on buffers.
    ByteBuffer heapOut = ByteBuffer.wrap(out);
    expect("buffer in null", npe, () -> ofb.update(null, heapOut));
    expect("buffer out null", npe, () -> ofb.update(direct, null));
    expect("buffer out read-only", ReadOnlyBufferException.class,
        () -> ofb.update(ByteBuffer.wrap(in), ByteBuffer.wrap(out).asReadOnlyBuffer()));
    expect("buffer out too short", BufferOverflowException.class,
        () -> ofb.update(ByteBuffer.wrap(in), ByteBuffer.wrap(out, 0, 31)));
    expect("cbc buffer of 15 bytes", iae, () -> cbc.update(ByteBuffer.wrap(in, 0, 15), heapOut));
    expect("heap buffers partially overlapping", iae,
        () -> ofb.update(ByteBuffer.wrap(out, 0, 16), ByteBuffer.wrap(out, 4, 16)));
    expect("direct buffers partially overlapping", iae, () -> {
      ByteBuffer a = direct.duplicate();
      a.limit(32);
      ByteBuffer b = direct.duplicate();
      b.position(16);
      ofb.update(a, b);
    });

    // Bluetooth.
    byte[] b16 = new byte[16];
    byte[] b6 = new byte[6];
    expect("ar key null", npe, () -> Bluetooth.ar(null, b16));
    expect("ar in of 15 bytes", iae, () -> Bluetooth.ar(b16, new byte[15]));
    expect("ar' key of 17 bytes", iae, () -> Bluetooth.arPrime(new byte[17], b16));
    expect("e1 address of 7 bytes", iae, () -> Bluetooth.e1(b16, b16, new byte[7]));
    expect("e1 rand null", npe, () -> Bluetooth.e1(b16, null, b6));
    expect("e21 address of 5 bytes", iae, () -> Bluetooth.e21(b16, new byte[5]));
    expect("e22 pin null", npe, () -> Bluetooth.e22(b16, null, b6));
    expect("e22 pin of 0 bytes", iae, () -> Bluetooth.e22(b16, new byte[0], b6));
    expect("e22 pin of 17 bytes", iae, () -> Bluetooth.e22(b16, new byte[17], b6));
    expect("e3 cof of 11 bytes", iae, () -> Bluetooth.e3(b16, b16, new byte[11]));

    // A closed key.
    expect("update after close", ise, () -> {
      key.close();
      ofb.update(in, 0, 16, out, 0);
    });
    return cases.stream();
  }
}
