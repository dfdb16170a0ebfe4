// SPDX-License-Identifier: ISC
/*
 * saferplus_jni.c - the native methods of org.saferplus.Native, over the
 * public C functions of saferplus.h, saferplus_modes.h and
 * saferplus_bluetooth.h.
 *
 * The Java classes check every argument before they get here; the glue
 * checks the lengths it relies on once more and returns NATIVE_BAD_ARGUMENT
 * rather than touch memory outside an array or a buffer. It calls nothing
 * but the JNIEnv function table and the library: no libc, no allocation.
 *
 * Java arrays are reached through GetPrimitiveArrayCritical, held only for
 * the one library call and released before any other JNI call (the one-call
 * EAX and GCM pin their four arrays one after the other, the nesting JNI
 * allows, and release them all before the tag is written back), or through
 * Get/SetByteArrayRegion into small locals; direct buffers through their
 * address. No pointer into a Java object outlives the native method.
 * Locals that held key material or a feedback register are wiped before
 * return. The states of the general modes live in direct buffers that the
 * Java side allocates with STATE_ALIGNMENT - 1 bytes to spare; the glue
 * places each state at the first 16-byte boundary inside its buffer (the
 * same place on every call, as a direct buffer never moves).
 *
 * The methods that work on a record or a state take its owner (the Key or
 * the mode object) too, unused here: as an argument it stays reachable for
 * the whole call, so the Java side's wiper, which wipes the buffers of
 * objects dropped without close(), cannot wipe one under the library.
 */
#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include "org_saferplus_Native.h"
#include "saferplus.h"
#include "saferplus_bluetooth.h"
#include "saferplus_modes.h"

/* Results and operations: the constants of Native.java, from the header
 * that javac generates from it with the methods' prototypes. */
#define NATIVE_OK ((jint)org_saferplus_Native_OK)
#define NATIVE_REFUSED ((jint)org_saferplus_Native_REFUSED)
#define NATIVE_OVERLAP ((jint)org_saferplus_Native_OVERLAP)
#define NATIVE_BAD_ARGUMENT ((jint)org_saferplus_Native_BAD_ARGUMENT)
#define NATIVE_NO_MEMORY ((jint)org_saferplus_Native_NO_MEMORY)
#define OP_ECB_ENCRYPT ((jint)org_saferplus_Native_ECB_ENCRYPT)
#define OP_ECB_DECRYPT ((jint)org_saferplus_Native_ECB_DECRYPT)
#define OP_CBC_ENCRYPT ((jint)org_saferplus_Native_CBC_ENCRYPT)
#define OP_CBC_DECRYPT ((jint)org_saferplus_Native_CBC_DECRYPT)
#define OP_CFB_ENCRYPT ((jint)org_saferplus_Native_CFB_ENCRYPT)
#define OP_CFB_DECRYPT ((jint)org_saferplus_Native_CFB_DECRYPT)
#define OP_OFB ((jint)org_saferplus_Native_OFB)
#define NATIVE_BAD_TAG ((jint)org_saferplus_Native_BAD_TAG)
#define MODE_CTR ((jint)org_saferplus_Native_CTR)
#define MODE_CFB128_ENCRYPT ((jint)org_saferplus_Native_CFB128_ENCRYPT)
#define MODE_CFB128_DECRYPT ((jint)org_saferplus_Native_CFB128_DECRYPT)
#define MODE_OFB128 ((jint)org_saferplus_Native_OFB128)
#define MODE_CMAC ((jint)org_saferplus_Native_CMAC)
#define MODE_EAX_ENCRYPT ((jint)org_saferplus_Native_EAX_ENCRYPT)
#define MODE_EAX_DECRYPT ((jint)org_saferplus_Native_EAX_DECRYPT)
#define MODE_GCM_ENCRYPT ((jint)org_saferplus_Native_GCM_ENCRYPT)
#define MODE_GCM_DECRYPT ((jint)org_saferplus_Native_GCM_DECRYPT)
#define STATE_ALIGNMENT ((size_t)org_saferplus_Native_STATE_ALIGNMENT)

/* The state sizes Native.java allocates for are the C structs' own. */
_Static_assert(sizeof(saferplus_ctr_state) == org_saferplus_Native_CTR_STATE_SIZE, "CTR state");
_Static_assert(sizeof(saferplus_cfb128_state) == org_saferplus_Native_CFB128_STATE_SIZE,
               "CFB-128 state");
_Static_assert(sizeof(saferplus_ofb128_state) == org_saferplus_Native_OFB128_STATE_SIZE,
               "OFB-128 state");
