// SPDX-License-Identifier: ISC
/* Built without a libc (Android without the NDK), the glue still includes
 * the JDK's jni.h, which includes <stdio.h> but uses nothing from it: this
 * empty header stands in for it there and nowhere else. */
#ifndef SAFERPLUS_JNI_FREESTANDING_STDIO_H
#define SAFERPLUS_JNI_FREESTANDING_STDIO_H
#endif
