// SPDX-License-Identifier: ISC
package org.saferplus;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.Arrays;
import java.util.Map;
import org.junit.jupiter.api.Test;

class BluetoothTest {
  @Test
  void sampleData() throws Exception {
    int checked = 0;
    for (Map<String, String> r : KnownAnswers.read("bluetooth.txt")) {
      String f = r.get("section");
      byte[] want = r.containsKey("Out") ? KnownAnswers.hex(r, "Out") : null;
      switch (f) {
        case "Ar":
          assertArrayEquals(
              want, Bluetooth.ar(KnownAnswers.hex(r, "Key"), KnownAnswers.hex(r, "In")));
          break;
        case "E1": {
          Bluetooth.Authentication a = Bluetooth.e1(KnownAnswers.hex(r, "Key"),
              KnownAnswers.hex(r, "Rand"), KnownAnswers.hex(r, "Address"));
          assertArrayEquals(KnownAnswers.hex(r, "Sres"), a.sres(), r.toString());
          assertArrayEquals(KnownAnswers.hex(r, "Aco"), a.aco(), r.toString());
          break;
        }
        case "E21":
          assertArrayEquals(
              want, Bluetooth.e21(KnownAnswers.hex(r, "Rand"), KnownAnswers.hex(r, "Address")));
          break;
        case "E22":
          assertArrayEquals(want,
              Bluetooth.e22(KnownAnswers.hex(r, "Rand"), KnownAnswers.hex(r, "Pin"),
                  KnownAnswers.hex(r, "Address")),
              r.toString());
          break;
        case "E3":
          assertArrayEquals(want,
              Bluetooth.e3(KnownAnswers.hex(r, "Key"), KnownAnswers.hex(r, "Rand"),
                  KnownAnswers.hex(r, "Cof")));
          break;
        default:
          throw new AssertionError("unknown section " + f);
      }
      checked++;
    }
    assertEquals(true, checked >= 8, "records checked: " + checked);
  }

  /** Ar is the cipher with a 16-byte key, each value byte-reversed; Ar' is not the same. */
  @Test
  void arIsTheCipherInBluetoothOrder() {
    byte[] k = Hex.bytes("159dd9f43fc3d328efba0cd8a861fa57");
    byte[] x = Hex.bytes("bc3f30689647c8d7c5a03ca80a91eceb");
    try (Key key = new Key(Hex.reversed(k))) {
      assertArrayEquals(Hex.reversed(key.encrypt(Hex.reversed(x))), Bluetooth.ar(k, x));
    }
    byte[] prime = Bluetooth.arPrime(k, x);
    assertFalse(Arrays.equals(prime, Bluetooth.ar(k, x)));
    assertArrayEquals(prime, Bluetooth.arPrime(k, x));
    // The inputs are only read.
    assertEquals("159dd9f43fc3d328efba0cd8a861fa57", Hex.string(k));
  }
}
