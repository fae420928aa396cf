# Checks that the ARM build of the library runs its conversion kernels on
# NEON: disassembles the shared library, takes the body of every kernel entry
# point and counts the NEON instructions in it.
#
#   cmake -DOBJDUMP=arm-linux-gnueabi-objdump -DLIBRARY=libwrapzubpcmcalbody.so -P check_neon.cmake
#
# Each entry point must hold at least MIN_VECTOR NEON instructions, and the
# conversion entry must hold the kinds that its loops need: vector loads and
# stores, the byte reversal of the big-endian formats and the float to word
# conversion.
foreach(var OBJDUMP LIBRARY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_neon.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT DEFINED MIN_VECTOR)
  set(MIN_VECTOR 50)
endif()

execute_process(COMMAND "${OBJDUMP}" -d --demangle --no-show-raw-insn "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${errors}")
endif()
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

# A function's body runs from its "<name>:" line to the next blank line.
function(function_body name out)
  set(body "")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(inside)
      if(line STREQUAL "")
        break()
      endif()
      string(APPEND body "${line}\n")
    elseif(line MATCHES "<${name}>:$")
      set(inside TRUE)
    endif()
  endforeach()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# NEON data-processing and element load/store instructions: a mnemonic with
# an element type (.8 .16 .32 .64 .i16 .s32 .u8 .f32 ...) on q or d registers.
function(count_matches body regex out)
  string(REGEX MATCHALL "${regex}" found "${body}")
  list(LENGTH found n)
  set(${out} ${n} PARENT_SCOPE)
endfunction()

set(vector_regex "\tv[a-z0-9]+\\.[isuf]?(8|16|32|64)[^\n]*[qd][0-9]+")
set(failures "")
foreach(entry "zub::pcm::convert\\(zub::pcm::ConvertJob const&\\)")
  function_body("${entry}" body)
  if(body STREQUAL "")
    list(APPEND failures "no function ${entry} in the listing")
    continue()
  endif()
  count_matches("${body}" "${vector_regex}" vectors)
  count_matches("${body}" "\tv(ld|st)[1-4]\\.[0-9]+" memory)
  count_matches("${body}" "\tvrev(16|32|64)\\.8" reversals)
  count_matches("${body}" "\tvcvt\\.s32\\.f32" conversions)
  message(STATUS "${entry}: ${vectors} NEON instructions (${memory} loads/stores, "
    "${reversals} byte reversals, ${conversions} float conversions)")
  if(vectors LESS MIN_VECTOR)
    list(APPEND failures "${entry}: ${vectors} NEON instructions, fewer than ${MIN_VECTOR}")
  endif()
  foreach(kind memory reversals conversions)
    if(${kind} EQUAL 0)
      list(APPEND failures "${entry}: no NEON ${kind}")
    endif()
  endforeach()
endforeach()
# The stereo down-mix of 6 and 8 channels at 16 and 32 bits: its block
# kernels (named after mix6_16, mix8_16, mix6_32 and mix8_32, wherever the
# compiler left them) de-interleave the groups with structure loads.
foreach(kernel "mix6_16;vld3\\.32" "mix8_16;vld4\\.32" "mix6_32;vld3\\.32" "mix8_32;vld4\\.32")
  list(GET kernel 0 name)
  list(GET kernel 1 load)
  set(inside FALSE)
  set(loads 0)
  foreach(line IN LISTS lines)
    if(line MATCHES ">:$")
      string(FIND "${line}" "${name}" at)
      if(at EQUAL -1)
        set(inside FALSE)
      else()
        set(inside TRUE)
      endif()
    elseif(inside AND line MATCHES "\t${load}")
      math(EXPR loads "${loads} + 1")
    endif()
  endforeach()
  message(STATUS "down-mix kernel ${name}: ${loads} structure loads")
  if(loads EQUAL 0)
    list(APPEND failures "down-mix kernel ${name}: no NEON structure loads")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "The conversion kernels are not on NEON:\n  ${failures}")
endif()
