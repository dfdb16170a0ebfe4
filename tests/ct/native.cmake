# SPDX-License-Identifier: ISC
# Constant time shown on this x86-64 CPU, as the Release build compiles the
# code: check_native_trace.py runs the trace driver, linked with
# native_tracer.c, which steps itself through every operation twice with
# different secrets and logs the general-purpose registers at every
# instruction of the functions under check; the two runs are compared as
# check_trace.py compares the emulator's on ARM. Valgrind cannot run the
# AVX-512 code and MemorySanitizer checks it only in a build of its own, so
# this is the check of the vbmi code that ships. It is linked statically at a
# fixed address by GNU ld, whose link map tells which object file each
# function came from.
add_executable(native_trace_driver
  ${CMAKE_CURRENT_LIST_DIR}/trace_driver.cpp ${CMAKE_CURRENT_LIST_DIR}/native_tracer.c)
target_link_libraries(native_trace_driver PRIVATE saferplus_internal)
set_target_properties(native_trace_driver PROPERTIES POSITION_INDEPENDENT_CODE OFF)
set(saferplus_native_map ${CMAKE_CURRENT_BINARY_DIR}/native_trace_driver.map)
target_link_options(native_trace_driver PRIVATE -static $<$<CXX_COMPILER_ID:GNU>:-no-pie>
  -fuse-ld=bfd LINKER:-Map=${saferplus_native_map})
saferplus_warnings(native_trace_driver)
find_program(SAFERPLUS_GNU_NM nm REQUIRED)
find_program(SAFERPLUS_GNU_OBJDUMP objdump REQUIRED)

set(saferplus_native_check
  ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_native_trace.py
  --driver $<TARGET_FILE:native_trace_driver> --map ${saferplus_native_map}
  --nm ${SAFERPLUS_GNU_NM} --objdump ${SAFERPLUS_GNU_OBJDUMP})
# Under the full register check: every function compiled from an
# implementation's sources, and the carry-less multiply GHASH that GCM runs
# with it; but vbmi's CFB-8 encryption and OFB-8 byte loop, which moves
# each input and output byte through a general-purpose register on its way
# into and out of the vector state, and the AVX2 byte-sliced batches, which
# read subkey bytes into general-purpose registers to spread them across
# vectors. Those, and everything else in the library (the modes, key setup,
# the dispatch, Ar, the portable GHASH), which holds data or key bytes in
# general-purpose registers by design, are compared by branches and
# addresses.
set(saferplus_native_library "libsaferplus_internal\\.a\\(")
set(saferplus_native_ghash "ghash_x86_v?pclmul")
set(saferplus_vbmi_byte_loop "::(stream<|cfb_encode_stream_vbmi\\(|ofb_stream_vbmi\\()")
set(saferplus_native_vbmi "\\((block_x86_vbmi(_sliced)?|${saferplus_native_ghash})\\.cpp\\.o\\):")
string(APPEND saferplus_native_vbmi "(?!.*${saferplus_vbmi_byte_loop})")
set(saferplus_native_avx2 "\\((block_x86_avx2|${saferplus_native_ghash})\\.cpp\\.o\\):")
set(saferplus_native_ssse3 "\\((block_x86_ssse3|${saferplus_native_ghash})\\.cpp\\.o\\):")
set(saferplus_flags_vbmi avx512f,avx512bw,avx512vl,avx512vbmi)
set(saferplus_flags_avx2 avx2)
set(saferplus_flags_ssse3 ssse3)

# The vbmi code as both compilers build it; the SSSE3 and AVX2 code, which
# memcheck also checks (the ct preset), as gcc does. A single step costs
# some 20 microseconds under a hypervisor: ct.ssse3 and ct.portable_control
# step 1.6 million instructions each, ct.avx2 0.6, ct.vbmi 0.3.
set(saferplus_native_implementations vbmi)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND saferplus_native_implementations avx2 ssse3)
endif()
foreach(impl IN LISTS saferplus_native_implementations)
  add_test(NAME ct.${impl}
    COMMAND ${saferplus_native_check} --implementation ${impl}
      --cpu-flags ${saferplus_flags_${impl}} --functions "${saferplus_native_${impl}}" --address-functions "${saferplus_native_library}")
  set_tests_properties(ct.${impl} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endforeach()
add_test(NAME ct.ghash
  COMMAND ${saferplus_native_check} --implementation ghash --cpu-flags pclmulqdq
    --functions "\\((${saferplus_native_ghash})\\.cpp\\.o\\):"
    --address-functions "${saferplus_native_library}")

# The positive controls: the table-driven portable block code and inverse
# round must show a secret-dependent address in every operation that runs
# the cipher (all but key setup and the stream states' wipes), and the
# table-driven GHASH in its one, or the check could not catch one.
add_test(NAME ct.portable_control
  COMMAND ${saferplus_native_check} --implementation portable
    --expect-difference "^(?!init|stream_wipes$)"
    --functions "\\((block_portable|inverse_round)\\.cpp\\.o\\):"
    --address-functions "${saferplus_native_library}")
add_test(NAME ct.ghash_table_control
  COMMAND ${saferplus_native_check} --implementation ghash-table --expect-difference "."
    --functions ":ghash_table_control::")
set_tests_properties(ct.ghash ct.portable_control ct.ghash_table_control
  PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
