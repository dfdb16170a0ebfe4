// SPDX-License-Identifier: ISC
/* A host, as an app is one: it loads the shared library by path with dlopen,
 * resolves the C interface by name, reads the tables before calling
 * anything, and runs the known answers of every operation through the
 * resolved pointers.
 *
 * usage: dlopen_host LIBRARY DATA_DIR */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// Pointer types for each resolved function, one per call shape; the host calls the library only
// through these, so each must match the exported signature exactly.
typedef int32_t (*init_fn)(const uint8_t*, int32_t, uint8_t*);
typedef int32_t (*block_fn)(const uint8_t*, uint8_t*, const uint8_t*);
typedef int32_t (*cbc_fn)(const uint8_t*, uint8_t*, const uint8_t*, const uint8_t*);
typedef int32_t (*stream_fn)(const uint8_t*, uint8_t*, uint32_t, uint8_t*, const uint8_t*);
typedef void (*ir_fn)(uint8_t*, const uint8_t*);

// Everything resolved from the library, filled once in main before any record runs; e and l point
// at the library's exported tables and are read as bytes, l up to index 511.
static struct {
  const uint8_t* e;
  const uint8_t* l;
  init_fn init;
  block_fn ecbencode, ecbdecode;
  cbc_fn cbcencode, cbcdecode;
  stream_fn cfbencode, cfbdecode, ofbencode, ofbdecode;
  ir_fn ir;
} lib;

// Counters for the whole run; the exit status is 1 whenever failed is nonzero.
static int passed, failed;

// Only failures print, each with its label and the file:line or stage it came from.
static void check(int ok, const char* what, const char* where) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAIL %s (%s)\n", what, where);
  }
}

/* One record of a known-answer file: up to eight "Name = hex" fields. */
enum { kMaxFields = 8, kMaxBytes = 64 };
// name holds at most 15 characters plus the terminator the zeroing leaves; each value is capped at
// kMaxBytes, and size holds how many bytes were actually parsed.
struct record {
  char where[96];
  int count;
  char name[kMaxFields][16];
  uint8_t value[kMaxFields][kMaxBytes];
  size_t size[kMaxFields];
};

// Linear search by exact name, first match wins; on NULL *size is left unchanged, and the pointer
// aims into r, so it lives only as long as the record.
static const uint8_t* field(const struct record* r, const char* name, size_t* size) {
  for (int i = 0; i < r->count; ++i) {
    if (strcmp(r->name[i], name) == 0) {
      if (size) *size = r->size[i];
      return r->value[i];
    }
  }
  return NULL;
}

