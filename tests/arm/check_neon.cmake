# Checks that the ARM build of the library runs its kernels on NEON:
# disassembles the shared library and, for every kernel that the kernel
# table (pcm_engine/kernels/table.cpp) names in its NEON column, counts the
# NEON instructions of the kernel and of every function of the library that
# it calls, directly or further down (what the kernel runs).
#
#   cmake -DOBJDUMP=llvm-objdump-14 -DLIBRARY=libwrapzubpcmcalbody.so -DCOMPILER=Clang \
#         -DTABLE=pcm_engine/kernels/table.cpp -P check_neon.cmake
#
# OBJDUMP is GNU objdump for the target or llvm-objdump; both print
# "<name>:" headers and "<name>" call targets. COMPILER is the build's
# compiler (GNU or Clang): a kernel that is scalar under one of them would be
# listed below as such, with the count of its vector instructions. Every
# other kernel must hold NEON instructions, and the kinds its loops need.
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP LIBRARY COMPILER TABLE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_neon.cmake needs -D${var}=...")
  endif()
endforeach()

# The NEON instructions a kernel must hold beyond a vector instruction at
# all (every kind listed): for the big-endian 16-bit samples byte reversals,
# or the byte planes of a de-interleaving load stored back the other way
# round; interleaving stores for 8-bit samples and mono pairs,
# de-interleaving loads for 32-bit words (whose bytes are stored reversed for
# big-endian ones), float to word conversions for binary32, the reversal of
# 8-byte units by halves, table lookups for the 5- and 7-channel groups,
# structure loads for the 24-bit formats (three bytes a sample) and for the
# down-mixes, interleaving stores of sample pairs for the fold to six and the
# five-to-six expansion. A kernel of the table that is not listed needs NEON
# only.
set(kinds_u8_to16              "vst2\\.8")
set(kinds_u8_to16_twice        "vst4\\.8")
set(kinds_s8_to16              "vst2\\.8")
set(kinds_s8_to16_twice        "vst4\\.8")
set(kinds_s16le_to16_twice     "vst2\\.16")
set(kinds_s16be_to16           "vld2\\.8|vst2\\.8")
set(kinds_s16be_to16_twice     "vld2\\.8|vst4\\.8")
set(kinds_s16be_frame          "vld2\\.8|vst2\\.8")
set(kinds_s24le_to16           "vld3\\.8")
set(kinds_s24le_to32           "vld3\\.8|vst4\\.8")
set(kinds_s24be_to16           "vld3\\.8")
set(kinds_s24be_to32           "vld3\\.8|vst4\\.8")
set(kinds_s32le_to16           "vld2\\.16")
set(kinds_s32be_to16           "vld2\\.16|vrev16\\.8")
set(kinds_s32be_to32           "vld4\\.8")
set(kinds_s32be_frame          "vld4\\.8")
set(kinds_f32le_to16           "vcvt\\.s32\\.f32\t[qd]")
set(kinds_f32le_to32           "vcvt\\.s32\\.f32\t[qd]")
set(kinds_f32le_frame          "vcvt\\.s32\\.f32\t[qd]")
set(kinds_f32be_to16           "vcvt\\.s32\\.f32\t[qd]|vrev32\\.8")
set(kinds_f32be_to32           "vcvt\\.s32\\.f32\t[qd]|vrev32\\.8")
set(kinds_f32be_frame          "vcvt\\.s32\\.f32\t[qd]|vrev32\\.8")
set(kinds_f64be_to16           "vrev64\\.8")
set(kinds_f64be_to32           "vrev64\\.8")
set(kinds_f64be_frame          "vrev64\\.8")
set(kinds_reverse64            "vrev32\\.8|vst2\\.32")
set(kinds_hdmv_s16_mono        "vld2\\.16|vrev16\\.8")
set(kinds_hdmv_s16_ch3         "vld4\\.16|vst3\\.16")
set(kinds_hdmv_s16_ch5         "vld2\\.8|vzip\\.8")
set(kinds_hdmv_s16_six         "vrev16\\.8|vst3\\.32")
set(kinds_hdmv_s16_ch7         "vld2\\.8|vtbl\\.8")
set(kinds_hdmv_s24_mono_to16   "vld3\\.8|vsli\\.32")
set(kinds_hdmv_s24_ch3_to16    "vld3\\.8|vuzp\\.8|vst3\\.16")
set(kinds_hdmv_s24_ch5_to16    "vld3\\.8|vzip\\.8")
set(kinds_hdmv_s24_six_to16    "vld3\\.8|vst3\\.32")
set(kinds_hdmv_s24_ch7_to16    "vld3\\.8|vtbl\\.8")
set(kinds_hdmv_s16_ch8         "vrev16\\.8|vtrn\\.16|vst4\\.32")
set(kinds_hdmv_s24_ch8_to16    "vld3\\.8|vtrn\\.16|vst4\\.32")
set(kinds_hdmv_s24_mono_to32   "vld3\\.8|vtbl\\.8|vst4\\.8")
set(kinds_hdmv_s24_ch3_to32    "vld3\\.8|vtbl\\.8|vst4\\.8")
set(kinds_hdmv_s24_ch5_to32    "vld3\\.8|vtbl\\.8|vst4\\.8")
set(kinds_hdmv_s24_ch7_to32    "vld3\\.8|vtbl\\.8|vst4\\.8")
set(kinds_down_mix16_ch3       "vld3\\.16")
set(kinds_down_mix16_ch4       "vld4\\.16")
set(kinds_down_mix16_ch5       "vld4\\.8|vtbl\\.8")
set(kinds_down_mix16_ch6       "vld3\\.32")
set(kinds_down_mix16_ch7       "vld4\\.8|vtbl\\.8")
set(kinds_down_mix16_ch8       "vld4\\.32")
set(kinds_down_mix32_ch3       "vld3\\.32")
set(kinds_down_mix32_ch4       "vld4\\.32")
set(kinds_down_mix32_ch6       "vld3\\.32")
set(kinds_down_mix32_ch8       "vld4\\.32")
set(kinds_fold_to_six_ch7      "vst3\\.32")
set(kinds_fold_to_six_ch8      "vld4\\.32|vst3\\.32")
set(kinds_five_to_six          "vst3\\.32")
set(kinds_down_mix16_hdmv51    "vld3\\.32")
set(kinds_down_mix16_hdmv71    "vld4\\.32")
set(kinds_down_mix32_hdmv51    "vld3\\.32")
set(kinds_down_mix32_hdmv71    "vld4\\.32")

