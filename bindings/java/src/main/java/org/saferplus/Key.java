// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.ByteBuffer;
import java.util.concurrent.locks.ReentrantReadWriteLock;

/**
 * An expanded SAFER+ key: the 529-byte key-schedule record, held off the Java heap (where no
 * garbage collector copies it) and wiped by {@link #close()}.
 *
 * <p>Keys and blocks are in the byte order of the published SAFER+ submission test vectors, as
 * in the C interface: the cipher starts from the last byte of a key or block. A key may be shared
 * by any number of threads; {@code close()} waits for the operations running on it, and every
 * operation after it throws {@link IllegalStateException}. A key dropped without {@code close()}
 * is wiped once the garbage collector finds it unreachable; closing it is still the way to wipe
 * it at a known time.
 */
public final class Key implements AutoCloseable {
  /** Bytes in a block. */
  public static final int BLOCK_SIZE = 16;
  /** Bytes in the key-schedule record. */
  public static final int RECORD_SIZE = 529;

  private static final int KEY_LENGTH_OFFSET = 528;

  private final ByteBuffer record = ByteBuffer.allocateDirect(RECORD_SIZE);
  private final ReentrantReadWriteLock lock = new ReentrantReadWriteLock();
  private boolean closed; // written under the write lock
  private final Wiper wiper = Wiper.register(this, record, lock.writeLock());

  /**
   * Expands a key of 16, 24 or 32 bytes. The caller's array is only read: wipe it when done.
   *
   * @throws NullPointerException if key is null
   * @throws IllegalArgumentException if key is not 16, 24 or 32 bytes
   */
  public Key(byte[] key) {
    if (key == null) throw new NullPointerException("key is null");
    if (!supportedLength(key.length)) {
      throw new IllegalArgumentException("key must be 16, 24 or 32 bytes, not " + key.length);
    }
    Native.check(Native.init(this, key, record));
  }

  private Key() {}

  /**
   * A key from a record that {@link #record()} gave, for hosts that store the expanded key.
   *
   * @throws IllegalArgumentException if record is not 529 bytes or its key-length byte is not 16,
   *     24 or 32
   */
  public static Key fromRecord(byte[] record) {
    Checks.exactly(record, RECORD_SIZE, "record");
    if (!supportedLength(record[KEY_LENGTH_OFFSET] & 0xff)) {
      throw new IllegalArgumentException(
          "record: key-length byte " + (record[KEY_LENGTH_OFFSET] & 0xff) + " is not 16, 24 or 32");
    }
    Key key = new Key();
    key.record.duplicate().put(record);
    return key;
  }

  private static boolean supportedLength(int n) { return n == 16 || n == 24 || n == 32; }

  /** A copy of the 529-byte record: key material, for the caller to store and wipe. */
  public byte[] record() {
    byte[] copy = new byte[RECORD_SIZE];
    lock.readLock().lock();
    try {
      ensureOpen();
      record.duplicate().get(copy);
    } finally {
      lock.readLock().unlock();
    }
    return copy;
  }

  /** The length in bytes of the key this record was expanded from: 16, 24 or 32. */
  public int keyLength() {
    lock.readLock().lock();
    try {
      ensureOpen();
      return record.get(KEY_LENGTH_OFFSET) & 0xff;
    } finally {
      lock.readLock().unlock();
    }
  }

  /** Encrypts one 16-byte block into a new array. */
  public byte[] encrypt(byte[] block) { return oneBlock(Native.ECB_ENCRYPT, block); }

  /** Decrypts one 16-byte block into a new array. */
  public byte[] decrypt(byte[] block) { return oneBlock(Native.ECB_DECRYPT, block); }

  /** Encrypts the block at in[inOffset] into out[outOffset]; out may be in, at the same offset. */
  public void encrypt(byte[] in, int inOffset, byte[] out, int outOffset) {
    oneBlock(Native.ECB_ENCRYPT, in, inOffset, out, outOffset);
  }

  /** Decrypts the block at in[inOffset] into out[outOffset]; out may be in, at the same offset. */
  public void decrypt(byte[] in, int inOffset, byte[] out, int outOffset) {
    oneBlock(Native.ECB_DECRYPT, in, inOffset, out, outOffset);
  }

  private byte[] oneBlock(int op, byte[] block) {
    Checks.exactly(block, BLOCK_SIZE, "block");
    byte[] out = new byte[BLOCK_SIZE];
    run(op, null, Span.of(block, 0, BLOCK_SIZE, "block"), Span.of(out, 0, BLOCK_SIZE, "out"),
        BLOCK_SIZE);
    return out;
  }

  private void oneBlock(int op, byte[] in, int inOffset, byte[] out, int outOffset) {
    Span from = Span.of(in, inOffset, BLOCK_SIZE, "in");
    Span to = Span.of(out, outOffset, BLOCK_SIZE, "out");
    Span.noPartialOverlap(from, to, BLOCK_SIZE);
    run(op, null, from, to, BLOCK_SIZE);
  }

  /** Runs a checked operation unless the key is closed. */
  void run(int op, byte[] iv, Span in, Span out, int length) {
    lock.readLock().lock();
    try {
      ensureOpen();
      Native.check(Native.run(this, op, record, iv, in.array, in.buffer, in.offset, out.array,
          out.buffer, out.offset, length));
    } finally {
      lock.readLock().unlock();
    }
  }

  /**
   * Holds off close() and gives the record, for a native call on it; every acquire is followed
   * by one release.
   */
  ByteBuffer acquire() {
    lock.readLock().lock();
    if (closed) {
      lock.readLock().unlock();
      throw new IllegalStateException("saferplus: the key is closed");
    }
    return record;
  }

  void release() { lock.readLock().unlock(); }

  private void ensureOpen() {
    if (closed) throw new IllegalStateException("saferplus: the key is closed");
  }

  /** Whether {@link #close()} has run. */
  public boolean isClosed() {
    lock.readLock().lock();
    try {
      return closed;
    } finally {
      lock.readLock().unlock();
    }
  }

  /**
   * Wipes the record, once the operations running on this key have finished. Any later use of
   * this key, or of a stream made from it, throws {@link IllegalStateException}. Closing twice
   * does nothing more.
   */
  @Override
  public void close() {
    lock.writeLock().lock();
    try {
      if (!closed) {
        closed = true;
        Native.wipe(record);
        wiper.cancel();
      }
    } finally {
      lock.writeLock().unlock();
    }
  }

  /** "Key[128-bit]", or "Key[closed]": never the key. */
  @Override
  public String toString() {
    lock.readLock().lock();
    try {
      return closed ? "Key[closed]" : "Key[" + 8 * (record.get(KEY_LENGTH_OFFSET) & 0xff) + "-bit]";
    } finally {
      lock.readLock().unlock();
    }
  }

  /** Whether every byte of the record is zero: for the tests of {@link #close()}. */
  boolean recordIsWiped() { return Wiper.isWiped(record); }

  /** The record itself, for the test that drops a key unclosed and sees it wiped. */
  ByteBuffer recordBuffer() { return record; }
}