_Static_assert(sizeof(saferplus_cmac_state) == org_saferplus_Native_CMAC_STATE_SIZE, "CMAC state");
_Static_assert(sizeof(saferplus_eax_state) == org_saferplus_Native_EAX_STATE_SIZE, "EAX state");
_Static_assert(sizeof(saferplus_gcm_state) == org_saferplus_Native_GCM_STATE_SIZE, "GCM state");
_Static_assert(_Alignof(saferplus_gcm_state) <= org_saferplus_Native_STATE_ALIGNMENT &&
                   _Alignof(saferplus_eax_state) <= org_saferplus_Native_STATE_ALIGNMENT,
               "state alignment");

#define BLOCK SAFERPLUS_BLOCK_SIZE
#define RECORD SAFERPLUS_KEY_SCHEDULE_SIZE
/* Bytes processed per pinning of a Java array: whole blocks. */
#define PIECE ((jint)65536)

/* A wipe the optimiser must keep: every store goes through a volatile
 * pointer. The buffers are a few dozen bytes at most. */
static void wipe(void* p, size_t n) {
  volatile uint8_t* v = (volatile uint8_t*)p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

static uint8_t* record_address(JNIEnv* env, jobject record) {
  if (record == NULL) return NULL;
  if ((*env)->GetDirectBufferCapacity(env, record) < RECORD) return NULL;
  return (uint8_t*)(*env)->GetDirectBufferAddress(env, record);
}

/* Reads exactly n bytes of a Java array into a local. */
static int read_exact(JNIEnv* env, jbyteArray array, jsize n, uint8_t* to) {
  if (array == NULL || (*env)->GetArrayLength(env, array) != n) return 0;
  (*env)->GetByteArrayRegion(env, array, 0, n, (jbyte*)to);
  return 1;
}

/* Writes n bytes from a local into a Java array of exactly that length. */
static int write_exact(JNIEnv* env, jbyteArray array, jsize n, const uint8_t* from) {
  if (array == NULL || (*env)->GetArrayLength(env, array) != n) return 0;
  (*env)->SetByteArrayRegion(env, array, 0, n, (const jbyte*)from);
  return 1;
}

/* One side of a data transfer: a Java array or a direct buffer, an offset
 * into it. */
typedef struct side {
  jbyteArray array;
  jobject buffer;
  jint offset;
  uint8_t* address; /* of a direct buffer's first byte in range */
} side;

/* Checks that offset .. offset + len lies inside the array or buffer and,
 * for a buffer, sets the address (arrays are pinned later). */
static int locate(JNIEnv* env, side* s, jint len) {
  if (s->offset < 0 || len < 0) return 0;
  if (s->buffer != NULL) {
    jlong capacity = (*env)->GetDirectBufferCapacity(env, s->buffer);
    uint8_t* base = (uint8_t*)(*env)->GetDirectBufferAddress(env, s->buffer);
    if (base == NULL || capacity < 0 || (jlong)s->offset + len > capacity) return 0;
    s->address = base + s->offset;
    return 1;
  }
  if (s->array == NULL) return 0;
  return (jlong)s->offset + len <= (jlong)(*env)->GetArrayLength(env, s->array);
}

/* Checks the sides of a transfer of len bytes (the output only where there
 * is one): NATIVE_OK, and whether they are one Java array. */
static jint check_sides(JNIEnv* env, side* in, side* out, int has_out, jint len, int* same_array) {
  *same_array = 0;
  if (!locate(env, in, len)) return NATIVE_BAD_ARGUMENT;
  if (!has_out) return NATIVE_OK;
  if (!locate(env, out, len)) return NATIVE_BAD_ARGUMENT;
  *same_array = in->array != NULL && out->array != NULL &&
                (*env)->IsSameObject(env, in->array, out->array) == JNI_TRUE;
  if (*same_array && in->offset != out->offset &&
      (in->offset < out->offset ? out->offset - in->offset : in->offset - out->offset) < len) {
    return NATIVE_BAD_ARGUMENT;
  }
  if (in->buffer != NULL && out->buffer != NULL && in->address != out->address &&
      in->address < out->address + len && out->address < in->address + len) {
    return NATIVE_OVERLAP;
  }
  return NATIVE_OK;
}

/* One library call over n bytes, from `from` to `to` (NULL without an
 * output side); nonzero when the library refused it. */
typedef int32_t (*piece_fn)(void* ctx, const uint8_t* from, uint8_t* to, size_t n);

/* Runs len bytes through fn, with the Java arrays pinned one piece at a
 * time, so that a long call never holds off the garbage collector for long;
 * a mode's register or state carries on from piece to piece as from call to
 * call. Between pinning and release no other JNI call is made. The sides
 * are checked (check_sides). */
static jint in_pieces(JNIEnv* env, const side* in, const side* out, int has_out, int same_array,
                      jint len, piece_fn fn, void* ctx) {
  for (jint done = 0; done < len;) {
    jint n = len - done < PIECE ? len - done : PIECE;
    uint8_t* in_base = NULL;
    uint8_t* out_base = NULL;
    if (in->array != NULL) {
      in_base = (uint8_t*)(*env)->GetPrimitiveArrayCritical(env, in->array, NULL);
      if (in_base == NULL) return NATIVE_NO_MEMORY;
    }
    if (same_array) {
      out_base = in_base;
    } else if (has_out && out->array != NULL) {
      out_base = (uint8_t*)(*env)->GetPrimitiveArrayCritical(env, out->array, NULL);
      if (out_base == NULL) {
        if (in_base != NULL) {
          (*env)->ReleasePrimitiveArrayCritical(env, in->array, in_base, JNI_ABORT);
        }
        return NATIVE_NO_MEMORY;
      }
    }
    const uint8_t* from = (in_base != NULL ? in_base + in->offset : in->address) + done;
    uint8_t* to = NULL;
    if (has_out) to = (out_base != NULL ? out_base + out->offset : out->address) + done;
    int32_t refused = fn(ctx, from, to, (size_t)n);
    if (out_base != NULL && !same_array) {
      (*env)->ReleasePrimitiveArrayCritical(env, out->array, out_base, 0);
    }
    if (in_base != NULL) {
      /* An input that is also the output was written: copy it back. */
      (*env)->ReleasePrimitiveArrayCritical(env, in->array, in_base, same_array ? 0 : JNI_ABORT);
    }
    if (refused != 0) return NATIVE_REFUSED;
    done += n;
  }
  return NATIVE_OK;
}

static int32_t call(jint op, const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                    const uint8_t* ks) {
  if (op == OP_ECB_ENCRYPT) return saferplus_ecbencode_n(in, out, len / BLOCK, ks);
  if (op == OP_ECB_DECRYPT) return saferplus_ecbdecode_n(in, out, len / BLOCK, ks);
  if (op == OP_CBC_ENCRYPT) return saferplus_cbcencode_n(in, out, len / BLOCK, iv, ks);
  if (op == OP_CBC_DECRYPT) return saferplus_cbcdecode_n(in, out, len / BLOCK, iv, ks);
  if (op == OP_CFB_ENCRYPT) return saferplus_cfbencode_n(in, out, len, iv, ks);
  if (op == OP_CFB_DECRYPT) return saferplus_cfbdecode_n(in, out, len, iv, ks);
  return saferplus_ofbencode_n(in, out, len, iv, ks);
}

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved) {
  (void)vm;
  (void)reserved;
  return JNI_VERSION_1_6;
}

