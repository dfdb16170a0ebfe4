// SPDX-License-Identifier: ISC
package org.saferplus;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;

class ThreadTest {
  private static final int THREADS = 8;

  /** Threads sharing one key, each with its own streams, get the answers one thread gets. */
  @Test
  void manyThreadsShareOneKey() throws Exception {
    Random rng = new Random(3);
    byte[] k = new byte[32];
    rng.nextBytes(k);
    final byte[][] plain = new byte[THREADS][];
    final byte[][] expected = new byte[THREADS][];
    final byte[] iv = new byte[16];
    try (Key key = new Key(k)) {
      for (int t = 0; t < THREADS; t++) {
        plain[t] = new byte[16 * (50 + t)];
        rng.nextBytes(plain[t]);
        expected[t] = new CbcEncryptor(key, iv).update(plain[t]);
      }
      ExecutorService pool = Executors.newFixedThreadPool(THREADS);
      try {
        List<Future<Integer>> done = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
          final int me = t;
          done.add(pool.submit(new Callable<Integer>() {
            @Override
            public Integer call() {
              for (int i = 0; i < 200; i++) {
                byte[] c = new CbcEncryptor(key, iv).update(plain[me]);
                assertArrayEquals(expected[me], c);
                assertArrayEquals(plain[me], new CbcDecryptor(key, iv).update(c));
                byte[] block = java.util.Arrays.copyOf(plain[me], 16);
                assertArrayEquals(block, key.decrypt(key.encrypt(block)));
              }
              return me;
            }
          }));
        }
        for (int t = 0; t < THREADS; t++) assertEquals(t, done.get(t).get().intValue());
      } finally {
        pool.shutdownNow();
      }
    }
  }

  /** A close while other threads encrypt: each call gives the right answer or throws. */
  @Test
  void closeWhileInUseNeverGivesAWrongAnswer() throws Exception {
    final byte[] block = new byte[16];
    final Key key = new Key(new byte[16]);
    final byte[] want = key.encrypt(block);
    final AtomicInteger answers = new AtomicInteger();
    ExecutorService pool = Executors.newFixedThreadPool(4);
    try {
      List<Future<Integer>> done = new ArrayList<>();
      for (int t = 0; t < 4; t++) {
        done.add(pool.submit(new Callable<Integer>() {
          @Override
          public Integer call() {
            int refused = 0;
            for (int i = 0; i < 20000; i++) {
              try {
                assertArrayEquals(want, key.encrypt(block));
                answers.incrementAndGet();
              } catch (IllegalStateException closed) {
                refused++;
              }
            }
            return refused;
          }
        }));
      }
      while (answers.get() < 1000 && !done.get(0).isDone()) Thread.yield();
      key.close();
      for (Future<Integer> f : done) f.get();
    } finally {
      pool.shutdownNow();
    }
  }

  /** One Gcm and one Eax shared by threads (they hold no state between calls). */
  @Test
  void threadsShareOneAead() throws Exception {
    try (Key key = new Key(new byte[16])) {
      final Aead[] modes = {new Gcm(key), new Eax(key)};
      final byte[][] want = new byte[THREADS][];
      for (int t = 0; t < THREADS; t++) {
        want[t] = modes[t % 2].seal(new byte[] {(byte) t}, new byte[100 + t], new byte[t]);
      }
      ExecutorService pool = Executors.newFixedThreadPool(THREADS);
      try {
        List<Future<Integer>> done = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
          final int me = t;
          done.add(pool.submit(new Callable<Integer>() {
            @Override
            public Integer call() throws Exception {
              Aead mode = modes[me % 2];
              byte[] nonce = {(byte) me};
              for (int i = 0; i < 200; i++) {
                byte[] sealed = mode.seal(nonce, new byte[100 + me], new byte[me]);
                assertArrayEquals(want[me], sealed);
                assertArrayEquals(new byte[100 + me], mode.open(nonce, sealed, new byte[me]));
              }
              return me;
            }
          }));
        }
        for (int t = 0; t < THREADS; t++) assertEquals(t, (int) done.get(t).get());
      } finally {
        pool.shutdown();
      }
    }
  }
}
