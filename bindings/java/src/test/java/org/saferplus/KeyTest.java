// SPDX-License-Identifier: ISC
package org.saferplus;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.Map;
import org.junit.jupiter.api.Test;

class KeyTest {
  @Test
  void knownAnswersEveryWay() throws Exception {
    for (Map<String, String> r : KnownAnswers.read("ecb.txt")) {
      byte[] k = KnownAnswers.hex(r, "Key");
      byte[] p = KnownAnswers.hex(r, "In");
      byte[] c = KnownAnswers.hex(r, "Out");
      try (Key key = new Key(k)) {
        assertEquals(k.length, key.keyLength());
        assertArrayEquals(c, key.encrypt(p), r.toString());
        assertArrayEquals(p, key.decrypt(c), r.toString());

        // At offsets, and in place.
        byte[] buf = new byte[40];
        System.arraycopy(p, 0, buf, 3, 16);
        key.encrypt(buf, 3, buf, 21);
        assertArrayEquals(c, java.util.Arrays.copyOfRange(buf, 21, 37));
        key.encrypt(buf, 3, buf, 3);
        assertArrayEquals(c, java.util.Arrays.copyOfRange(buf, 3, 19));
        key.decrypt(buf, 3, buf, 3);
        assertArrayEquals(p, java.util.Arrays.copyOfRange(buf, 3, 19));
      }
    }
  }

  @Test
  void recordRoundTripsAsBytes() throws Exception {
    Map<String, String> r = KnownAnswers.read("ecb.txt").get(1); // a 24-byte key
    byte[] stored;
    try (Key key = new Key(KnownAnswers.hex(r, "Key"))) {
      stored = key.record();
    }
    assertEquals(Key.RECORD_SIZE, stored.length);
    assertEquals(24, stored[528]);
    try (Key again = Key.fromRecord(stored)) {
      assertEquals(24, again.keyLength());
      assertArrayEquals(KnownAnswers.hex(r, "Out"), again.encrypt(KnownAnswers.hex(r, "In")));
      assertArrayEquals(stored, again.record());
    }
  }

  @Test
  void closeWipesTheRecordAndRefusesEveryUse() throws Exception {
    Key key = new Key(new byte[32]);
    byte[] iv = new byte[16];
    Ofb stream = new Ofb(key, iv);
    assertFalse(key.recordIsWiped());
    key.close();
    assertTrue(key.isClosed());
    assertTrue(key.recordIsWiped());
    key.close(); // twice is fine

    byte[] data = {1, 2, 3};
    assertThrows(IllegalStateException.class, () -> key.encrypt(new byte[16]));
    assertThrows(IllegalStateException.class, () -> key.decrypt(new byte[16], 0, new byte[16], 0));
    assertThrows(IllegalStateException.class, key::record);
    assertThrows(IllegalStateException.class, key::keyLength);
    assertThrows(IllegalStateException.class, () -> new CbcEncryptor(key, iv));
    assertThrows(IllegalStateException.class, () -> stream.update(data, 0, 3, data, 0));
    // Nothing was written in place, and the register did not move.
    assertArrayEquals(new byte[] {1, 2, 3}, data);
    assertArrayEquals(iv, stream.iv());
  }

  /**
   * A key and mode objects dropped without close() are wiped once the collector finds them
   * unreachable. The test keeps only their buffers.
   */
  @Test
  void whatIsDroppedUnclosedIsWipedAfterCollection() throws InterruptedException {
    ByteBuffer[] buffers = dropUnclosed();
    for (ByteBuffer b : buffers) assertFalse(Wiper.isWiped(b));
    long deadline = System.nanoTime() + 60_000_000_000L; // a stalled collector, not a speed goal
    for (int i = 0;; i++) {
      boolean all = true;
      for (ByteBuffer b : buffers) all &= Wiper.isWiped(b);
      if (all) break;
      assertTrue(System.nanoTime() < deadline, "still not wiped after " + i + " collections");
      System.gc();
      Thread.sleep(10);
    }
  }

  /** In a method of its own, so that no local of the test's frame keeps the objects alive. */
  private static ByteBuffer[] dropUnclosed() {
    Key key = new Key(new byte[16]);
    Ctr ctr = new Ctr(key, new byte[16]);
    ctr.update(new byte[5]); // keystream left in the state
    AeadEncryptor sealing = new Gcm(key).encryptor(new byte[12]);
    sealing.updateAad(new byte[3]);
    return new ByteBuffer[] {key.recordBuffer(), ctr.stateBuffer(), sealing.stateBuffer()};
  }
}
