# Reads the built shared library with readelf and checks what a host's loader
# relies on: the ELF class and machine of the target, the SONAME, the exact
# NEEDED list, no run path (a device's loader finds liblog by itself; a
# build-host folder, or an empty element that stands for the working
# directory, has no place in it), the hardening (BIND_NOW, full RELRO, no
# text relocations, no executable stack), the sizes of the exported data words and, for 32-bit
# ARM, the instruction set and the soft-float calling convention.
#
# cmake -DREADELF=readelf -DLIBRARY=libwrapzubpcmcalbody.so -DPOINTER_BYTES=4
#       -DMACHINE=ARM -DSONAME=libwrapzubpcmcalbody.so.1
#       -DNEEDED="liblog.so.0=liblog.so|libgcc_s.so.1=|libc.so.6=libc.so"
#       -P check_elf.cmake
# READELF is GNU readelf (the binutils of the build's target) or llvm-readelf;
# both print the same tables apart from the ARM attributes, read either way.
# MACHINE is the "Machine:" text (ARM, or Advanced Micro Devices X86-64).
# NEEDED is this build's exact NEEDED list, entries separated by "|", each
# "name=device": the device library that the entry stands in for (Debian's
# liblog.so.0 for Android's liblog.so, glibc's libc.so.6 for bionic's
# libc.so), or nothing after "=" for a library that only the Debian build
# needs. A device library must be one that a device has: liblog, libc, libm
# or libdl.

cmake_minimum_required(VERSION 3.25)

foreach(var READELF LIBRARY POINTER_BYTES MACHINE SONAME NEEDED)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_elf.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" NEEDED "${NEEDED}")
set(device_libraries liblog.so libc.so libm.so libdl.so)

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

# Header: class, machine and (ARM) the EABI version and float ABI flags.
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
if(MACHINE STREQUAL "ARM")
  # armeabi-v7a: EABI version 5 (0x05000000) with floating-point arguments
  # in core registers (EF_ARM_ABI_FLOAT_SOFT, 0x200).
  string(REGEX MATCH "Flags: +0x([0-9a-fA-F]+)" _ "${readelf_output}")
  math(EXPR eabi "0x${CMAKE_MATCH_1} >> 24" OUTPUT_FORMAT DECIMAL)
  math(EXPR soft "(0x${CMAKE_MATCH_1} >> 9) & 1" OUTPUT_FORMAT DECIMAL)
  if(NOT eabi EQUAL 5 OR NOT soft EQUAL 1)
    fail("ELF flags 0x${CMAKE_MATCH_1}: not Version5 EABI with the soft-float ABI")
  endif()
endif()

# Dynamic section: SONAME, NEEDED, no RUNPATH or RPATH, BIND_NOW, no TEXTREL.
readelf(-d)
set(dynamic "${readelf_output}")
string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*" run_paths "${dynamic}")
foreach(line IN LISTS run_paths)
  fail("a run path: ${line}")
