# Fails when Android.bp and the CMake build of the library drift apart: the
# sources, the flags of every file and the kernel files' own flags, the ARM
# code generation, the C++ standard, the export list, the link flags, liblog
# and the static C++ runtime must say the same in both.
#
# cmake -DANDROID_BP=Android.bp -DSETTINGS=cmake_library_settings.cmake -P check_android_bp.cmake
# SETTINGS sets, from the CMake targets (tests/CMakeLists.txt writes it):
#   CMAKE_SOURCES         every source of the library
#   CMAKE_KERNEL_SOURCES  the kernel files, built with CMAKE_KERNEL_FLAGS
#   CMAKE_KERNEL_FLAGS    their flags in the Clang 32-bit ARM build (Soong's)
#   CMAKE_ARM_FLAGS       the ARM code generation flags
#   CMAKE_CFLAGS, CMAKE_CPPFLAGS, CMAKE_CPP_STD, CMAKE_VERSION_SCRIPT, CMAKE_LDFLAGS
#
# Android.bp is read as bpfmt writes it: a module from a "type {" line to the
# next "}" line, its properties four spaces in, a nested map's four more.
# The library is three modules: defaults that every file is built with, a
# static library of the kernel files with their own cflags, and the shared
# library of the rest, which takes the kernels whole.

cmake_minimum_required(VERSION 3.25)

