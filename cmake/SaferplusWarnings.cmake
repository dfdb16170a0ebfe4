# SPDX-License-Identifier: ISC
# Warning flags shared by every target of the project; errors with
# SAFERPLUS_WERROR, as CI builds it with both gcc and clang.
function(saferplus_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wcast-qual -Wformat=2 -Wundef -Wdouble-promotion -Wnull-dereference
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>
    $<$<COMPILE_LANGUAGE:C>:-Wstrict-prototypes -Wmissing-prototypes>)
  if(SAFERPLUS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