JNIEXPORT jint JNICALL Java_org_saferplus_Native_init(JNIEnv* env, jclass cls, jobject owner,
                                                      jbyteArray key, jobject record) {
  (void)cls;
  (void)owner;
  uint8_t* ks = record_address(env, record);
  if (ks == NULL || key == NULL) return NATIVE_BAD_ARGUMENT;
  jsize n = (*env)->GetArrayLength(env, key);
  if (n != 16 && n != 24 && n != 32) return NATIVE_BAD_ARGUMENT;
  uint8_t copy[32];
  (*env)->GetByteArrayRegion(env, key, 0, n, (jbyte*)copy);
  int32_t ok = safer_init(copy, (int32_t)n, ks);
  wipe(copy, sizeof copy);
  return ok == 1 ? NATIVE_OK : NATIVE_REFUSED;
}

/* Every byte of a direct buffer: a key's record, or a state's buffer with
 * the bytes around the state. */
JNIEXPORT void JNICALL Java_org_saferplus_Native_wipe(JNIEnv* env, jclass cls, jobject buffer) {
  (void)cls;
  if (buffer == NULL) return;
  uint8_t* at = (uint8_t*)(*env)->GetDirectBufferAddress(env, buffer);
  jlong capacity = (*env)->GetDirectBufferCapacity(env, buffer);
  if (at != NULL && capacity > 0) wipe(at, (size_t)capacity);
}

/* Any mode over len bytes from one side to the other. The register, for the
 * modes that have one, is a 16-byte Java array read before and written back
 * after the call. */
