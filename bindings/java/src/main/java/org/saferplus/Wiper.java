// SPDX-License-Identifier: ISC
package org.saferplus;

import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.nio.ByteBuffer;
import java.util.Collections;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.locks.Lock;

/**
 * Wipes the direct buffer of a {@link Key} or a mode object that was dropped without {@code
 * close()}, once the garbage collector has found its owner unreachable. (Java 8 and Android API
 * 21 have no {@code java.lang.ref.Cleaner}: this is the same thing, a phantom reference whose
 * queue a daemon thread drains, and every new registration too, should that thread not run.)
 *
 * <p>A wiper refers to the buffer, never to its owner, or the owner would never become
 * unreachable. Two things keep it from wiping a buffer that is still in use: every native method
 * that takes a secret buffer also takes its owner, so the owner is reachable (a JNI local
 * reference) for as long as the glue works on the buffer; and where Java code reads the buffer
 * itself (a key's record), it does so under the owner's read lock, whose write lock the wiper
 * takes first.
 */
final class Wiper extends PhantomReference<Object> {
  private static final ReferenceQueue<Object> QUEUE = new ReferenceQueue<Object>();
  /** The wipers still to run: one that is itself unreachable would never be enqueued. */
  private static final Set<Wiper> PENDING =
      Collections.newSetFromMap(new ConcurrentHashMap<Wiper, Boolean>());
  private static boolean started; // under Wiper.class

  private final ByteBuffer buffer;
  private final Lock lock;

  private Wiper(Object owner, ByteBuffer buffer, Lock lock) {
    super(owner, QUEUE);
    this.buffer = buffer;
    this.lock = lock;
  }

  /**
   * Wipes buffer once owner is unreachable, unless {@link #cancel()} runs first; lock, when not
   * null, is taken for the wipe.
   */
  static Wiper register(Object owner, ByteBuffer buffer, Lock lock) {
    drain();
    startThread();
    Wiper w = new Wiper(owner, buffer, lock);
    PENDING.add(w);
    return w;
  }

  /** For the owner's close(), which wipes the buffer itself: nothing more to do. */
  void cancel() {
    clear();
    PENDING.remove(this);
  }

  private void wipe() {
    if (!PENDING.remove(this)) return;
    if (lock != null) lock.lock();
    try {
      Native.wipe(buffer);
    } finally {
      if (lock != null) lock.unlock();
    }
  }

  private static void drain() {
    Wiper w;
    while ((w = (Wiper) QUEUE.poll()) != null) w.wipe();
  }

  private static synchronized void startThread() {
    if (started) return;
    started = true;
    Thread t = new Thread("saferplus wiper") {
      @Override
      public void run() {
        for (;;) {
          try {
            ((Wiper) QUEUE.remove()).wipe();
          } catch (InterruptedException e) {
            // Nobody should interrupt this thread; the buffers still need wiping.
          } catch (Throwable e) {
            // Whatever one wipe throws, the thread goes on for the others.
          }
        }
      }
    };
    t.setDaemon(true);
    // It outlives whatever code first loaded the library: it keeps no class
    // loader of that code alive.
    t.setContextClassLoader(null);
    try {
      t.start();
    } catch (SecurityException e) {
      // Where no thread may be started, registrations drain the queue.
    }
  }

  /** Whether every byte of buffer is zero: for the tests of close() and of the wiper. */
  static boolean isWiped(ByteBuffer buffer) {
    for (int i = 0; i < buffer.capacity(); i++) {
      if (buffer.get(i) != 0) return false;
    }
    return true;
  }
}