# The kernels of the table's NEON column, each with its kinds.
file(READ "${TABLE}" table)
string(REGEX MATCHALL "ZUB_NEON\\(([a-z0-9_]+)\\)" named "${table}")
set(entries "")
set(seen_kernels "")
foreach(item IN LISTS named)
  string(REGEX REPLACE "ZUB_NEON\\(([a-z0-9_]+)\\)" "\\1" kernel "${item}")
  if(kernel STREQUAL "name" OR kernel IN_LIST seen_kernels)
    continue()
  endif()
  list(APPEND seen_kernels "${kernel}")
  list(APPEND entries "kernels::neon::${kernel}(" "${kinds_${kernel}}")
endforeach()
list(LENGTH seen_kernels kernel_count)
if(kernel_count LESS 10)
  message(FATAL_ERROR "found only ${kernel_count} NEON kernels in ${TABLE}: ${seen_kernels}")
endif()

# Kernels that are scalar under one compiler, with the number of vector
# instructions they hold, as "kernels::neon::name(" count pairs. None is
# today: every kernel is written with NEON intrinsics. A kernel that a
# compiler leaves scalar goes here with its count until it gains NEON; a
# count that changes means the list is out of date.
set(scalar_Clang "")
set(scalar_GNU "")

execute_process(COMMAND "${OBJDUMP}" -d --demangle --no-show-raw-insn "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${errors}")
endif()
# No list separators or brackets in the text, so names can sit in lists.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")

# The body of the function whose header line holds `text`: from its
# "<name>:" line to the next blank line, with the blocks of its mapping
# symbols. Sets name and body.
function(function_with text name_out body_out)
  string(FIND "${listing}" "${text}" at)
  set(${name_out} "" PARENT_SCOPE)
  set(${body_out} "" PARENT_SCOPE)
  while(NOT at EQUAL -1)
    # The header line around the match.
    string(SUBSTRING "${listing}" 0 ${at} before)
    string(FIND "${before}" "\n" line_start REVERSE)
    math(EXPR line_start "${line_start} + 1")
    string(SUBSTRING "${listing}" ${line_start} -1 rest)
    string(FIND "${rest}" "\n" line_end)
    string(SUBSTRING "${rest}" 0 ${line_end} header)
    if(header MATCHES "^[0-9a-f]+ <(.*)>:$")
      set(name "${CMAKE_MATCH_1}")
      string(SUBSTRING "${rest}" ${line_end} -1 rest)
      string(FIND "${rest}" "\n\n" body_end)
      string(SUBSTRING "${rest}" 0 ${body_end} body)
      # llvm-objdump starts a block at each mapping symbol ($t, $a, $d: code
      # or data within the function, as around a jump table); those blocks
      # are the function's too.
      string(SUBSTRING "${rest}" ${body_end} -1 after)
      while(after MATCHES "^\n\n[0-9a-f]+ <\\$[atd][.0-9]*>:\n")
        string(LENGTH "${CMAKE_MATCH_0}" skip)
        string(SUBSTRING "${after}" ${skip} -1 after)
        string(FIND "${after}" "\n\n" block_end)
        string(SUBSTRING "${after}" 0 ${block_end} block)
        string(APPEND body "\n${block}")
        if(block_end EQUAL -1)
          break()
        endif()
        string(SUBSTRING "${after}" ${block_end} -1 after)
      endwhile()
      set(${name_out} "${name}" PARENT_SCOPE)
      set(${body_out} "${body}" PARENT_SCOPE)
      return()
    endif()
    # Not a header (a call or branch that names it): look further on.
    math(EXPR next "${line_start} + ${line_end}")
    string(SUBSTRING "${listing}" ${next} -1 tail)
    string(FIND "${tail}" "${text}" offset)
    if(offset EQUAL -1)
      break()
    endif()
    math(EXPR at "${next} + ${offset}")
  endwhile()
