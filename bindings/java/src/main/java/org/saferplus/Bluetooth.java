// SPDX-License-Identifier: ISC
package org.saferplus;

/**
 * The Bluetooth BR/EDR security functions built on SAFER+: Ar, Ar', E1, E21, E22 and E3.
 *
 * <p>Every value is a byte string in the order in which the Bluetooth Core sample data lists it,
 * the first listed byte at index 0: the opposite of {@link Key}'s order. Inputs
 * are only read; each answer is a new array.
 */
public final class Bluetooth {
  private Bluetooth() {}

  /** E1's answer: the 4-byte SRES and the 12-byte ACO. */
  public static final class Authentication {
    private final byte[] sres;
    private final byte[] aco;

    Authentication(byte[] sres, byte[] aco) {
      this.sres = sres;
      this.aco = aco;
    }

    /** The signed response, 4 bytes (a copy). */
    public byte[] sres() { return sres.clone(); }

    /** The authenticated ciphering offset, 12 bytes (a copy). */
    public byte[] aco() { return aco.clone(); }
  }

  /** Ar: SAFER+ with a 16-byte key on a 16-byte input. */
  public static byte[] ar(byte[] key, byte[] in) { return ar(false, key, in); }

  /** Ar': Ar with the input fed in again before the third round. */
  public static byte[] arPrime(byte[] key, byte[] in) { return ar(true, key, in); }

  private static byte[] ar(boolean prime, byte[] key, byte[] in) {
    Checks.exactly(key, 16, "key");
    Checks.exactly(in, 16, "in");
    byte[] out = new byte[16];
    Native.check(Native.ar(prime, key, in, out));
    return out;
  }

  /** E1, authentication: from the 16-byte link key, the 16-byte RAND and the 6-byte BD_ADDR. */
  public static Authentication e1(byte[] key, byte[] rand, byte[] address) {
    Checks.exactly(key, 16, "key");
    Checks.exactly(rand, 16, "rand");
    Checks.exactly(address, 6, "address");
    byte[] sres = new byte[4];
    byte[] aco = new byte[12];
    Native.check(Native.e1(key, rand, address, sres, aco));
    return new Authentication(sres, aco);
  }

  /** E21, a unit or combination key: from the 16-byte RAND and the 6-byte BD_ADDR. */
  public static byte[] e21(byte[] rand, byte[] address) {
    Checks.exactly(rand, 16, "rand");
    Checks.exactly(address, 6, "address");
    byte[] out = new byte[16];
    Native.check(Native.e21(rand, address, out));
    return out;
  }

  /**
   * E22, the initialisation key: from the 16-byte RAND, a PIN of 1 to 16 bytes and the 6-byte
   * BD_ADDR.
   *
   * @throws IllegalArgumentException for a PIN shorter than 1 or longer than 16 bytes
   */
  public static byte[] e22(byte[] rand, byte[] pin, byte[] address) {
    Checks.exactly(rand, 16, "rand");
    if (pin == null) throw new NullPointerException("pin is null");
    if (pin.length < 1 || pin.length > 16) {
      throw new IllegalArgumentException("pin must be 1 to 16 bytes, not " + pin.length);
    }
    Checks.exactly(address, 6, "address");
    byte[] out = new byte[16];
    Native.check(Native.e22(rand, pin, address, out));
    return out;
  }

  /** E3, the encryption key Kc: from the 16-byte link key, the 16-byte EN_RAND and the COF. */
  public static byte[] e3(byte[] key, byte[] rand, byte[] cof) {
    Checks.exactly(key, 16, "key");
    Checks.exactly(rand, 16, "rand");
    Checks.exactly(cof, 12, "cof");
    byte[] out = new byte[16];
    Native.check(Native.e3(key, rand, cof, out));
    return out;
  }
}
