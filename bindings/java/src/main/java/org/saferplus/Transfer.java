// SPDX-License-Identifier: ISC
package org.saferplus;

import java.nio.ByteBuffer;

/**
 * One call's input and output as the streams take them (arrays with offsets, or the bytes
 * remaining in buffers), checked once here for every stream: ranges inside their arrays, an output
 * buffer that is writable and long enough, and an output that is the input itself or apart from
 * it. {@link #advance()} then moves buffer positions past what was processed.
 */
final class Transfer {
  final Span in;
  final Span out;
  final int length;
  private final ByteBuffer inBuffer;
  private final ByteBuffer outBuffer;

  private Transfer(Span in, Span out, int length, ByteBuffer inBuffer, ByteBuffer outBuffer) {
    Span.noPartialOverlap(in, out, length);
    this.in = in;
    this.out = out;
    this.length = length;
    this.inBuffer = inBuffer;
    this.outBuffer = outBuffer;
  }

  /** in[inOffset .. inOffset + length) into out[outOffset ..]. */
  static Transfer arrays(byte[] in, int inOffset, int length, byte[] out, int outOffset) {
    return new Transfer(Span.of(in, inOffset, length, "in"), Span.of(out, outOffset, length, "out"),
        length, null, null);
  }

  /** The bytes remaining in in into out at its position. */
  static Transfer buffers(ByteBuffer in, ByteBuffer out) {
    if (in == null) throw new NullPointerException("in is null");
    int length = in.remaining();
    Span to = Span.out(out, length);
    return new Transfer(Span.in(in), to, length, in, out);
  }

  /** A new array for the output of all of in. */
  static byte[] outputFor(byte[] in) {
    if (in == null) throw new NullPointerException("in is null");
    return new byte[in.length];
  }

  /** After the call: buffer positions past the bytes processed (once if in and out are one). */
  void advance() {
    if (inBuffer != null) Span.advance(inBuffer, outBuffer, length);
  }
}
