// SPDX-License-Identifier: ISC
package org.saferplus;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.BufferOverflowException;
import java.nio.ByteBuffer;
import java.nio.ReadOnlyBufferException;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.function.BiFunction;
import javax.crypto.AEADBadTagException;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** CTR, CFB-128, OFB-128, CMAC, EAX and GCM through the binding. */
class ModesTest {
  private static final byte[] KEY = Hex.bytes("000102030405060708090a0b0c0d0e0f");
  private static final byte[] IV = Hex.bytes("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

  /** The stream modes, each as its encrypting and decrypting maker. */
  enum Stream {
    CTR(Ctr::new, Ctr::new),
    CFB128(Cfb128Encryptor::new, Cfb128Decryptor::new),
    OFB128(Ofb128::new, Ofb128::new);

    final BiFunction<Key, byte[], StateStream> encryptor;
    final BiFunction<Key, byte[], StateStream> decryptor;

    Stream(BiFunction<Key, byte[], StateStream> e, BiFunction<Key, byte[], StateStream> d) {
      encryptor = e;
      decryptor = d;
    }
  }

  private static Aead aead(String section, Key key) {
    return section.equals("EAX") ? new Eax(key) : new Gcm(key);
  }

  static byte[] concat(byte[] a, byte[] b) {
    byte[] out = Arrays.copyOf(a, a.length + b.length);
    System.arraycopy(b, 0, out, a.length, b.length);
    return out;
  }

  @Test
  void knownAnswers() throws IOException, AEADBadTagException {
    List<Map<String, String>> records = KnownAnswers.read("modes.txt");
    int checked = 0;
    for (Map<String, String> r : records) {
      String section = r.get("section");
      try (Key key = new Key(KnownAnswers.hex(r, "Key"))) {
        String where = section + " " + r;
        if (section.equals("CMAC")) {
          byte[] msg = KnownAnswers.hex(r, "Msg");
          byte[] tag = KnownAnswers.hex(r, "Tag");
          assertArrayEquals(tag, Cmac.mac(key, msg, 16), where);
          assertArrayEquals(Arrays.copyOf(tag, 4), Cmac.mac(key, msg, 4), where);
          assertTrue(Cmac.verify(key, msg, tag), where);
          assertTrue(Cmac.verify(key, msg, Arrays.copyOf(tag, 4), 4), where);
        } else if (section.equals("EAX") || section.equals("GCM")) {
          byte[] nonce = KnownAnswers.hex(r, "Nonce");
          byte[] aad = KnownAnswers.hex(r, "AAD");
          byte[] in = KnownAnswers.hex(r, "In");
          byte[] sealed = concat(KnownAnswers.hex(r, "Out"), KnownAnswers.hex(r, "Tag"));
          Aead mode = aead(section, key);
          assertArrayEquals(sealed, mode.seal(nonce, in, aad), where);
          assertArrayEquals(in, mode.open(nonce, sealed, aad), where);
          // A 12-byte tag is the first 12 bytes of the full one.
          Aead short12 = section.equals("EAX") ? new Eax(key, 12) : new Gcm(key, 12);
          byte[] sealed12 = Arrays.copyOf(sealed, sealed.length - 4);
          assertArrayEquals(sealed12, short12.seal(nonce, in, aad), where);
          assertArrayEquals(in, short12.open(nonce, sealed12, aad), where);
        } else {
          Stream s = Stream.valueOf(section);
          byte[] iv = KnownAnswers.hex(r, s == Stream.CTR ? "Counter" : "IV");
          byte[] in = KnownAnswers.hex(r, "In");
          byte[] out = KnownAnswers.hex(r, "Out");
          try (StateStream e = s.encryptor.apply(key, iv);
               StateStream d = s.decryptor.apply(key, iv)) {
            assertArrayEquals(out, e.update(in), where);
            assertArrayEquals(in, d.update(out), where);
          }
        }
        checked++;
      }
    }
    assertEquals(records.size(), checked);
  }

  /** Cuts of a message: pieces of random lengths, from single bytes up. */
  private static int[] cuts(Random random, int length) {
    int[] cut = new int[length + 1];
    int n = 0;
    for (int at = 0; at < length; at += 1 + random.nextInt(40)) cut[n++] = at;
    cut[n++] = length;
    return Arrays.copyOf(cut, n);
  }

  @Test
  void streamsInPiecesEqualOneCall() {
    Random random = new Random(1);
    byte[] message = new byte[1000];
    random.nextBytes(message);
    try (Key key = new Key(KEY)) {
      for (Stream s : Stream.values()) {
        byte[] whole;
        try (StateStream one = s.encryptor.apply(key, IV)) {
          whole = one.update(message);
        }
        for (int kind = 0; kind < 4; kind++) {
          int[] cut = cuts(random, message.length);
          byte[] out = new byte[message.length];
          ByteBuffer in = kind == 1 ? ByteBuffer.allocateDirect(message.length)
                                    : ByteBuffer.allocate(message.length);
          in.put(message).flip();
          ByteBuffer to = kind == 1 ? ByteBuffer.allocateDirect(message.length) : in;
          try (StateStream e = s.encryptor.apply(key, IV)) {
            for (int i = 0; i + 1 < cut.length; i++) {
              int n = cut[i + 1] - cut[i];
              if (kind == 0) {
                e.update(message, cut[i], n, out, cut[i]);
              } else if (kind == 3) {
                System.arraycopy(message, cut[i], out, cut[i], n);
                e.update(out, cut[i], n, out, cut[i]); // in place
              } else {
                ByteBuffer piece = in.duplicate();
                piece.position(cut[i]).limit(cut[i + 1]);
                ByteBuffer dest = to.duplicate();
                dest.position(cut[i]);
                e.update(piece, dest); // kind 2: a heap buffer in place
                assertEquals(cut[i + 1], piece.position());
              }
            }
          }
          if (kind == 1 || kind == 2) to.duplicate().get(out);
          assertArrayEquals(whole, out, s + " kind " + kind);
          try (StateStream d = s.decryptor.apply(key, IV)) {
            assertArrayEquals(message, d.update(whole), s + " back");
          }
        }
      }
    }
  }

  @Test
  void cmacInPiecesEqualsOneCallAndRestarts() {
    Random random = new Random(2);
    byte[] message = new byte[300];
    random.nextBytes(message);
    try (Key key = new Key(KEY); Cmac cmac = new Cmac(key)) {
      byte[] whole = Cmac.mac(key, message, 16);
      int[] cut = cuts(random, message.length);
      for (int i = 0; i + 1 < cut.length; i++) {
        int n = cut[i + 1] - cut[i];
        if (i % 2 == 0) {
          cmac.update(message, cut[i], n);
        } else {
          ByteBuffer b = ByteBuffer.allocateDirect(n);
          b.put(message, cut[i], n).flip();
          cmac.update(b);
          assertEquals(n, b.position());
        }
      }
      assertArrayEquals(whole, cmac.doFinal());
      // Each end starts the next message.
      cmac.update(message);
      assertTrue(cmac.verify(whole));
      cmac.update(message);
      byte[] wrong = whole.clone();
      wrong[15] ^= 1;
      assertFalse(cmac.verify(wrong));
      cmac.update(message);
      assertArrayEquals(whole, cmac.doFinal(16));
      assertFalse(Cmac.verify(key, Arrays.copyOf(message, 299), whole));
    }
  }

  @Test
  void cmacVerifiesTheLengthTheCallerFixes() {
    byte[] message = new byte[21];
    try (Key key = new Key(KEY); Cmac cmac = new Cmac(key)) {
      byte[] full = Cmac.mac(key, message, 16);
      byte[] prefix = Arrays.copyOf(full, 4);
      // A tag of another length than the fixed one (16 unless named) is refused, a prefix of
      // the right tag included, and the message stays open.
      cmac.update(message);
      assertThrows(IllegalArgumentException.class, () -> cmac.verify(prefix));
      assertThrows(IllegalArgumentException.class, () -> cmac.verify(full, 4));
      assertThrows(IllegalArgumentException.class, () -> cmac.verify(prefix, 8));
      assertThrows(IllegalArgumentException.class, () -> cmac.verify(prefix, 3));
      assertTrue(cmac.verify(full));
      cmac.update(message);
      assertTrue(cmac.verify(prefix, 4));
      assertThrows(IllegalArgumentException.class, () -> Cmac.verify(key, message, prefix));
      assertThrows(IllegalArgumentException.class, () -> Cmac.verify(key, message, full, 8));
      assertTrue(Cmac.verify(key, message, prefix, 4));
    }
  }

  @Test
  void aeadIncrementalInPiecesEqualsOneCall() throws AEADBadTagException {
    Random random = new Random(3);
    byte[] message = new byte[700];
    byte[] aad = new byte[90];
    random.nextBytes(message);
    random.nextBytes(aad);
    byte[] nonce = Hex.bytes("606162636465666768696a6b");
    try (Key key = new Key(KEY)) {
      for (Aead mode : new Aead[] {new Eax(key), new Gcm(key), new Gcm(key, 13)}) {
        byte[] sealed = mode.seal(nonce, message, aad);
        int length = message.length;
        byte[] tag = Arrays.copyOfRange(sealed, length, sealed.length);
        byte[] out = new byte[length];
        int[] cut = cuts(random, length);
        try (AeadEncryptor e = mode.encryptor(nonce)) {
          e.updateAad(aad, 0, 40);
          ByteBuffer rest = ByteBuffer.allocateDirect(50);
          rest.put(aad, 40, 50).flip();
          e.updateAad(rest);
          for (int i = 0; i + 1 < cut.length; i++) {
            e.update(message, cut[i], cut[i + 1] - cut[i], out, cut[i]);
          }
          assertArrayEquals(tag, e.doFinal());
          assertThrows(IllegalStateException.class, e::doFinal);
        }
        assertArrayEquals(Arrays.copyOf(sealed, length), out);
        try (AeadDecryptor d = mode.decryptor(nonce)) {
          d.updateAad(aad);
          ByteBuffer c = ByteBuffer.allocateDirect(length);
          c.put(sealed, 0, length).flip();
          d.update(c, c); // in place in a direct buffer
          d.verify(tag);
          c.flip();
          byte[] back = new byte[length];
          c.get(back);
          assertArrayEquals(message, back);
        }
        // The one-call forms on direct buffers and detached tags.
        ByteBuffer in = ByteBuffer.allocateDirect(length);
        in.put(message).flip();
        ByteBuffer ct = ByteBuffer.allocateDirect(length);
        byte[] t = new byte[mode.tagLength()];
        mode.seal(nonce, in, ct, t, aad);
        assertArrayEquals(tag, t);
        assertEquals(length, ct.position());
        ct.flip();
        mode.open(nonce, ct, ct, t, aad);
        ct.flip();
        byte[] back = new byte[length];
        ct.get(back);
        assertArrayEquals(message, back);
      }
    }
  }

  @Test
  void aBadTagThrowsAndReleasesNothing() throws AEADBadTagException {
    byte[] nonce = Hex.bytes("606162636465666768696a6b");
    byte[] aad = Hex.bytes("70717273");
    byte[] message = new byte[100];
    Arrays.fill(message, (byte) 0x5a);
    try (Key key = new Key(KEY)) {
      for (Aead mode : new Aead[] {new Eax(key), new Gcm(key)}) {
        byte[] sealed = mode.seal(nonce, message, aad);
        byte[] ct = Arrays.copyOf(sealed, 100);
        byte[] tag = Arrays.copyOfRange(sealed, 100, 116);
        // Each part changed in turn: tag, ciphertext, AAD, nonce.
        for (int part = 0; part < 4; part++) {
          byte[] t = tag.clone();
          byte[] c = ct.clone();
          byte[] a = aad.clone();
          byte[] n = nonce.clone();
          (part == 0 ? t : part == 1 ? c : part == 2 ? a : n)[0] ^= 0x01;
          // The output range reads zeros afterwards, whether the VM pinned
          // the array or copied it (as it does under -Xcheck:jni).
          byte[] out = new byte[102];
          Arrays.fill(out, (byte) 0x77);
          byte[] cleared = out.clone();
          Arrays.fill(cleared, 1, 101, (byte) 0);
          assertThrows(AEADBadTagException.class,
              () -> mode.open(n, c, 0, 100, out, 1, t, a), "part " + part);
          assertArrayEquals(cleared, out, "part " + part);
          byte[] inPlace = c.clone();
          assertThrows(
              AEADBadTagException.class, () -> mode.open(n, inPlace, 0, 100, inPlace, 0, t, a));
          assertArrayEquals(new byte[100], inPlace);
          ByteBuffer from = ByteBuffer.allocateDirect(100);
          from.put(c).flip();
          ByteBuffer to = ByteBuffer.allocateDirect(100);
          for (int i = 0; i < 100; i++) to.put(i, (byte) 0x77);
          assertThrows(AEADBadTagException.class, () -> mode.open(n, from, to, t, a));
          assertEquals(0, from.position());
          assertEquals(0, to.position());
          for (int i = 0; i < 100; i++) assertEquals(0, to.get(i));
          assertThrows(AEADBadTagException.class, () -> mode.open(n, concat(c, t), a));
          try (AeadDecryptor d = mode.decryptor(n)) {
            d.updateAad(a);
            d.update(c);
            assertThrows(AEADBadTagException.class, () -> d.verify(t));
            assertThrows(IllegalStateException.class, () -> d.update(c));
            assertTrue(d.stateIsWiped());
          }
        }
        assertArrayEquals(message, mode.open(nonce, sealed, aad));
      }
    }
  }

  @Test
  void everyBadArgumentHasItsException() {
    try (Key key = new Key(KEY)) {
      Gcm gcm = new Gcm(key);
      Eax eax = new Eax(key);
      byte[] n12 = new byte[12];
      byte[] a = new byte[4];
      byte[] b = new byte[32];
      byte[] t = new byte[16];
      Ctr ctr = new Ctr(key, IV);
      Cmac cmac = new Cmac(key);
      AeadEncryptor enc = gcm.encryptor(n12);
      enc.update(new byte[1]);
      ByteBuffer direct = ByteBuffer.allocateDirect(32);
      ByteBuffer shifted = direct.duplicate();
      shifted.position(1);
      ByteBuffer first = direct.duplicate();
      first.limit(31);
      byte[] copy = b.clone();
      bad(NullPointerException.class, () -> new Ctr(key, null));
      bad(NullPointerException.class, () -> new Ofb128(null, IV));
      bad(IllegalArgumentException.class, () -> new Cfb128Encryptor(key, new byte[15]));
      bad(IndexOutOfBoundsException.class, () -> ctr.update(b, 20, 13, b, 0));
      bad(IndexOutOfBoundsException.class, () -> ctr.update(b, -1, 1, b, 0));
      bad(IndexOutOfBoundsException.class, () -> ctr.update(b, 0, -1, b, 0));
      bad(IllegalArgumentException.class, () -> ctr.update(b, 0, 16, b, 1));
      bad(ReadOnlyBufferException.class, () -> ctr.update(direct, direct.asReadOnlyBuffer()));
      bad(BufferOverflowException.class, () -> ctr.update(direct, ByteBuffer.allocate(31)));
      bad(IllegalArgumentException.class, () -> ctr.update(first, shifted.slice()));
      bad(IllegalArgumentException.class, () -> cmac.doFinal(3));
      bad(IllegalArgumentException.class, () -> cmac.doFinal(17));
      bad(IllegalArgumentException.class, () -> cmac.verify(new byte[3]));
      bad(NullPointerException.class, () -> cmac.update((byte[]) null));
      bad(IllegalArgumentException.class, () -> new Gcm(key, 11));
      bad(IllegalArgumentException.class, () -> new Eax(key, 17));
      bad(IllegalArgumentException.class, () -> gcm.seal(new byte[0], b, a));
      bad(IllegalArgumentException.class, () -> gcm.encryptor(new byte[0]));
      bad(NullPointerException.class, () -> gcm.seal(null, b, a));
      bad(NullPointerException.class, () -> eax.seal(n12, b, null));
      bad(IllegalArgumentException.class, () -> eax.open(n12, new byte[15], a));
      bad(IllegalArgumentException.class, () -> gcm.seal(n12, b, 0, 16, b, 0, new byte[15], a));
      bad(IllegalArgumentException.class, () -> gcm.seal(n12, b, 0, 16, b, 16, b, a));
      bad(IllegalArgumentException.class, () -> gcm.seal(n12, b, 0, 16, b, 0, t, b));
      bad(IllegalArgumentException.class, () -> gcm.seal(n12, b, 0, 16, b, 8, t, a));
      bad(IndexOutOfBoundsException.class, () -> gcm.seal(n12, b, 17, 16, t, 0, t, a));
      bad(IllegalStateException.class, () -> enc.updateAad(a));
      assertArrayEquals(copy, b, "nothing written");
      ctr.close();
      cmac.close();
      enc.close();
    }
  }

  private static void bad(Class<? extends Throwable> type, Executable call) {
    assertThrows(type, call);
  }

  @Test
  void closeWipesTheStateAndRefusesLaterUse() {
    Key key = new Key(KEY);
    Ctr ctr = new Ctr(key, IV);
    ctr.update(new byte[5]);
    Cmac cmac = new Cmac(key);
    cmac.update(new byte[20]);
    AeadEncryptor enc = new Gcm(key).encryptor(new byte[12]);
    enc.update(new byte[20]);
    ModeState[] states = {ctr, cmac, enc};
    for (ModeState s : states) {
      assertFalse(s.stateIsWiped(), s.what());
      s.close();
      assertTrue(s.stateIsWiped(), s.what());
      s.close();
    }
    assertThrows(IllegalStateException.class, () -> ctr.update(new byte[1]));
    assertThrows(IllegalStateException.class, () -> cmac.doFinal());
    assertThrows(IllegalStateException.class, () -> enc.doFinal());
    // A closed key refuses the modes made from it, and new ones.
    Ofb128 ofb = new Ofb128(key, IV);
    Gcm gcm = new Gcm(key);
    key.close();
    assertThrows(IllegalStateException.class, () -> ofb.update(new byte[1]));
    assertThrows(
        IllegalStateException.class, () -> gcm.seal(new byte[12], new byte[1], new byte[0]));
    assertThrows(IllegalStateException.class, () -> new Cmac(key));
    assertThrows(IllegalStateException.class, () -> gcm.encryptor(new byte[12]));
    ofb.close();
  }

  /** The glue places the GCM state on a 16-byte boundary wherever the buffer starts. */
  @Test
  void theGlueAlignsTheStateInsideAnyBuffer() {
    byte[] nonce = new byte[12];
    try (Key key = new Key(KEY)) {
      byte[] want = new Gcm(key).seal(nonce, new byte[0]);
      ByteBuffer record = key.acquire();
      try {
        ByteBuffer big =
            ByteBuffer.allocateDirect(Native.GCM_STATE_SIZE + Native.STATE_ALIGNMENT - 1 + 16);
        for (int shift = 0; shift < 16; shift++) {
          big.clear().position(shift);
          ByteBuffer st = big.slice();
          st.limit(Native.GCM_STATE_SIZE + Native.STATE_ALIGNMENT - 1);
          st = st.slice();
          assertEquals(Native.OK, Native.stateInit(null, Native.GCM_ENCRYPT, st, record, nonce));
          byte[] tag = new byte[16];
          assertEquals(
              Native.OK, Native.stateFinish(null, Native.GCM_ENCRYPT, false, st, record, tag));
          assertArrayEquals(want, tag, "shift " + shift);
        }
        // One byte short of room for the state at its boundary is refused.
        ByteBuffer small = ByteBuffer.allocateDirect(Native.GCM_STATE_SIZE + 14);
        assertEquals(
            Native.BAD_ARGUMENT, Native.stateInit(null, Native.GCM_ENCRYPT, small, record, nonce));
        assertEquals(Native.BAD_ARGUMENT,
            Native.stateInit(null, Native.GCM_ENCRYPT, ByteBuffer.allocate(500), record, nonce));
        assertEquals(Native.BAD_ARGUMENT, Native.stateInit(null, 99, big, record, nonce));
      } finally {
        key.release();
      }
    }
  }

  /** Past the Java checks, the glue refuses what they would have refused. */
  @Test
  void theGlueChecksTheModesArgumentsAgain() {
    try (Key key = new Key(KEY)) {
      ByteBuffer record = key.acquire();
      try {
        int bad = Native.BAD_ARGUMENT;
        int ctr = Native.CTR;
        int gcm = Native.GCM_ENCRYPT;
        ByteBuffer st = ByteBuffer.allocateDirect(Native.GCM_STATE_SIZE + 15);
        byte[] a = new byte[32];
        ByteBuffer d = ByteBuffer.allocateDirect(32);
        assertEquals(bad, Native.stateInit(null, ctr, st, record, new byte[15]), "short counter");
        assertEquals(bad, Native.stateInit(null, ctr, st, null, IV), "no record");
        assertEquals(bad, Native.stateInit(null, gcm, st, record, new byte[0]), "empty GCM nonce");
        assertEquals(bad, Native.stateInit(null, gcm, st, record, null), "no nonce");
        assertEquals(Native.OK, Native.stateInit(null, ctr, st, record, IV));
        assertEquals(bad,
            Native.stateUpdate(null, ctr, false, st, record, a, null, 1, a, null, 1, 32),
            "past the array");
        assertEquals(bad,
            Native.stateUpdate(null, ctr, false, st, record, a, null, 0, a, null, 8, 16),
            "partial overlap");
        assertEquals(bad,
            Native.stateUpdate(null, ctr, false, st, record, null, d, 8, null, d, 8, 32),
            "past the buffer");
        assertEquals(bad,
            Native.stateUpdate(null, ctr, false, st, record, a, null, 0, a, null, 0, -1),
            "negative length");
        assertEquals(bad,
            Native.stateUpdate(null, ctr, true, st, record, a, null, 0, null, null, 0, 1),
            "AAD for CTR");
        assertEquals(bad,
            Native.stateUpdate(null, Native.CMAC, false, st, record, a, null, 0, a, null, 0, 1),
            "output for CMAC");
        assertEquals(
            bad, Native.stateFinish(null, ctr, false, st, record, new byte[16]), "CTR tag");
        assertEquals(Native.OK, Native.stateInit(null, gcm, st, record, new byte[12]));
        assertEquals(
            bad, Native.stateFinish(null, gcm, false, st, record, new byte[11]), "short tag");
        assertEquals(
            bad, Native.stateFinish(null, gcm, false, st, record, new byte[17]), "long tag");
        assertEquals(
            bad, Native.aead(null, gcm, record, null, a, a, null, 0, a, null, 0, 1, a), "no nonce");
        assertEquals(bad,
            Native.aead(null, gcm, record, IV, a, a, null, 20, a, null, 20, 16, new byte[16]),
            "past the array");
        assertEquals(bad,
            Native.aead(null, Native.CTR, record, IV, a, a, null, 0, a, null, 0, 1, a),
            "not an AEAD");
        assertEquals(Native.OVERLAP,
            Native.aead(null, gcm, record, IV, a, null, d, 0, null, d, 8, 16, new byte[16]),
            "buffers that overlap");
      } finally {
        key.release();
      }
    }
  }

  /**
   * Calls longer than the glue's 64 KiB pinning pieces give what direct buffers (never cut) and
   * the one-call forms give.
   */
  @Test
  void longCallsCrossTheGluesPieces() throws AEADBadTagException {
    byte[] message = new byte[150001];
    new Random(4).nextBytes(message);
    ByteBuffer direct = ByteBuffer.allocateDirect(message.length);
    direct.put(message).flip();
    byte[] nonce = new byte[12];
    try (Key key = new Key(KEY)) {
      for (Stream s : Stream.values()) {
        try (StateStream a = s.encryptor.apply(key, IV);
             StateStream b = s.encryptor.apply(key, IV)) {
          ByteBuffer out = ByteBuffer.allocateDirect(message.length);
          b.update(direct.duplicate(), out);
          byte[] want = new byte[message.length];
          out.flip();
          out.get(want);
          assertArrayEquals(want, a.update(message), s.toString());
        }
      }
      try (Cmac cmac = new Cmac(key)) {
        cmac.update(direct.duplicate());
        assertArrayEquals(cmac.doFinal(), Cmac.mac(key, message, 16));
      }
      Gcm gcm = new Gcm(key);
      byte[] sealed = gcm.seal(nonce, message, message);
      try (AeadEncryptor e = gcm.encryptor(nonce)) {
        e.updateAad(message);
        byte[] c = e.update(message);
        assertArrayEquals(sealed, concat(c, e.doFinal()));
      }
      assertArrayEquals(message, gcm.open(nonce, sealed, message));
    }
  }
}
