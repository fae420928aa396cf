# Reads the built shared library with readelf and checks what a host's loader
# relies on: the ELF class and machine of the target, the SONAME and the
# NEEDED entries, the sizes of the exported data words and, for 32-bit ARM,
# the instruction set and the soft-float calling convention.
#
# cmake -DREADELF=readelf -DLIBRARY=libwrapzubpcmcalbody.so -DPOINTER_BYTES=4
#       -DMACHINE=ARM -DSONAME=libwrapzubpcmcalbody.so.1 -DNEEDED="liblog.so.0|libc.so.6"
#       -P check_elf.cmake
# MACHINE is readelf's "Machine:" text (ARM, or Advanced Micro Devices X86-64);
# NEEDED lists libraries separated by "|".

cmake_minimum_required(VERSION 3.25)

foreach(var READELF LIBRARY POINTER_BYTES MACHINE SONAME NEEDED)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_elf.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" NEEDED "${NEEDED}")

function(readelf option)
  execute_process(COMMAND "${READELF}" -W ${option} "${LIBRARY}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} ${option} ${LIBRARY} failed: ${err}")
  endif()
  set(readelf_output "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# Header: class and machine.
readelf(-h)
if(POINTER_BYTES EQUAL 4)
  set(class ELF32)
else()
  set(class ELF64)
endif()
string(REGEX MATCH "Class: +([A-Z0-9]+)" _ "${readelf_output}")
if(NOT CMAKE_MATCH_1 STREQUAL class)
  fail("class ${CMAKE_MATCH_1}, expected ${class}")
endif()
string(REGEX MATCH "Machine: +([^\n]+)" _ "${readelf_output}")
string(STRIP "${CMAKE_MATCH_1}" machine)
if(NOT machine STREQUAL MACHINE)
  fail("machine ${machine}, expected ${MACHINE}")
endif()
# armeabi-v7a passes floating-point arguments in core registers.
if(MACHINE STREQUAL "ARM" AND NOT readelf_output MATCHES "Version5 EABI, soft-float ABI")
  fail("the ELF flags do not say Version5 EABI, soft-float ABI")
endif()

# Dynamic section: SONAME and NEEDED.
readelf(-d)
string(REGEX MATCH "\\(SONAME\\)[^[]*\\[([^]]*)\\]" _ "${readelf_output}")
if(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  fail("SONAME '${CMAKE_MATCH_1}', expected ${SONAME}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]*\\]" needed_lines "${readelf_output}")
set(needed "")
foreach(line IN LISTS needed_lines)
  string(REGEX MATCH "\\[([^]]*)\\]" _ "${line}")
  list(APPEND needed "${CMAKE_MATCH_1}")
endforeach()
foreach(library IN LISTS NEEDED)
  if(NOT library IN_LIST needed)
    fail("no NEEDED ${library} (has: ${needed})")
  endif()
endforeach()

# Exported data words: the table is 13 machine words, the log level 32 bits,
# the other words one pointer each.
readelf(--dyn-syms)
math(EXPR table_bytes "13 * ${POINTER_BYTES}")
foreach(entry
    "g_zubWrapCalBody=${table_bytes}" "g_nCALLogLevel=4"
    "g_pDumpAudioFrame=${POINTER_BYTES}" "g_pDumpVideoFrame=${POINTER_BYTES}"
    "g_pY=${POINTER_BYTES}" "g_pU=${POINTER_BYTES}" "g_pV=${POINTER_BYTES}")
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 bytes)
  # Num: Value Size Type Bind Vis Ndx Name
  if("${readelf_output}" MATCHES "[0-9a-f]+ +([0-9]+) OBJECT +GLOBAL +DEFAULT +[0-9]+ ${name}\n")
    if(NOT CMAKE_MATCH_1 EQUAL bytes)
      fail("${name} is ${CMAKE_MATCH_1} bytes, expected ${bytes}")
    endif()
  else()
    fail("${name} is not an exported, defined data word")
  endif()
endforeach()

# 32-bit ARM: ARMv7 with NEON, and no hard-float argument passing.
if(MACHINE STREQUAL "ARM")
  readelf(-A)
  if(NOT readelf_output MATCHES "Tag_CPU_arch: v7\n")
    fail("Tag_CPU_arch is not v7")
  endif()
  if(NOT readelf_output MATCHES "Tag_THUMB_ISA_use: Thumb-2")
    fail("Tag_THUMB_ISA_use is not Thumb-2")
  endif()
  if(NOT readelf_output MATCHES "Tag_Advanced_SIMD_arch: NEON")
    fail("no NEON (Tag_Advanced_SIMD_arch)")
  endif()
  if(readelf_output MATCHES "Tag_ABI_VFP_args: VFP registers")
    fail("floating-point arguments travel in VFP registers (hard-float)")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
message(STATUS "${LIBRARY}: ${class} ${machine}, SONAME ${SONAME}, NEEDED ${needed}")