/* The operations of run(): the library call over one piece. */
typedef struct run_piece {
  jint op;
  uint8_t* reg;
  const uint8_t* ks;
} run_piece;

static int32_t run_one(void* ctx, const uint8_t* from, uint8_t* to, size_t n) {
  const run_piece* r = (const run_piece*)ctx;
  return call(r->op, from, to, (uint32_t)n, r->reg, r->ks);
}

/* Any mode over len bytes from one side to the other. The register, for the
 * modes that have one, is a 16-byte Java array read before and written back
 * after the call. */
JNIEXPORT jint JNICALL Java_org_saferplus_Native_run(JNIEnv* env, jclass cls, jobject owner,
                                                     jint op, jobject record, jbyteArray iv,
                                                     jbyteArray in_array, jobject in_buffer,
                                                     jint in_offset, jbyteArray out_array,
                                                     jobject out_buffer, jint out_offset,
                                                     jint len) {
  (void)cls;
  (void)owner;
  if (op < OP_ECB_ENCRYPT || op > OP_OFB) return NATIVE_BAD_ARGUMENT;
  int chained = op != OP_ECB_ENCRYPT && op != OP_ECB_DECRYPT;
  int blocks = op <= OP_CBC_DECRYPT;
  if (len < 0 || (blocks && len % BLOCK != 0)) return NATIVE_BAD_ARGUMENT;
  const uint8_t* ks = record_address(env, record);
  if (ks == NULL) return NATIVE_BAD_ARGUMENT;

  side in = {in_array, in_buffer, in_offset, NULL};
  side out = {out_array, out_buffer, out_offset, NULL};
  int same_array;
  jint checked = check_sides(env, &in, &out, 1, len, &same_array);
  if (checked != NATIVE_OK) return checked;

  uint8_t reg[BLOCK];
  if (chained && !read_exact(env, iv, BLOCK, reg)) return NATIVE_BAD_ARGUMENT;
  run_piece r = {op, reg, ks};
  jint result = in_pieces(env, &in, &out, 1, same_array, len, run_one, &r);
  if (result == NATIVE_OK && chained) write_exact(env, iv, BLOCK, reg);
  wipe(reg, sizeof reg);
  return result;
}

JNIEXPORT jint JNICALL Java_org_saferplus_Native_ar(JNIEnv* env, jclass cls, jboolean prime,
                                                    jbyteArray key, jbyteArray in, jbyteArray out) {
  (void)cls;
  uint8_t k[16], x[16], y[16];
  jint result = NATIVE_BAD_ARGUMENT;
  if (read_exact(env, key, 16, k) && read_exact(env, in, 16, x)) {
    if (prime) {
      saferplus_bt_ar_prime(k, x, y);
    } else {
      saferplus_bt_ar(k, x, y);
    }
    if (write_exact(env, out, 16, y)) result = NATIVE_OK;
  }
  wipe(k, sizeof k);
  wipe(x, sizeof x);
  wipe(y, sizeof y);
  return result;
}

JNIEXPORT jint JNICALL Java_org_saferplus_Native_e1(JNIEnv* env, jclass cls, jbyteArray key,
                                                    jbyteArray rand, jbyteArray address,
                                                    jbyteArray sres, jbyteArray aco) {
  (void)cls;
  uint8_t k[16], r[16], a[6], s[4], c[12];
  jint result = NATIVE_BAD_ARGUMENT;
  if (read_exact(env, key, 16, k) && read_exact(env, rand, 16, r) &&
      read_exact(env, address, 6, a)) {
    saferplus_bt_e1(k, r, a, s, c);
    if (write_exact(env, sres, 4, s) && write_exact(env, aco, 12, c)) result = NATIVE_OK;
  }
  wipe(k, sizeof k);
  wipe(s, sizeof s);
  wipe(c, sizeof c);
  return result;
}

JNIEXPORT jint JNICALL Java_org_saferplus_Native_e21(JNIEnv* env, jclass cls, jbyteArray rand,
                                                     jbyteArray address, jbyteArray out) {
  (void)cls;
  uint8_t r[16], a[6], k[16];
  jint result = NATIVE_BAD_ARGUMENT;
  if (read_exact(env, rand, 16, r) && read_exact(env, address, 6, a)) {
    saferplus_bt_e21(r, a, k);
    if (write_exact(env, out, 16, k)) result = NATIVE_OK;
  }
  wipe(k, sizeof k);
  return result;
}

