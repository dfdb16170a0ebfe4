// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.ByteBuffer;

/**
 * What the classes that keep a C state share: the key, the state in a direct buffer (off the
 * Java heap, so that no garbage collector leaves copies of it; the glue aligns it inside the
 * buffer), and the calls on it under the key's lock. {@link #close()} wipes the state, as does
 * the garbage collector's finding an unclosed object unreachable. Calls on one object are
 * serialised by its monitor; a call that throws before the native call has changed nothing.
 *
 * <p>Public so that its public methods can be called through reflection; only this package makes
 * subclasses.
 */
public abstract class ModeState implements AutoCloseable {
  final Key key;
  final int mode;
  private final ByteBuffer state;
  private final Wiper wiper;
  private boolean closed;

  ModeState(Key key, int mode, int stateSize) {
    if (key == null) throw new NullPointerException("key is null");
    this.key = key;
    this.mode = mode;
    this.state = ByteBuffer.allocateDirect(stateSize + Native.STATE_ALIGNMENT - 1);
    // No lock: only the glue touches the state, and every native call on it takes this object.
    this.wiper = Wiper.register(this, state, null);
  }

  final void ensureOpen() {
    if (closed) throw new IllegalStateException("saferplus: this " + what() + " is closed");
  }

  String what() { return getClass().getSimpleName(); }

  final void init(byte[] iv) {
    ByteBuffer record = key.acquire();
    try {
      check(Native.stateInit(this, mode, state, record, iv));
    } finally {
      key.release();
    }
  }

  /** Runs checked spans through the state. */
  final void update(boolean inputOnly, Span in, Span out, int length) {
    ensureOpen();
    ByteBuffer record = key.acquire();
    try {
      check(Native.stateUpdate(this, mode, inputOnly, state, record, in.array, in.buffer, in.offset,
          out.array, out.buffer, out.offset, length));
    } finally {
      key.release();
    }
  }

  /** Ends the state: writes tag, or verifies it (false: it does not match). */
  final boolean finish(boolean verify, byte[] tag) {
    ensureOpen();
    ByteBuffer record = key.acquire();
    int result;
    try {
      result = Native.stateFinish(this, mode, verify, state, record, tag);
    } finally {
      key.release();
    }
    if (result == Native.BAD_TAG) return false;
    check(result);
    return true;
  }

  static void check(int result) {
    if (result == Native.REFUSED) {
      throw new IllegalStateException(
          "saferplus: the library refused the call (key-schedule record, or a message over the mode's length limit)");
    }
    Native.check(result);
  }

  /**
   * Wipes the state; any later use throws {@link IllegalStateException}. Closing twice does
   * nothing more.
   */
  @Override
  public synchronized void close() {
    if (!closed) {
      closed = true;
      Native.stateWipe(mode, state);
      wiper.cancel();
    }
  }

  /** Whether every byte of the state buffer is zero: for the tests of {@link #close()}. */
  final boolean stateIsWiped() { return Wiper.isWiped(state); }

  /** The state buffer itself, for the test that drops an object unclosed and sees it wiped. */
  final ByteBuffer stateBuffer() { return state; }
}