foreach(var ANDROID_BP SETTINGS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_android_bp.cmake: ${var} is not set")
  endif()
endforeach()
include("${SETTINGS}")

set(DEFAULTS_NAME libwrapzubpcmcalbody_defaults)
set(KERNELS_NAME libwrapzubpcmcalbody_kernels)
set(LIBRARY_NAME libwrapzubpcmcalbody)

file(READ "${ANDROID_BP}" blueprint)
# Blueprint comments run from // to the end of the line.
string(REGEX REPLACE "//[^\n]*" "" blueprint "${blueprint}")
string(REPLACE ";" "," blueprint "${blueprint}")

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# The body of the module of `type` named `name` (its lines between the
# braces), or "" when there is none.
function(bp_module type name out)
  string(REPLACE "\n" ";" lines "${blueprint}")
  set(inside FALSE)
  set(body "")
  set(found "")
  foreach(line IN LISTS lines)
    if(NOT inside AND line MATCHES "^([a-z_]+) {$")
      set(inside TRUE)
      set(current_type "${CMAKE_MATCH_1}")
      set(body "\n")
    elseif(inside AND line STREQUAL "}")
      set(inside FALSE)
      if(current_type STREQUAL type AND body MATCHES "\n    name: \"${name}\"")
        set(found "${body}")
      endif()
    elseif(inside)
      string(APPEND body "${line}\n")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The lines of the map property `key` at `indent` spaces within `text`.
function(bp_map text indent key out)
  string(REPEAT " " ${indent} pad)
  set(map "")
  string(FIND "${text}" "\n${pad}${key}: {\n" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${text}" ${at} -1 rest)
    string(LENGTH "\n${pad}${key}: {" skip)
    string(SUBSTRING "${rest}" ${skip} -1 rest)
    string(FIND "${rest}" "\n${pad}}" end)
    string(SUBSTRING "${rest}" 0 ${end} map)
    string(APPEND map "\n")
  endif()
  set(${out} "${map}" PARENT_SCOPE)
endfunction()

# The strings of the list property `name: ["a", "b"]` (or the one string of
# `name: "a"`) at `indent` spaces within `text`, as a CMake list.
function(bp_property text indent name out)
  string(REPEAT " " ${indent} pad)
  set(values "")
  set(quoted "")
  if(text MATCHES "\n${pad}${name}: *\\[([^]]*)\\]")
    string(REGEX MATCHALL "\"[^\"]*\"" quoted "${CMAKE_MATCH_1}")
  elseif(text MATCHES "\n${pad}${name}: *(\"[^\"]*\")")
    set(quoted "${CMAKE_MATCH_1}")
  endif()
  foreach(item IN LISTS quoted)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" item "${item}")
    list(APPEND values "${item}")
  endforeach()
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

# `what` must hold exactly the strings of `expected`, in any order.
function(expect what actual expected)
  set(missing "")
  foreach(item IN LISTS expected)
    if(NOT item IN_LIST actual)
      list(APPEND missing "${item}")
    endif()
  endforeach()
  set(extra "")
  foreach(item IN LISTS actual)
    if(NOT item IN_LIST expected)
      list(APPEND extra "${item}")
    endif()
  endforeach()
  if(missing)
    string(APPEND failures "  ${what}: lacks ${missing}, which the CMake build has\n")
  endif()
  if(extra)
    string(APPEND failures "  ${what}: ${extra} not in the CMake build\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

macro(expect_property module indent property expected)
  bp_property("${${module}}" ${indent} ${property} _actual)
  expect("${${module}_label} ${property}" "${_actual}" "${expected}")
endmacro()

# The three modules: variable, Blueprint type, name.
set(modules
  defaults cc_defaults ${DEFAULTS_NAME}
  kernels cc_library_static ${KERNELS_NAME}
  library cc_library_shared ${LIBRARY_NAME})
foreach(i RANGE 0 8 3)
  math(EXPR type_at "${i} + 1")
  math(EXPR name_at "${i} + 2")
  list(GET modules ${i} module)
  list(GET modules ${type_at} type)
  list(GET modules ${name_at} name)
  bp_module(${type} ${name} ${module})
  set(${module}_label "${name}:")
  if(${module} STREQUAL "")
    message(FATAL_ERROR "${ANDROID_BP}: no module ${type} ${name}")
  endif()
  # Settings that would add flags the CMake build does not have.
  foreach(property conlyflags asflags target multilib product_variables codegen_variants)
    if(${module} MATCHES "\n    ${property}: ")
      fail("${name}: ${property} has no counterpart in the CMake build")
    endif()
  endforeach()
endforeach()

# Every file: the defaults.
expect_property(defaults 4 cflags "${CMAKE_CFLAGS}")
expect_property(defaults 4 cppflags "${CMAKE_CPPFLAGS}")
expect_property(defaults 4 cpp_std "${CMAKE_CPP_STD}")
expect_property(defaults 4 compile_multilib "32")
expect_property(defaults 4 shared_libs "liblog")
# The C++ runtime linked in, as the NDK preset (c++_static) and the Clang ARM
# build (-static-libstdc++) link it.
expect_property(defaults 4 stl "libc++_static")
bp_map("${defaults}" 4 arch defaults_arch)
bp_map("${defaults_arch}" 8 arm defaults_arm)
set(defaults_arm_label "${DEFAULTS_NAME}: arch.arm")
expect_property(defaults_arm 12 cflags "${CMAKE_ARM_FLAGS}")
expect_property(defaults_arm 12 instruction_set "thumb")
foreach(module kernels library)
  expect_property(${module} 4 defaults "${DEFAULTS_NAME}")
  foreach(property arch stl cpp_std)
    if(${module} MATCHES "\n    ${property}: ")
      fail("${${module}_label} ${property} of its own: only the defaults may say it")
    endif()
  endforeach()
endforeach()

# The kernel files: their own flags.
expect_property(kernels 4 srcs "${CMAKE_KERNEL_SOURCES}")
expect_property(kernels 4 cflags "${CMAKE_KERNEL_FLAGS}")
expect_property(kernels 4 cppflags "")
expect_property(kernels 4 ldflags "")

# The rest, and the link.
set(other_sources ${CMAKE_SOURCES})
list(REMOVE_ITEM other_sources ${CMAKE_KERNEL_SOURCES})
expect_property(library 4 srcs "${other_sources}")
expect_property(library 4 cflags "")
expect_property(library 4 cppflags "")
expect_property(library 4 whole_static_libs "${KERNELS_NAME}")
expect_property(library 4 version_script "${CMAKE_VERSION_SCRIPT}")
expect_property(library 4 ldflags "${CMAKE_LDFLAGS}")

if(failures)
  message(FATAL_ERROR "${ANDROID_BP} and the CMake build differ:\n${failures}")
endif()
list(LENGTH CMAKE_SOURCES source_count)
message(STATUS "Android.bp matches the CMake build (${source_count} sources; kernel flags ${CMAKE_KERNEL_FLAGS}; "
  "ARM ${CMAKE_ARM_FLAGS}; link ${CMAKE_LDFLAGS})")
