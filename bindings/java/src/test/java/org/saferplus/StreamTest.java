// SPDX-License-Identifier: ISC
package org.saferplus;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.Map;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

class StreamTest {
  /** Each mode as a pair of stream makers, with the unit its lengths come in. */
  enum Mode {
    CBC(16) {
      ModeStream encryptor(Key k, byte[] iv) {
        return new CbcEncryptor(k, iv);
      }

      ModeStream decryptor(Key k, byte[] iv) {
        return new CbcDecryptor(k, iv);
      }
    },
    CFB(1) {
      ModeStream encryptor(Key k, byte[] iv) {
        return new CfbEncryptor(k, iv);
      }

      ModeStream decryptor(Key k, byte[] iv) {
        return new CfbDecryptor(k, iv);
      }
    },
    OFB(1) {
      ModeStream encryptor(Key k, byte[] iv) {
        return new Ofb(k, iv);
      }

      ModeStream decryptor(Key k, byte[] iv) {
        return new Ofb(k, iv);
      }
    };

    final int unit;

    Mode(int unit) { this.unit = unit; }

    abstract ModeStream encryptor(Key k, byte[] iv);

    abstract ModeStream decryptor(Key k, byte[] iv);

    String file() { return name().toLowerCase() + ".txt"; }
  }

  private static byte[] random(Random rng, int n) {
    byte[] b = new byte[n];
    rng.nextBytes(b);
    return b;
  }

  @ParameterizedTest
  @EnumSource(Mode.class)
  void knownAnswersAndFinalRegister(Mode mode) throws Exception {
    for (Map<String, String> r : KnownAnswers.read(mode.file())) {
      byte[] iv = KnownAnswers.hex(r, "IV");
      byte[] p = KnownAnswers.hex(r, "In");
      byte[] c = KnownAnswers.hex(r, "Out");
      try (Key key = new Key(KnownAnswers.hex(r, "Key"))) {
        ModeStream enc = mode.encryptor(key, iv);
        assertArrayEquals(c, enc.update(p));
        byte[] ivOut = r.containsKey("IVOut") ? KnownAnswers.hex(r, "IVOut")
                                              : Arrays.copyOfRange(c, c.length - 16, c.length);
        assertArrayEquals(ivOut, enc.iv());
        assertArrayEquals(p, mode.decryptor(key, iv).update(c));
      }
    }
  }

  @ParameterizedTest
  @EnumSource(Mode.class)
  void roundTripsWithEveryKeyLength(Mode mode) {
    Random rng = new Random(1);
    for (int keyLength : new int[] {16, 24, 32}) {
      try (Key key = new Key(random(rng, keyLength))) {
        for (int blocks : new int[] {0, 1, 2, 7, 64, 301}) {
          int n = blocks * 16 + (mode.unit == 1 ? blocks % 5 : 0);
          byte[] iv = random(rng, 16);
          byte[] p = random(rng, n);
          byte[] c = mode.encryptor(key, iv).update(p);
          if (n >= 16) assertEquals(false, Arrays.equals(p, c));
          assertArrayEquals(p, mode.decryptor(key, iv).update(c), mode + " " + n);
        }
      }
    }
  }

  /** Calls longer than the piece the glue pins at a time, arrays and direct buffers alike. */
  @ParameterizedTest
  @EnumSource(Mode.class)
  void longCallsEqualShortOnes(Mode mode) {
    Random rng = new Random(4);
    try (Key key = new Key(random(rng, 24))) {
      byte[] iv = random(rng, 16);
      byte[] p = random(rng, 3 * 65536 + 48 + (mode.unit == 1 ? 5 : 0));
      ModeStream shortCalls = mode.encryptor(key, iv);
      byte[] expected = new byte[p.length];
      for (int at = 0; at < p.length; at += 4096) {
        shortCalls.update(p, at, Math.min(4096, p.length - at), expected, at);
      }

      byte[] inPlace = p.clone();
      ModeStream array = mode.encryptor(key, iv);
      array.update(inPlace, 0, inPlace.length, inPlace, 0);
      assertArrayEquals(expected, inPlace);
      assertArrayEquals(shortCalls.iv(), array.iv());

      ByteBuffer direct = ByteBuffer.allocateDirect(p.length);
      direct.put(p).flip();
      ModeStream buffer = mode.encryptor(key, iv);
      buffer.update(direct, direct);
      byte[] got = new byte[p.length];
      direct.flip();
      direct.get(got);
      assertArrayEquals(expected, got);
      assertArrayEquals(p, mode.decryptor(key, iv).update(got));
    }
  }

  /** Pieces of every size, through arrays, direct and heap buffers, in place or not. */
  @ParameterizedTest
  @EnumSource(Mode.class)
  void piecesEqualOneCall(Mode mode) {
    Random rng = new Random(2);
    try (Key key = new Key(random(rng, 16))) {
      byte[] iv = random(rng, 16);
      byte[] p = random(rng, 1600);
      ModeStream whole = mode.encryptor(key, iv);
      byte[] expected = whole.update(p);

      ModeStream pieces = mode.encryptor(key, iv);
      byte[] got = new byte[p.length];
      ByteBuffer direct = ByteBuffer.allocateDirect(p.length);
      int at = 0;
      for (int piece = 0; at < p.length; piece++) {
        int n = Math.min(p.length - at, mode.unit * rng.nextInt(40 / mode.unit + 3));
        switch (piece % 5) {
          case 0: // array to array
            pieces.update(p, at, n, got, at);
            break;
          case 1: // in place in an array
            System.arraycopy(p, at, got, at, n);
            pieces.update(got, at, n, got, at);
            break;
          case 2: // direct buffer in place
            direct.clear();
            direct.put(p, at, n).flip();
            pieces.update(direct, direct);
            assertEquals(n, direct.position());
            direct.flip();
            direct.get(got, at, n);
            break;
          case 3: // read-only heap buffer to a direct one
          {
            ByteBuffer in = ByteBuffer.wrap(p, at, n).asReadOnlyBuffer();
            ByteBuffer out = ByteBuffer.allocateDirect(n + 3);
            out.position(3);
            pieces.update(in, out);
            assertEquals(0, in.remaining());
            out.position(3);
            out.get(got, at, n);
            break;
          }
          default: // direct buffer to a heap buffer over a slice of got
          {
            ByteBuffer in = ByteBuffer.allocateDirect(n);
            in.put(p, at, n).flip();
            ByteBuffer out = ByteBuffer.wrap(got, at, n).slice();
            pieces.update(in, out);
            assertEquals(n, out.position());
            break;
          }
        }
        at += n;
      }
      assertArrayEquals(expected, got);
      assertArrayEquals(whole.iv(), pieces.iv());
    }
  }
}