JNIEXPORT jint JNICALL Java_org_saferplus_Native_e22(JNIEnv* env, jclass cls, jbyteArray rand,
                                                     jbyteArray pin, jbyteArray address,
                                                     jbyteArray out) {
  (void)cls;
  uint8_t r[16], p[16], a[6], k[16];
  jint result = NATIVE_BAD_ARGUMENT;
  jsize n = pin == NULL ? 0 : (*env)->GetArrayLength(env, pin);
  if (n >= 1 && n <= 16 && read_exact(env, rand, 16, r) && read_exact(env, pin, n, p) &&
      read_exact(env, address, 6, a)) {
    if (saferplus_bt_e22(r, p, (uint32_t)n, a, k) != 0) {
      result = NATIVE_REFUSED;
    } else if (write_exact(env, out, 16, k)) {
      result = NATIVE_OK;
    }
  }
  wipe(p, sizeof p);
  wipe(k, sizeof k);
  return result;
}

JNIEXPORT jint JNICALL Java_org_saferplus_Native_e3(JNIEnv* env, jclass cls, jbyteArray key,
                                                    jbyteArray rand, jbyteArray cof,
                                                    jbyteArray out) {
  (void)cls;
  uint8_t k[16], r[16], c[12], kc[16];
  jint result = NATIVE_BAD_ARGUMENT;
  if (read_exact(env, key, 16, k) && read_exact(env, rand, 16, r) && read_exact(env, cof, 12, c)) {
    saferplus_bt_e3(k, r, c, kc);
    if (write_exact(env, out, 16, kc)) result = NATIVE_OK;
  }
  wipe(k, sizeof k);
  wipe(c, sizeof c);
  wipe(kc, sizeof kc);
  return result;
}

/* ---- The general modes ---- */

static size_t state_size(jint mode) {
  if (mode == MODE_CTR) return sizeof(saferplus_ctr_state);
  if (mode == MODE_CFB128_ENCRYPT || mode == MODE_CFB128_DECRYPT) {
    return sizeof(saferplus_cfb128_state);
  }
  if (mode == MODE_OFB128) return sizeof(saferplus_ofb128_state);
  if (mode == MODE_CMAC) return sizeof(saferplus_cmac_state);
  if (mode == MODE_EAX_ENCRYPT || mode == MODE_EAX_DECRYPT) return sizeof(saferplus_eax_state);
  if (mode == MODE_GCM_ENCRYPT || mode == MODE_GCM_DECRYPT) return sizeof(saferplus_gcm_state);
  return 0;
}

static int is_aead(jint mode) {
  return mode >= MODE_EAX_ENCRYPT && mode <= MODE_GCM_DECRYPT;
}
static int is_eax(jint mode) {
  return mode == MODE_EAX_ENCRYPT || mode == MODE_EAX_DECRYPT;
}

/* The state of a mode in its direct buffer: at the first 16-byte boundary,
 * with the whole state inside the buffer. */
static void* state_address(JNIEnv* env, jobject state, jint mode) {
  size_t size = state_size(mode);
  if (state == NULL || size == 0) return NULL;
  jlong capacity = (*env)->GetDirectBufferCapacity(env, state);
  uint8_t* base = (uint8_t*)(*env)->GetDirectBufferAddress(env, state);
  if (base == NULL || capacity < 0 || (uint64_t)capacity < size + STATE_ALIGNMENT - 1) return NULL;
  uintptr_t at = ((uintptr_t)base + (STATE_ALIGNMENT - 1)) & ~(uintptr_t)(STATE_ALIGNMENT - 1);
  return (void*)at;
}

/* Pins a whole Java array for one library call, or (empty) gives a spare
 * address; 0 when the VM could not pin it. */
static int pin(JNIEnv* env, jbyteArray array, jsize n, uint8_t* spare, uint8_t** to) {
  if (n == 0) {
    *to = spare;
    return 1;
  }
  *to = (uint8_t*)(*env)->GetPrimitiveArrayCritical(env, array, NULL);
  return *to != NULL;
}

static void unpin(JNIEnv* env, jbyteArray array, jsize n, uint8_t* at, jint how) {
  if (n != 0 && at != NULL) (*env)->ReleasePrimitiveArrayCritical(env, array, at, how);
}

