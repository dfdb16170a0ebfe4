#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Throughput against message size, from saferplus_bench's JSON output.

Reads the Size/Operation/implementation/bytes benchmarks of a Google
Benchmark JSON file (--benchmark_out=FILE --benchmark_out_format=json) and
draws one line per implementation and operation, both axes logarithmic, as
an SVG written directly (standard library only). With --table, prints
nanoseconds per byte at the given message sizes as a Markdown table instead.

usage: plot_throughput.py RESULTS.json [-o throughput.svg]
       plot_throughput.py RESULTS.json --table [--size 65536 ...]
"""
import argparse
import json
import math
import sys
from collections import defaultdict

OPERATIONS = {  # benchmark name: label, dash pattern
    "EcbEncodeN": ("ECB encode", ""),
    "EcbDecodeN": ("ECB decode", "6,3"),
    "CbcDecodeN": ("CBC decode", "2,3"),
    "Cfb8DecodeN": ("CFB-8 decode", "8,3,2,3"),
}
COLOURS = {"portable": "#555555", "ssse3": "#2a7ab9", "avx2": "#d9730d", "vbmi": "#2e9e44",
           "neon": "#9c3fb5"}


def load(path):
    """{(operation, implementation): {bytes: bytes per second}}, medians of repetitions."""
    with open(path) as f:
        data = json.load(f)
    samples = defaultdict(list)
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" or "bytes_per_second" not in b:
            continue
        parts = b["name"].split("/")
        if len(parts) != 4 or parts[0] != "Size" or parts[1] not in OPERATIONS:
            continue
        samples[(parts[1], parts[2], int(parts[3]))].append(b["bytes_per_second"])
    series = defaultdict(dict)
    for (op, impl, size), values in samples.items():
        values.sort()
        series[(op, impl)][size] = values[len(values) // 2]
    return series


def size_label(n):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= scale:
            return f"{n // scale} {unit}"
    return f"{n} B"


def svg(series, title):
    width, height = 900, 560
    left, right, top, bottom = 80, 190, 40, 60
    sizes = sorted({s for points in series.values() for s in points})
    rates = [r / 1e6 for points in series.values() for r in points.values()]
    x0, x1 = math.log2(sizes[0]), math.log2(sizes[-1])
    y0 = math.floor(math.log10(min(rates)))
    y1 = math.ceil(math.log10(max(rates)))

    def x(size):
        return left + (math.log2(size) - x0) / (x1 - x0) * (width - left - right)

    def y(mb):
        return top + (y1 - math.log10(mb)) / (y1 - y0) * (height - top - bottom)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left}" y="24" font-size="15">{title}</text>']
    # Grid: decades of MB/s with their 2x and 5x, every fourfold size.
    for d in range(y0, y1 + 1):
        for m in (1, 2, 5):
            v = m * 10 ** d
            if v > 10 ** y1:
                continue
            stroke = "#bbbbbb" if m == 1 else "#e6e6e6"
            out.append(f'<line x1="{left}" x2="{width - right}" y1="{y(v):.1f}" y2="{y(v):.1f}" '
                       f'stroke="{stroke}"/>')
            if m == 1 or y1 - y0 <= 3:
                out.append(f'<text x="{left - 6}" y="{y(v) + 4:.1f}" text-anchor="end">{v:g}</text>')
    for s in sizes:
        if int(math.log2(s)) % 2 == 0:
            out.append(f'<line x1="{x(s):.1f}" x2="{x(s):.1f}" y1="{top}" y2="{height - bottom}" '
                       f'stroke="#e6e6e6"/>')
            out.append(f'<text x="{x(s):.1f}" y="{height - bottom + 16}" '
                       f'text-anchor="middle">{size_label(s)}</text>')
    out.append(f'<rect x="{left}" y="{top}" width="{width - left - right}" '
               f'height="{height - top - bottom}" fill="none" stroke="#333333"/>')
    out.append(f'<text x="{(left + width - right) / 2}" y="{height - 16}" '
               f'text-anchor="middle">message size (log scale)</text>')
    out.append(f'<text transform="translate(20 {(top + height - bottom) / 2}) rotate(-90)" '
               f'text-anchor="middle">throughput, MB/s (log scale)</text>')
    # One polyline per implementation and operation; the legend beside.
    order = [i for i in COLOURS if any(k[1] == i for k in series)]
    ly = top + 10
    for impl in order:
        for op, (label, dash) in OPERATIONS.items():
            points = series.get((op, impl))
            if not points:
                continue
            colour = COLOURS[impl]
            path = " ".join(f"{x(s):.1f},{y(points[s] / 1e6):.1f}" for s in sorted(points))
            dashes = f' stroke-dasharray="{dash}"' if dash else ""
            out.append(f'<polyline points="{path}" fill="none" stroke="{colour}" '
                       f'stroke-width="2"{dashes}/>')
            lx = width - right + 14
            out.append(f'<line x1="{lx}" x2="{lx + 30}" y1="{ly}" y2="{ly}" stroke="{colour}" '
                       f'stroke-width="2"{dashes}/>')
            out.append(f'<text x="{lx + 36}" y="{ly + 4}">{impl} {label}</text>')
            ly += 18
        ly += 8
    out.append("</svg>")
    return "\n".join(out) + "\n"


def table(series, sizes):
    impls = [i for i in COLOURS if any(k[1] == i for k in series)]
    lines = ["| ns/B | " + " | ".join(impls) + " |", "|---|" + "---:|" * len(impls)]
    for op, (label, _) in OPERATIONS.items():
        for size in sizes:
            cells = []
            for impl in impls:
                rate = series.get((op, impl), {}).get(size)
                cells.append(f"{1e9 / rate:.2f}" if rate else "")
            lines.append(f"| {label}, {size_label(size)} | " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("results")
    ap.add_argument("-o", "--output", default="throughput.svg")
    ap.add_argument("--title", default="saferplus bulk throughput, 16-byte key")
    ap.add_argument("--table", action="store_true", help="print ns/B at each --size instead")
    ap.add_argument("--size", type=int, action="append", help="a message size in bytes (65536)")
    args = ap.parse_args()
    series = load(args.results)
    if not series:
        sys.exit(f"{args.results}: no Size/ benchmarks")
    if args.table:
        sys.stdout.write(table(series, args.size or [65536]))
        return
    with open(args.output, "w") as f:
        f.write(svg(series, args.title))


if __name__ == "__main__":
    main()
