// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.BufferOverflowException;
import java.nio.ByteBuffer;
import java.nio.ReadOnlyBufferException;

/**
 * One side of a transfer as the glue takes it: a Java array or a direct buffer, and an offset
 * into it. Made from arrays or buffers once they are checked.
 */
final class Span {
  final byte[] array;
  final ByteBuffer buffer;
  final int offset;

  private Span(byte[] array, ByteBuffer buffer, int offset) {
    this.array = array;
    this.buffer = buffer;
    this.offset = offset;
  }

  static final Span NONE = new Span(null, null, 0);

  /** A checked range of an array. */
  static Span of(byte[] array, int offset, int length, String what) {
    Checks.array(array, offset, length, what);
    return new Span(array, null, offset);
  }

  /**
   * The bytes remaining in a buffer, to read: a direct buffer where it is, a heap buffer's array,
   * or a copy of a read-only heap buffer (which does not show its array).
   */
  static Span in(ByteBuffer in) {
    if (in == null) throw new NullPointerException("in is null");
    if (in.isDirect()) return new Span(null, in, in.position());
    if (in.hasArray()) return new Span(in.array(), null, in.arrayOffset() + in.position());
    byte[] copy = new byte[in.remaining()];
    in.duplicate().get(copy);
    return new Span(copy, null, 0);
  }

  /** The first length bytes remaining in a buffer, to write. */
  static Span out(ByteBuffer out, int length) {
    if (out == null) throw new NullPointerException("out is null");
    if (out.isReadOnly()) throw new ReadOnlyOutput();
    if (out.remaining() < length) throw new ShortOutput(out.remaining(), length);
    if (out.isDirect()) return new Span(null, out, out.position());
    return new Span(out.array(), null, out.arrayOffset() + out.position());
  }

  /** Refuses an output that overlaps its input in one array without being it. */
  static void noPartialOverlap(Span in, Span out, int length) {
    if (in.array != null && out.array != null) {
      Checks.noPartialOverlap(in.array, in.offset, out.array, out.offset, length);
    }
  }

  // The JDK's buffer exceptions take no message, and "ReadOnlyBufferException: null" tells the
  // caller nothing: these are the same exceptions, with one.

  private static final class ReadOnlyOutput extends ReadOnlyBufferException {
    private static final long serialVersionUID = 1L;

    @Override
    public String getMessage() {
      return "out is a read-only buffer: the output needs one it can write";
    }
  }

  private static final class ShortOutput extends BufferOverflowException {
    private static final long serialVersionUID = 1L;
    private final int remaining;
    private final int length;

    ShortOutput(int remaining, int length) {
      this.remaining = remaining;
      this.length = length;
    }

    @Override
    public String getMessage() {
      return "out has " + remaining + " bytes remaining, fewer than the " + length + " of in";
    }
  }

  /** Moves the positions past length bytes processed from in to out (once if they are one). */
  static void advance(ByteBuffer in, ByteBuffer out, int length) {
    in.position(in.position() + length);
    if (out != null && out != in) out.position(out.position() + length);
  }
}