endfunction()

# The entry point's body and the bodies of the library's functions that it
# calls or tail-calls, transitively.
function(runs_of entry out names_out)
  function_with("${entry}" name body)
  if(name STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    set(${names_out} "" PARENT_SCOPE)
    return()
  endif()
  set(seen "${name}")
  set(pending "${body}")
  set(all "")
  while(NOT pending STREQUAL "")
    set(current "${pending}")
    set(pending "")
    string(APPEND all "${current}\n")
    string(REGEX MATCHALL "\t(bl|blx|b\\.w|b)\t[^<\n]*<[^\n]*>" calls "${current}")
    foreach(call IN LISTS calls)
      if(NOT call MATCHES "<(.*)>$")
        continue()
      endif()
      set(callee "${CMAKE_MATCH_1}")
      # Branches within a function carry an offset; the runtime's and the C
      # library's functions are not the library's own.
      if(callee MATCHES "\\+0x" OR NOT callee MATCHES "zub::" OR callee IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${callee}")
      function_with("<${callee}>:" callee_name callee_body)
      string(APPEND pending "${callee_body}\n")
    endforeach()
  endwhile()
  set(${out} "${all}" PARENT_SCOPE)
  set(${names_out} "${seen}" PARENT_SCOPE)
endfunction()

function(count_matches body regex out)
  string(REGEX MATCHALL "${regex}" found "${body}")
  list(LENGTH found n)
  set(${out} ${n} PARENT_SCOPE)
endfunction()

# NEON data-processing and element load/store instructions: a mnemonic with
# an element type (.8 .16 .32 .64 .i16 .s32 .u8 .f32 ...) on q or d registers.
# VFP's binary64 arithmetic (vmul.f64 d16, ...) also names d registers but
# is scalar; NEON has no binary64 lanes, so lines with .f64 are left out.
set(vector_regex "\tv[a-z0-9]+\\.[isuf]?(8|16|32|64)[^\n]*[qd][0-9]+")
set(scalar_list "${scalar_${COMPILER}}")
set(failures "")
set(report "")
list(LENGTH entries entry_items)
math(EXPR last "${entry_items} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET entries ${i} entry)
  math(EXPR j "${i} + 1")
  list(GET entries ${j} kinds)
  runs_of("zub::pcm::${entry}" body names)
  if(body STREQUAL "")
    list(APPEND failures "no entry point zub::pcm::${entry}...) in the listing")
    continue()
  endif()
  string(REGEX REPLACE "[^\n]*\\.f64[^\n]*" "" body "${body}")
  count_matches("${body}" "${vector_regex}" vectors)
  list(LENGTH names functions)
  list(FIND scalar_list "${entry}" scalar_at)
  if(NOT scalar_at EQUAL -1)
    math(EXPR count_at "${scalar_at} + 1")
    list(GET scalar_list ${count_at} listed)
    string(APPEND report "  ${entry}...): scalar under ${COMPILER}, ${vectors} vector instructions "
      "(${functions} functions)\n")
    if(NOT vectors EQUAL listed)
      list(APPEND failures "${entry}...) is listed as scalar under ${COMPILER} with ${listed} vector "
        "instructions and has ${vectors}: update the list in check_neon.cmake")
    endif()
    continue()
  endif()
  set(kind_report "")
  if(NOT kinds STREQUAL "")
    string(REPLACE "|" ";" kind_list "${kinds}")
    foreach(kind IN LISTS kind_list)
      count_matches("${body}" "\t${kind}" n)
      string(REPLACE "\\" "" kind_name "${kind}")
      string(REPLACE "\t[qd]" " on vectors" kind_name "${kind_name}")
      string(APPEND kind_report ", ${n} ${kind_name}")
      if(n EQUAL 0)
        list(APPEND failures "${entry}...): no ${kind_name}")
      endif()
    endforeach()
  endif()
  string(APPEND report "  ${entry}...): ${vectors} NEON instructions${kind_report} (${functions} functions)\n")
  if(vectors EQUAL 0)
    list(APPEND failures "${entry}...): no NEON instruction")
  endif()
endforeach()

message(STATUS "Kernel entry points of ${LIBRARY} (${COMPILER}):\n${report}")
if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "Kernel entry points not on NEON:\n  ${failures}")
endif()