JNIEXPORT jint JNICALL Java_org_saferplus_Native_stateInit(JNIEnv* env, jclass cls, jobject owner,
                                                           jint mode, jobject state, jobject record,
                                                           jbyteArray iv) {
  (void)cls;
  (void)owner;
  void* st = state_address(env, state, mode);
  const uint8_t* ks = record_address(env, record);
  if (st == NULL || ks == NULL) return NATIVE_BAD_ARGUMENT;
  int32_t ok = -1;
  if (mode == MODE_CMAC) {
    ok = saferplus_cmac_init((saferplus_cmac_state*)st, ks);
  } else if (is_aead(mode)) {
    if (iv == NULL) return NATIVE_BAD_ARGUMENT;
    jsize n = (*env)->GetArrayLength(env, iv);
    if (n == 0 && !is_eax(mode)) return NATIVE_BAD_ARGUMENT;
    uint8_t spare[1];
    uint8_t* nonce;
    if (!pin(env, iv, n, spare, &nonce)) return NATIVE_NO_MEMORY;
    if (is_eax(mode)) {
      ok = saferplus_eax_init((saferplus_eax_state*)st, nonce, (size_t)n, ks);
    } else {
      ok = saferplus_gcm_init((saferplus_gcm_state*)st, nonce, (size_t)n, ks);
    }
    unpin(env, iv, n, nonce, JNI_ABORT);
  } else {
    uint8_t block[BLOCK];
    if (!read_exact(env, iv, BLOCK, block)) return NATIVE_BAD_ARGUMENT;
    if (mode == MODE_CTR) {
      ok = saferplus_ctr_init((saferplus_ctr_state*)st, block);
    } else if (mode == MODE_OFB128) {
      ok = saferplus_ofb128_init((saferplus_ofb128_state*)st, block);
    } else {
      ok = saferplus_cfb128_init((saferplus_cfb128_state*)st, block);
    }
    wipe(block, sizeof block);
  }
  return ok == 0 ? NATIVE_OK : NATIVE_REFUSED;
}

/* One library call of a mode over n bytes: data through (or, input_only,
 * into) the state. */
static int32_t step(jint mode, int input_only, void* st, const uint8_t* in, uint8_t* out, size_t n,
                    const uint8_t* ks) {
  if (input_only) {
    if (mode == MODE_CMAC) return saferplus_cmac_update((saferplus_cmac_state*)st, in, n, ks);
    if (is_eax(mode)) return saferplus_eax_aad((saferplus_eax_state*)st, in, n, ks);
    return saferplus_gcm_aad((saferplus_gcm_state*)st, in, n, ks);
  }
  if (mode == MODE_CTR) return saferplus_ctr_crypt((saferplus_ctr_state*)st, in, out, n, ks);
  if (mode == MODE_CFB128_ENCRYPT) {
    return saferplus_cfb128_encrypt((saferplus_cfb128_state*)st, in, out, n, ks);
  }
  if (mode == MODE_CFB128_DECRYPT) {
    return saferplus_cfb128_decrypt((saferplus_cfb128_state*)st, in, out, n, ks);
  }
  if (mode == MODE_OFB128)
    return saferplus_ofb128_crypt((saferplus_ofb128_state*)st, in, out, n, ks);
  if (mode == MODE_EAX_ENCRYPT)
    return saferplus_eax_encrypt((saferplus_eax_state*)st, in, out, n, ks);
  if (mode == MODE_EAX_DECRYPT)
    return saferplus_eax_decrypt((saferplus_eax_state*)st, in, out, n, ks);
  if (mode == MODE_GCM_ENCRYPT)
    return saferplus_gcm_encrypt((saferplus_gcm_state*)st, in, out, n, ks);
  return saferplus_gcm_decrypt((saferplus_gcm_state*)st, in, out, n, ks);
}

/* The operation of stateUpdate(): a mode's step over one piece. */
typedef struct state_piece {
  jint mode;
  int input_only;
  void* st;
  const uint8_t* ks;
} state_piece;

static int32_t state_one(void* ctx, const uint8_t* from, uint8_t* to, size_t n) {
  const state_piece* p = (const state_piece*)ctx;
  return step(p->mode, p->input_only, p->st, from, to, n, p->ks);
}

JNIEXPORT jint JNICALL Java_org_saferplus_Native_stateUpdate(
    JNIEnv* env, jclass cls, jobject owner, jint mode, jboolean input_only, jobject state,
    jobject record, jbyteArray in_array, jobject in_buffer, jint in_offset, jbyteArray out_array,
    jobject out_buffer, jint out_offset, jint len) {
  (void)cls;
  (void)owner;
  int only = input_only == JNI_TRUE;
  void* st = state_address(env, state, mode);
  const uint8_t* ks = record_address(env, record);
  if (st == NULL || ks == NULL || len < 0) return NATIVE_BAD_ARGUMENT;
  if (mode == MODE_CMAC ? !only : only && !is_aead(mode)) return NATIVE_BAD_ARGUMENT;

  side in = {in_array, in_buffer, in_offset, NULL};
  side out = {out_array, out_buffer, out_offset, NULL};
  int same_array;
  jint checked = check_sides(env, &in, &out, !only, len, &same_array);
  if (checked != NATIVE_OK) return checked;
  state_piece p = {mode, only, st, ks};
  return in_pieces(env, &in, &out, !only, same_array, len, state_one, &p);
}

