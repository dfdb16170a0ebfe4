/*
 * saferplus_jni.c - the native methods of org.saferplus.Native, over the
 * public C functions of saferplus.h and saferplus_bluetooth.h.
 *
 * The Java classes check every argument before they get here; the glue
 * checks the lengths it relies on once more and returns NATIVE_BAD_ARGUMENT
 * rather than touch memory outside an array or a buffer. It calls nothing
 * but the JNIEnv function table and the library: no libc, no allocation.
 *
 * Java arrays are reached through GetPrimitiveArrayCritical, held only for
 * the one library call and released before any other JNI call, or through
 * Get/SetByteArrayRegion into small locals; direct buffers through their
 * address. No pointer into a Java object outlives the native method.
 * Locals that held key material or a feedback register are wiped before
 * return.
 */
#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include "org_saferplus_Native.h"
#include "saferplus.h"
#include "saferplus_bluetooth.h"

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

JNIEXPORT jint JNICALL Java_org_saferplus_Native_init(JNIEnv* env, jclass cls, jbyteArray key,
                                                      jobject record) {
  (void)cls;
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

JNIEXPORT void JNICALL Java_org_saferplus_Native_wipe(JNIEnv* env, jclass cls, jobject record) {
  (void)cls;
  uint8_t* ks = record_address(env, record);
  if (ks != NULL) wipe(ks, RECORD);
}

/* Any mode over len bytes from one side to the other. The register, for the
 * modes that have one, is a 16-byte Java array read before and written back
 * after the call. */
JNIEXPORT jint JNICALL Java_org_saferplus_Native_run(JNIEnv* env, jclass cls, jint op,
                                                     jobject record, jbyteArray iv,
                                                     jbyteArray in_array, jobject in_buffer,
                                                     jint in_offset, jbyteArray out_array,
                                                     jobject out_buffer, jint out_offset,
                                                     jint len) {
  (void)cls;
  if (op < OP_ECB_ENCRYPT || op > OP_OFB) return NATIVE_BAD_ARGUMENT;
  int chained = op != OP_ECB_ENCRYPT && op != OP_ECB_DECRYPT;
  int blocks = op <= OP_CBC_DECRYPT;
  if (len < 0 || (blocks && len % BLOCK != 0)) return NATIVE_BAD_ARGUMENT;
  const uint8_t* ks = record_address(env, record);
  if (ks == NULL) return NATIVE_BAD_ARGUMENT;

  side in = {in_array, in_buffer, in_offset, NULL};
  side out = {out_array, out_buffer, out_offset, NULL};
  if (!locate(env, &in, len) || !locate(env, &out, len)) return NATIVE_BAD_ARGUMENT;
  int same_array = in.array != NULL && out.array != NULL &&
                   (*env)->IsSameObject(env, in.array, out.array) == JNI_TRUE;
  if (same_array && in.offset != out.offset &&
      (in.offset < out.offset ? out.offset - in.offset : in.offset - out.offset) < len) {
    return NATIVE_BAD_ARGUMENT;
  }
  if (in.buffer != NULL && out.buffer != NULL && in.address != out.address &&
      in.address < out.address + len && out.address < in.address + len) {
    return NATIVE_OVERLAP;
  }

  uint8_t reg[BLOCK];
  if (chained && !read_exact(env, iv, BLOCK, reg)) return NATIVE_BAD_ARGUMENT;
  if (len == 0) {
    wipe(reg, sizeof reg);
    return NATIVE_OK;
  }

  /* Arrays are pinned one piece at a time, so that a long call never holds
   * off the garbage collector for long; the register carries on from piece
   * to piece as from call to call. Between pinning and release no other JNI
   * call is made. */
  jint result = NATIVE_OK;
  for (jint done = 0; done < len && result == NATIVE_OK;) {
    jint n = len - done < PIECE ? len - done : PIECE;
    uint8_t* in_base = NULL;
    uint8_t* out_base = NULL;
    if (in.array != NULL) {
      in_base = (uint8_t*)(*env)->GetPrimitiveArrayCritical(env, in.array, NULL);
      if (in_base == NULL) {
        result = NATIVE_NO_MEMORY;
        break;
      }
    }
    if (same_array) {
      out_base = in_base;
    } else if (out.array != NULL) {
      out_base = (uint8_t*)(*env)->GetPrimitiveArrayCritical(env, out.array, NULL);
      if (out_base == NULL) {
        if (in_base != NULL) {
          (*env)->ReleasePrimitiveArrayCritical(env, in.array, in_base, JNI_ABORT);
        }
        result = NATIVE_NO_MEMORY;
        break;
      }
    }
    const uint8_t* from = (in_base != NULL ? in_base + in.offset : in.address) + done;
    uint8_t* to = (out_base != NULL ? out_base + out.offset : out.address) + done;
    if (call(op, from, to, (uint32_t)n, reg, ks) != 0) result = NATIVE_REFUSED;
    if (out_base != NULL && !same_array) {
      (*env)->ReleasePrimitiveArrayCritical(env, out.array, out_base, 0);
    }
    if (in_base != NULL) {
      /* An input that is also the output was written: copy it back. */
      (*env)->ReleasePrimitiveArrayCritical(env, in.array, in_base, same_array ? 0 : JNI_ABORT);
    }
    done += n;
  }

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