// The -1 for any non-hex character is what ends the value loop in for_each_record at a space,
// newline or terminator.
static int hexval(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Calls run(record) for every record of DATA_DIR/name; 0 if none was read. */
static int for_each_record(const char* dir, const char* name, void (*run)(const struct record*)) {
  char path[512], line[512];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  FILE* f = fopen(path, "r");
  if (!f) {
    printf("FAIL cannot open %s\n", path);
    ++failed;
    return 0;
  }
  struct record r;
  int records = 0, number = 0;
  memset(&r, 0, sizeof r);
  // One extra pass runs after end of file, with more false, so the last record is still run when
  // the file lacks a trailing blank line.
  for (int more = 1; more;) {
    more = fgets(line, sizeof line, f) != NULL;
    ++number;
    char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    // A blank or whitespace-only line ends the record; run is called only if it holds a field, so
    // several blank lines in a row produce nothing.
    if (!more || *p == '\n' || *p == '\r' || *p == '\0') {
      if (r.count > 0) {
        run(&r);
        ++records;
      }
      memset(&r, 0, sizeof r);
      continue;
    }
    // A '#' line is skipped without ending the record; once eight fields are held, later fields
    // are dropped until the next blank line.
    if (*p == '#' || r.count == kMaxFields) continue;
    // where names the record's first field line, such as "cbc.txt:12", so every failure points at
    // its record.
    if (r.count == 0) snprintf(r.where, sizeof r.where, "%s:%d", name, number);
    int n = 0;
    // The name stops at a space or '=' and at 15 characters; the record was zeroed, so it is
    // always terminated.
    while (p[n] && p[n] != ' ' && p[n] != '=' && n < 15) {
      r.name[r.count][n] = p[n];
      ++n;
    }
    p = strchr(p, '=');
    if (!p) continue;
    ++p;
    while (*p == ' ') ++p;
    size_t k = 0;
    // Pairs of hex digits are taken until a non-hex character, a lone trailing digit or 64 bytes;
    // "0aF" gives one byte 0x0a and stops at the F.
    while (hexval(p[0]) >= 0 && hexval(p[1]) >= 0 && k < kMaxBytes) {
      r.value[r.count][k++] = (uint8_t)(hexval(p[0]) * 16 + hexval(p[1]));
      p += 2;
    }
    r.size[r.count++] = k;
  }
  fclose(f);
  return records;
}

// ks is zeroed first so a refused key leaves no bytes from an earlier record; the result is
// nonzero only when Key exists and safer_init returns 1.
static int expand(const struct record* r, uint8_t ks[529]) {
  size_t n;
  const uint8_t* key = field(r, "Key", &n);
  memset(ks, 0, 529);
  return key && lib.init(key, (int32_t)n, ks) == 1;
}

static void run_ecb(const struct record* r) {
  uint8_t ks[529], out[16];
  const uint8_t* in = field(r, "In", NULL);
  const uint8_t* expected = field(r, "Out", NULL);
  // A failed expand is counted but does not stop the block checks, which run whenever In and Out
  // exist.
  check(expand(r, ks) && in && expected, "ecb record", r->where);
  if (!in || !expected) return;
  check(lib.ecbencode(in, out, ks) == 0 && memcmp(out, expected, 16) == 0, "ecbencode", r->where);
  // Decoding starts from the expected ciphertext, not from out, so it is checked independently of
  // encoding.
  check(lib.ecbdecode(expected, out, ks) == 0 && memcmp(out, in, 16) == 0, "ecbdecode", r->where);
}

static void run_cbc(const struct record* r) {
  uint8_t ks[529], out[kMaxBytes], back[kMaxBytes];
  size_t n = 0;
  const uint8_t* in = field(r, "In", &n);
  const uint8_t* iv = field(r, "IV", NULL);
  const uint8_t* expected = field(r, "Out", NULL);
  check(expand(r, ks) && in && iv && expected, "cbc record", r->where);
  if (!in || !iv || !expected) return;
  // CBC is chained here one block at a time: each block's iv is the previous ciphertext block and
  // the first uses IV, with n taken to be a multiple of 16.
  for (size_t b = 0; b < n; b += 16) lib.cbcencode(in + b, out + b, b ? out + b - 16 : iv, ks);
  // Decoding chains on the ciphertext out, exactly as encoding produced it.
  for (size_t b = 0; b < n; b += 16) lib.cbcdecode(out + b, back + b, b ? out + b - 16 : iv, ks);
  check(memcmp(out, expected, n) == 0, "cbcencode", r->where);
  check(memcmp(back, in, n) == 0, "cbcdecode", r->where);
}

static void run_stream(const struct record* r, stream_fn encode, stream_fn decode,
                       const char* what) {
  uint8_t ks[529], out[kMaxBytes], back[kMaxBytes], reg[16];
  size_t n = 0;
  const uint8_t* in = field(r, "In", &n);
  const uint8_t* iv = field(r, "IV", NULL);
  const uint8_t* expected = field(r, "Out", NULL);
  const uint8_t* iv_out = field(r, "IVOut", NULL);
  check(expand(r, ks) && in && iv && expected && iv_out, what, r->where);
  if (!in || !iv || !expected || !iv_out) return;
  // reg is reset to IV before each direction because the stream calls leave it holding the final
  // register, which must equal IVOut both ways.
  memcpy(reg, iv, 16);
  // n is the parsed In length, so stream records need not be whole blocks.
  check(encode(in, out, (uint32_t)n, reg, ks) == 0 && memcmp(out, expected, n) == 0 &&
            memcmp(reg, iv_out, 16) == 0,
        what, r->where);
  memcpy(reg, iv, 16);
  check(decode(out, back, (uint32_t)n, reg, ks) == 0 && memcmp(back, in, n) == 0 &&
            memcmp(reg, iv_out, 16) == 0,
        what, r->where);
}

static void run_cfb(const struct record* r) {
  run_stream(r, lib.cfbencode, lib.cfbdecode, "cfb");
}
static void run_ofb(const struct record* r) {
  run_stream(r, lib.ofbencode, lib.ofbdecode, "ofb");
}

// ir transforms a copy of In in place with the 32-byte KeyPair; no key schedule is involved.
static void run_ir(const struct record* r) {
  uint8_t state[16];
  const uint8_t* kp = field(r, "KeyPair", NULL);
  const uint8_t* in = field(r, "In", NULL);
  const uint8_t* expected = field(r, "Out", NULL);
  check(kp && in && expected, "ir record", r->where);
  if (!kp || !in || !expected) return;
  memcpy(state, in, 16);
  lib.ir(state, kp);
  check(memcmp(state, expected, 16) == 0, "ir", r->where);
}

// Each missing symbol counts one failure under its own name, so all of them are reported before
// main stops.
static void* resolve(void* handle, const char* name) {
  void* p = dlsym(handle, name);
  check(p != NULL, name, "dlsym");
  return p;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s LIBRARY DATA_DIR\n", argv[0]);
    return 2;
  }
  // RTLD_NOW makes unresolved references fail here at load time; RTLD_LOCAL keeps the library's
  // symbols out of the global namespace.
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    printf("FAIL dlopen: %s\n", dlerror());
    return 1;
  }
  /* Object pointers from dlsym, function pointers through a union: the one
   * conversion C leaves to the platform, and POSIX defines it. */
  union {
    void* object;
    init_fn init;
    block_fn block;
    cbc_fn cbc;
    stream_fn stream;
    ir_fn ir;
  } u;
  // e and l are data symbols, so dlsym's object pointer is used directly.
  lib.e = (const uint8_t*)resolve(handle, "e");
  lib.l = (const uint8_t*)resolve(handle, "l");
  u.object = resolve(handle, "safer_init");
  lib.init = u.init;
  u.object = resolve(handle, "safer_ecbencode");
  lib.ecbencode = u.block;
  u.object = resolve(handle, "safer_ecbdecode");
  lib.ecbdecode = u.block;
  u.object = resolve(handle, "safer_cbcencode");
  lib.cbcencode = u.cbc;
  u.object = resolve(handle, "safer_cbcdecode");
  lib.cbcdecode = u.cbc;
  u.object = resolve(handle, "safer_cfbencode");
  lib.cfbencode = u.stream;
  u.object = resolve(handle, "safer_cfbdecode");
  lib.cfbdecode = u.stream;
  u.object = resolve(handle, "safer_ofbencode");
  lib.ofbencode = u.stream;
  u.object = resolve(handle, "safer_ofbdecode");
  lib.ofbdecode = u.stream;
  u.object = resolve(handle, "ir");
  lib.ir = u.ir;
  // encode_block and r must not be visible to dlsym at all.
  check(dlsym(handle, "encode_block") == NULL && dlsym(handle, "r") == NULL, "internals hidden",
        "dlsym");
  // Nothing is called after a failed resolution, since one of the pointers would be NULL.
  if (failed) {
    printf("%d passed, %d failed\n", passed, failed);
    return 1;
  }

  /* The tables, before any call. */
  int tables_ok = lib.e[0] == 1 && lib.e[1] == 45 && lib.e[128] == 0 && lib.l[0] == 128;
  // l must undo e for all 256 entries and repeat itself in entries 256 to 511; e[128] == 0 with
  // l[0] == 128 is the i = 128 case.
  for (int i = 0; i < 256; ++i) {
    tables_ok &= lib.l[lib.e[i]] == i && lib.l[i + 256] == lib.l[i];
  }
  check(tables_ok, "tables e and l", "before any call");

  const char* dir = argv[2];
  // A file that cannot be opened counts one failure inside for_each_record and then fails this
  // check as well.
  check(for_each_record(dir, "ecb.txt", run_ecb) > 0, "ecb.txt has records", dir);
  check(for_each_record(dir, "cbc.txt", run_cbc) > 0, "cbc.txt has records", dir);
  check(for_each_record(dir, "cfb.txt", run_cfb) > 0, "cfb.txt has records", dir);
  check(for_each_record(dir, "ofb.txt", run_ofb) > 0, "ofb.txt has records", dir);
  check(for_each_record(dir, "ir.txt", run_ir) > 0, "ir.txt has records", dir);

  /* Refusals: an unsupported key length, a record with a bad length byte. */
  uint8_t ks[529], block[16] = {0}, out[16] = {0};
  // The 0x77 fill makes any write by the refused init visible at ks[0].
  memset(ks, 0x77, sizeof ks);
  check(lib.init(block, 20, ks) == 0 && ks[0] == 0x77, "init refuses length 20", "contract");
  // Byte 528, the last of the 529, is set to 20 so the record is invalid; ecbencode must return -1
  // and leave out at zero.
  ks[528] = 20;
  check(lib.ecbencode(block, out, ks) == -1 && out[0] == 0, "invalid record refused", "contract");

  printf("%d passed, %d failed\n", passed, failed);
  // Closed only after the last call, since every pointer in lib refers into the library.
  dlclose(handle);
  return failed ? 1 : 0;
}
