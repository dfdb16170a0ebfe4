# SPDX-License-Identifier: ISC
# What built an Android library, for the archive's metadata
# (bindings/java/android/assemble_aar.py): its ABI, the API level it was
# built for, and the NDK's major version, or, where no NDK built it, the
# compiler and its target.
if(ANDROID)
  set(saferplus_record_abi "${CMAKE_ANDROID_ARCH_ABI}")
  set(saferplus_record_api "${CMAKE_SYSTEM_VERSION}")
  string(REGEX MATCH "^[0-9]+" saferplus_record_ndk "${CMAKE_ANDROID_NDK_VERSION}")
  set(saferplus_record_target "${CMAKE_CXX_COMPILER_TARGET}")
else()
  set(saferplus_record_abi "${saferplus_android_abi}")
  set(saferplus_record_api "${SAFERPLUS_ANDROID_API}")
  set(saferplus_record_ndk "null")
  set(saferplus_record_target "${CMAKE_CXX_COMPILER_TARGET}")
endif()
if(NOT saferplus_record_abi OR NOT saferplus_record_api MATCHES "^[0-9]+$"
   OR NOT saferplus_record_ndk MATCHES "^([0-9]+|null)$")
  message(FATAL_ERROR "Android build: ABI '${saferplus_record_abi}', API level "
    "'${saferplus_record_api}' or NDK '${saferplus_record_ndk}' unknown")
endif()
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/android_build.json" CONTENT [=[
{
  "abi": "@saferplus_record_abi@",
  "api": @saferplus_record_api@,
  "ndk": @saferplus_record_ndk@,
  "compiler": "@CMAKE_CXX_COMPILER_ID@ @CMAKE_CXX_COMPILER_VERSION@",
  "target": "@saferplus_record_target@"
}
]=] @ONLY)
