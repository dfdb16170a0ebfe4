// SPDX-License-Identifier: ISC
package org.saferplus;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.BufferOverflowException;
import java.nio.ByteBuffer;
import java.nio.ReadOnlyBufferException;
import java.util.jar.JarFile;
import javax.crypto.AEADBadTagException;
import org.junit.jupiter.api.Test;

/** The binding as a caller meets it: reflection, messages, the jar. */
class UsabilityTest {
  private static final Class<?>[] PUBLIC_CLASSES = {Key.class, Bluetooth.class, CbcEncryptor.class,
      CbcDecryptor.class, CfbEncryptor.class, CfbDecryptor.class, Ofb.class, Ctr.class,
      Cfb128Encryptor.class, Cfb128Decryptor.class, Ofb128.class, Cmac.class, Eax.class, Gcm.class,
      AeadEncryptor.class, AeadDecryptor.class};

  /** A public method declared in a class that is not public cannot be invoked reflectively. */
  @Test
  void everyPublicMethodIsDeclaredInAPublicClass() throws Exception {
    for (Class<?> c : PUBLIC_CLASSES) {
      for (Method m : c.getMethods()) {
        if (m.getDeclaringClass().getPackage() != Key.class.getPackage()) continue;
        assertTrue(Modifier.isPublic(m.getDeclaringClass().getModifiers()), m.toString());
      }
    }
    try (Key key = new Key(new byte[16]); Ctr ctr = new Ctr(key, new byte[16])) {
      byte[] out = (byte[]) Ctr.class.getMethod("update", byte[].class).invoke(ctr, new byte[5]);
      assertArrayEquals(new Ctr(key, new byte[16]).update(new byte[5]), out);
      Ofb ofb = new Ofb(key, new byte[16]);
      assertArrayEquals(new byte[16], (byte[]) Ofb.class.getMethod("iv").invoke(ofb));
      AeadEncryptor e = new Gcm(key).encryptor(new byte[12]);
      AeadEncryptor.class.getMethod("updateAad", byte[].class).invoke(e, (Object) new byte[1]);
      AeadEncryptor.class.getMethod("close").invoke(e);
      assertTrue(e.stateIsWiped());
    }
  }

  @Test
  void aKeySaysItsSizeButNotItsBytes() {
    byte[] bytes = new byte[24];
    for (int i = 0; i < bytes.length; i++) bytes[i] = (byte) (0xa0 + i);
    Key key = new Key(bytes);
    assertEquals("Key[192-bit]", key.toString());
    key.close();
    assertEquals("Key[closed]", key.toString());
  }

  @Test
  void outputBufferExceptionsSayWhatIsWrong() throws AEADBadTagException {
    try (Key key = new Key(new byte[16]); Ctr ctr = new Ctr(key, new byte[16])) {
      ByteBuffer in = ByteBuffer.allocate(20);
      ReadOnlyBufferException ro = assertThrows(ReadOnlyBufferException.class,
          () -> ctr.update(in, ByteBuffer.allocate(20).asReadOnlyBuffer()));
      assertEquals("out is a read-only buffer: the output needs one it can write", ro.getMessage());
      BufferOverflowException over = assertThrows(BufferOverflowException.class,
          () -> new Gcm(key).seal(new byte[12], in, ByteBuffer.allocateDirect(19), new byte[16]));
      assertEquals("out has 19 bytes remaining, fewer than the 20 of in", over.getMessage());
    }
  }

  /**
   * Recent Java versions warn on every run of a jar whose manifest does not allow native access.
   */
  @Test
  void theJarAllowsNativeAccess() throws Exception {
    File jar = new File(Key.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    try (JarFile file = new JarFile(jar)) {
      assertEquals(
          "ALL-UNNAMED", file.getManifest().getMainAttributes().getValue("Enable-Native-Access"));
    }
  }

  /** Without associated data is with the empty one, in every form. */
  @Test
  void aeadWithoutAssociatedDataIsWithTheEmptyOne() throws AEADBadTagException {
    byte[] nonce = new byte[12];
    byte[] message = new byte[40];
    byte[] none = new byte[0];
    try (Key key = new Key(new byte[16])) {
      for (Aead mode : new Aead[] {new Eax(key), new Gcm(key)}) {
        byte[] sealed = mode.seal(nonce, message, none);
        assertArrayEquals(sealed, mode.seal(nonce, message));
        assertArrayEquals(message, mode.open(nonce, sealed));
        byte[] c = new byte[40];
        byte[] tag = new byte[16];
        mode.seal(nonce, message, 0, 40, c, 0, tag);
        byte[] p = new byte[40];
        mode.open(nonce, c, 0, 40, p, 0, tag);
        ByteBuffer buffer = ByteBuffer.wrap(c.clone());
        mode.open(nonce, buffer.duplicate(), buffer, tag);
        assertArrayEquals(message, p);
        assertArrayEquals(message, buffer.array());
        mode.seal(nonce, ByteBuffer.wrap(message), ByteBuffer.wrap(p), tag);
        assertArrayEquals(sealed, ModesTest.concat(p, tag));
        // With associated data the tag differs: the order of the arguments matters.
        assertThrows(AEADBadTagException.class, () -> mode.open(nonce, sealed, new byte[1]));
      }
    }
  }
}