JNIEXPORT jint JNICALL Java_org_saferplus_Native_stateFinish(JNIEnv* env, jclass cls, jobject owner,
                                                             jint mode, jboolean verify,
                                                             jobject state, jobject record,
                                                             jbyteArray tag) {
  (void)cls;
  (void)owner;
  void* st = state_address(env, state, mode);
  const uint8_t* ks = record_address(env, record);
  if (st == NULL || ks == NULL || tag == NULL) return NATIVE_BAD_ARGUMENT;
  if (mode != MODE_CMAC && !is_aead(mode)) return NATIVE_BAD_ARGUMENT;
  jsize n = (*env)->GetArrayLength(env, tag);
  jsize min = mode == MODE_CMAC ? SAFERPLUS_CMAC_MIN_TAG : SAFERPLUS_AEAD_MIN_TAG;
  if (n < min || n > BLOCK) return NATIVE_BAD_ARGUMENT;
  uint8_t t[BLOCK];
  int32_t ok;
  if (verify == JNI_TRUE) {
    (*env)->GetByteArrayRegion(env, tag, 0, n, (jbyte*)t);
    if (mode == MODE_CMAC) {
      ok = saferplus_cmac_verify((saferplus_cmac_state*)st, t, (size_t)n, ks);
    } else if (is_eax(mode)) {
      ok = saferplus_eax_verify((saferplus_eax_state*)st, t, (size_t)n, ks);
    } else {
      ok = saferplus_gcm_verify((saferplus_gcm_state*)st, t, (size_t)n, ks);
    }
    wipe(t, sizeof t);
    return ok == 0 ? NATIVE_OK : NATIVE_BAD_TAG;
  }
  if (mode == MODE_CMAC) {
    ok = saferplus_cmac_final((saferplus_cmac_state*)st, t, (size_t)n, ks);
  } else if (is_eax(mode)) {
    ok = saferplus_eax_final((saferplus_eax_state*)st, t, (size_t)n, ks);
  } else {
    ok = saferplus_gcm_final((saferplus_gcm_state*)st, t, (size_t)n, ks);
  }
  if (ok == 0) (*env)->SetByteArrayRegion(env, tag, 0, n, (const jbyte*)t);
  wipe(t, sizeof t);
  return ok == 0 ? NATIVE_OK : NATIVE_REFUSED;
}

JNIEXPORT void JNICALL Java_org_saferplus_Native_stateWipe(JNIEnv* env, jclass cls, jint mode,
                                                           jobject state) {
  (void)cls;
  void* st = state_address(env, state, mode);
  if (st == NULL) return;
  if (mode == MODE_CTR) {
    saferplus_ctr_wipe((saferplus_ctr_state*)st);
  } else if (mode == MODE_CFB128_ENCRYPT || mode == MODE_CFB128_DECRYPT) {
    saferplus_cfb128_wipe((saferplus_cfb128_state*)st);
  } else if (mode == MODE_OFB128) {
    saferplus_ofb128_wipe((saferplus_ofb128_state*)st);
  } else if (mode == MODE_CMAC) {
    saferplus_cmac_wipe((saferplus_cmac_state*)st);
  } else if (is_eax(mode)) {
    saferplus_eax_wipe((saferplus_eax_state*)st);
  } else {
    saferplus_gcm_wipe((saferplus_gcm_state*)st);
  }
  /* And the whole buffer, the bytes before and after the state included. */
  wipe((*env)->GetDirectBufferAddress(env, state),
       (size_t)(*env)->GetDirectBufferCapacity(env, state));
}

/* EAX or GCM in one call. The tag is read before and written after the
 * arrays are pinned; nonce, AAD, input and output are pinned together for
 * the one library call (an open cannot go in pieces without releasing
 * plaintext before the tag is checked). The library reads each input byte
 * once, so a Java thread that writes the pinned input meanwhile cannot have
 * bytes decrypted that the tag did not cover. */