endforeach()
string(REGEX MATCH "\\(SONAME\\)[^[]*\\[([^]]*)\\]" _ "${dynamic}")
if(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  fail("SONAME '${CMAKE_MATCH_1}', expected ${SONAME}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]*\\]" needed_lines "${dynamic}")
set(needed "")
foreach(line IN LISTS needed_lines)
  string(REGEX MATCH "\\[([^]]*)\\]" _ "${line}")
  list(APPEND needed "${CMAKE_MATCH_1}")
endforeach()
set(expected_needed "")
set(needed_report "")
foreach(entry IN LISTS NEEDED)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
  set(name "${CMAKE_MATCH_1}")
  set(device "${CMAKE_MATCH_2}")
  list(APPEND expected_needed "${name}")
  if(device STREQUAL "")
    string(APPEND needed_report "    ${name}: this Debian build only (a device build links it in or has no such library)\n")
  elseif(device IN_LIST device_libraries)
    string(APPEND needed_report "    ${name}: Debian's stand-in for the device's ${device}\n")
  else()
    fail("NEEDED ${name} is said to stand in for ${device}, which is not a device library (${device_libraries})")
  endif()
  if(NOT name IN_LIST needed)
    fail("no NEEDED ${name} (has: ${needed})")
  endif()
endforeach()
foreach(name IN LISTS needed)
  if(NOT name IN_LIST expected_needed)
    fail("NEEDED ${name}, which this build must not need (expected exactly: ${expected_needed})")
  endif()
endforeach()
# BIND_NOW: every relocation is done at load time, so the whole GOT can be
# read-only afterwards (DT_FLAGS BIND_NOW, or DT_FLAGS_1 NOW).
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
  fail("no BIND_NOW (link with -Wl,-z,now)")
endif()
if(dynamic MATCHES "\\(TEXTREL\\)" OR dynamic MATCHES "\\(FLAGS\\)[^\n]*TEXTREL")
  fail("text relocations (TEXTREL): code that is not position-independent")
endif()

# Program headers: the stack is not executable, and RELRO covers every table
# the loader fills (full RELRO: the GOT, the dynamic section, the relocated
# read-only data).
readelf(-l)
set(segments "${readelf_output}")
if(NOT segments MATCHES "GNU_STACK +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +([RWE ]+) ")
  fail("no GNU_STACK header: the loader would make the stack executable")
elseif(CMAKE_MATCH_1 MATCHES "E")
  fail("executable stack (GNU_STACK ${CMAKE_MATCH_1})")
endif()
if(NOT segments MATCHES "GNU_RELRO +0x[0-9a-f]+ +0x([0-9a-f]+) +0x[0-9a-f]+ +0x[0-9a-f]+ +0x([0-9a-f]+) ")
  fail("no GNU_RELRO header (link with -Wl,-z,relro)")
  set(relro_start 0)
  set(relro_end 0)
else()
  math(EXPR relro_start "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
  math(EXPR relro_end "0x${CMAKE_MATCH_1} + 0x${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
endif()
readelf(-S)
set(sections "${readelf_output}")
foreach(section .got .got.plt .dynamic .data.rel.ro .init_array .fini_array)
  string(REPLACE "." "\\." pattern "${section}")
  if(sections MATCHES "\\] ${pattern} +[A-Z_]+ +([0-9a-f]+) +[0-9a-f]+ +([0-9a-f]+) ")
    math(EXPR start "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
    math(EXPR end "0x${CMAKE_MATCH_1} + 0x${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
    if(start LESS relro_start OR end GREATER relro_end)
      fail("${section} lies outside GNU_RELRO: partial RELRO")
    endif()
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

# 32-bit ARM: ARMv7 with Thumb-2 and NEON, and no hard-float argument
# passing. GNU readelf prints "Tag_CPU_arch: v7"; llvm-readelf prints each
# attribute as a block with "TagName: CPU_arch" and "Description: ARM v7",
# turned into the same lines here.
if(MACHINE STREQUAL "ARM")
  readelf(-A)
  set(attributes "${readelf_output}")
  if(attributes MATCHES "TagName:")
    set(attributes "")
    string(REPLACE "Attribute {" ";" blocks "${readelf_output}")
    foreach(block IN LISTS blocks)
      if(block MATCHES "TagName: ([A-Za-z_]+)")
        set(tag "${CMAKE_MATCH_1}")
        # (if() evaluates both sides of an OR, so the two matches are apart)
        if(block MATCHES "Description: ([^\n]+)")
          string(APPEND attributes "  Tag_${tag}: ${CMAKE_MATCH_1}\n")
        elseif(block MATCHES "Value: ([^\n]+)")
          string(APPEND attributes "  Tag_${tag}: ${CMAKE_MATCH_1}\n")
        endif()
      endif()
    endforeach()
  endif()
  if(NOT attributes MATCHES "Tag_CPU_arch: (ARM )?v7\n")
    fail("Tag_CPU_arch is not v7")
  endif()
  if(NOT attributes MATCHES "Tag_THUMB_ISA_use: Thumb-2")
    fail("Tag_THUMB_ISA_use is not Thumb-2")
  endif()
  if(NOT attributes MATCHES "Tag_Advanced_SIMD_arch: NEON")
    fail("no NEON (Tag_Advanced_SIMD_arch)")
  endif()
  if(attributes MATCHES "Tag_ABI_VFP_args: (VFP registers|AAPCS VFP)")
    fail("floating-point arguments travel in VFP registers (hard-float)")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
message(STATUS "${LIBRARY}: ${class} ${machine}, SONAME ${SONAME}, BIND_NOW, full RELRO, "
  "no TEXTREL, no executable stack; NEEDED exactly:\n${needed_report}")
