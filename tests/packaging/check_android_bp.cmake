# Fails when Android.bp and the CMake build of the library drift apart: the
# source list, the compile flags, the C++ standard, the export list and the
# link flags must say the same in both.
#
# cmake -DANDROID_BP=Android.bp -DSETTINGS=cmake_library_settings.cmake -P check_android_bp.cmake
# SETTINGS sets, from the CMake targets: CMAKE_SOURCES, CMAKE_CFLAGS,
# CMAKE_CPPFLAGS, CMAKE_CPP_STD, CMAKE_VERSION_SCRIPT, CMAKE_LDFLAGS.

cmake_minimum_required(VERSION 3.25)

foreach(var ANDROID_BP SETTINGS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_android_bp.cmake: ${var} is not set")
  endif()
endforeach()
include("${SETTINGS}")

file(READ "${ANDROID_BP}" blueprint)
# Blueprint comments run from // to the end of the line.
string(REGEX REPLACE "//[^\n]*" "" blueprint "${blueprint}")
if(NOT blueprint MATCHES "cc_library_shared {(.*)}")
  message(FATAL_ERROR "${ANDROID_BP}: no cc_library_shared module")
endif()
set(module "${CMAKE_MATCH_1}")

# The strings of a list property (`name: ["a", "b"]`), or of a string
# property (`name: "a"`), as a CMake list.
function(bp_property name out)
  set(values "")
  if(module MATCHES "[ \t\n]${name}: *\\[([^]]*)\\]")
    string(REGEX MATCHALL "\"[^\"]*\"" quoted "${CMAKE_MATCH_1}")
  elseif(module MATCHES "[ \t\n]${name}: *(\"[^\"]*\")")
    set(quoted "${CMAKE_MATCH_1}")
  else()
    set(quoted "")
  endif()
  foreach(item IN LISTS quoted)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" item "${item}")
    list(APPEND values "${item}")
  endforeach()
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

set(failures "")
# `property` must hold exactly the strings of `expected`, in any order.
function(expect_property property expected)
  bp_property(${property} actual)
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
    string(APPEND failures "  ${property}: lacks ${missing}, which the CMake build has\n")
  endif()
  if(extra)
    string(APPEND failures "  ${property}: ${extra} not in the CMake build\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

bp_property(name module_name)
if(NOT module_name STREQUAL "libwrapzubpcmcalbody")
  string(APPEND failures "  name: '${module_name}', expected libwrapzubpcmcalbody\n")
endif()
expect_property(srcs "${CMAKE_SOURCES}")
expect_property(cflags "${CMAKE_CFLAGS}")
expect_property(cppflags "${CMAKE_CPPFLAGS}")
expect_property(cpp_std "${CMAKE_CPP_STD}")
expect_property(version_script "${CMAKE_VERSION_SCRIPT}")
expect_property(ldflags "${CMAKE_LDFLAGS}")
expect_property(shared_libs "liblog")

if(failures)
  message(FATAL_ERROR "${ANDROID_BP} and the CMake build differ:\n${failures}")
endif()
list(LENGTH CMAKE_SOURCES source_count)
message(STATUS "Android.bp matches the CMake build (${source_count} sources)")