JNIEXPORT jint JNICALL Java_org_saferplus_Native_aead(JNIEnv* env, jclass cls, jobject owner,
                                                      jint mode, jobject record, jbyteArray nonce,
                                                      jbyteArray aad, jbyteArray in_array,
                                                      jobject in_buffer, jint in_offset,
                                                      jbyteArray out_array, jobject out_buffer,
                                                      jint out_offset, jint len, jbyteArray tag) {
  (void)cls;
  (void)owner;
  const uint8_t* ks = record_address(env, record);
  if (!is_aead(mode) || ks == NULL || nonce == NULL || aad == NULL || tag == NULL || len < 0) {
    return NATIVE_BAD_ARGUMENT;
  }
  int open = mode == MODE_EAX_DECRYPT || mode == MODE_GCM_DECRYPT;
  jsize nonce_len = (*env)->GetArrayLength(env, nonce);
  jsize aad_len = (*env)->GetArrayLength(env, aad);
  jsize tag_len = (*env)->GetArrayLength(env, tag);
  if ((nonce_len == 0 && !is_eax(mode)) || tag_len < SAFERPLUS_AEAD_MIN_TAG ||
      tag_len > SAFERPLUS_AEAD_MAX_TAG) {
    return NATIVE_BAD_ARGUMENT;
  }
  side in = {in_array, in_buffer, in_offset, NULL};
  side out = {out_array, out_buffer, out_offset, NULL};
  int same_array;
  jint checked = check_sides(env, &in, &out, 1, len, &same_array);
  if (checked != NATIVE_OK) return checked;
  jsize in_len = len == 0 || in.array == NULL ? 0 : (*env)->GetArrayLength(env, in.array);
  jsize out_len =
      len == 0 || out.array == NULL || same_array ? 0 : (*env)->GetArrayLength(env, out.array);

  uint8_t t[BLOCK];
  if (open) (*env)->GetByteArrayRegion(env, tag, 0, tag_len, (jbyte*)t);

  uint8_t spare[4];
  uint8_t *n_at = NULL, *a_at = NULL, *i_at = NULL, *o_at = NULL;
  int32_t ok = -1;
  jint result = NATIVE_NO_MEMORY;
  if (pin(env, nonce, nonce_len, &spare[0], &n_at) && pin(env, aad, aad_len, &spare[1], &a_at) &&
      pin(env, in.array, in_len, &spare[2], &i_at) &&
      pin(env, out.array, out_len, &spare[3], &o_at)) {
    const uint8_t* from = in.array == NULL ? in.address : i_at + (in_len == 0 ? 0 : in.offset);
    uint8_t* to = out.array == NULL ? out.address
                  : same_array      ? i_at + (in_len == 0 ? 0 : in.offset)
                                    : o_at + (out_len == 0 ? 0 : out.offset);
    if (mode == MODE_EAX_ENCRYPT) {
      ok = saferplus_eax_seal(n_at, (size_t)nonce_len, a_at, (size_t)aad_len, from, to, (size_t)len,
                              t, (size_t)tag_len, ks);
    } else if (mode == MODE_EAX_DECRYPT) {
      ok = saferplus_eax_open(n_at, (size_t)nonce_len, a_at, (size_t)aad_len, from, to, (size_t)len,
                              t, (size_t)tag_len, ks);
    } else if (mode == MODE_GCM_ENCRYPT) {
      ok = saferplus_gcm_seal(n_at, (size_t)nonce_len, a_at, (size_t)aad_len, from, to, (size_t)len,
                              t, (size_t)tag_len, ks);
    } else {
      ok = saferplus_gcm_open(n_at, (size_t)nonce_len, a_at, (size_t)aad_len, from, to, (size_t)len,
                              t, (size_t)tag_len, ks);
    }
    result = ok == 0 ? NATIVE_OK : open ? NATIVE_BAD_TAG : NATIVE_REFUSED;
  }
  /* Released in the reverse order. The output is copied back (where the VM
   * gave a copy) after a successful call and after a bad tag, which the
   * library answers with zeros: pinned or copied, the array then reads the
   * same. A refused call wrote nothing. */
  jint keep = ok == 0 || result == NATIVE_BAD_TAG ? 0 : JNI_ABORT;
  unpin(env, out.array, out_len, o_at, keep);
  unpin(env, in.array, in_len, i_at, same_array ? keep : JNI_ABORT);
  unpin(env, aad, aad_len, a_at, JNI_ABORT);
  unpin(env, nonce, nonce_len, n_at, JNI_ABORT);
  if (result == NATIVE_OK && !open) (*env)->SetByteArrayRegion(env, tag, 0, tag_len, (jbyte*)t);
  wipe(t, sizeof t);
  return result;
}
