# Installs the built tree into a fresh prefix and consumes it as a host
# project would: a C program built once through pkg-config and once through
# find_package, each run against the installed library. With the host tool
# installed, it also decodes a tone through the installed library.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DLIBDIR=lib
#       -DINCLUDEDIR=include -DBINDIR=bin -DC_COMPILER=cc -DPKG_CONFIG=pkg-config
#       -DGENERATOR=Ninja -DSOVERSION=1 -DVERSION=1.0.0 -P check_install.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR WORK_DIR CONSUMER_DIR LIBDIR INCLUDEDIR BINDIR C_COMPILER PKG_CONFIG
            GENERATOR SOVERSION VERSION)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_install.cmake: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(JOIN " " line ${ARGN})
    message(FATAL_ERROR "failed (${status}): ${line}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
  set(run_errors "${err}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(libdir "${prefix}/${LIBDIR}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The layout: header, the real file behind two links, the package files.
foreach(path
    "${prefix}/${INCLUDEDIR}/wrapzubpcmcalbody.h"
    "${libdir}/libwrapzubpcmcalbody.so.${VERSION}"
    "${libdir}/pkgconfig/wrapzubpcmcalbody.pc"
    "${libdir}/cmake/wrapzubpcmcalbody/wrapzubpcmcalbodyConfig.cmake"
    "${libdir}/cmake/wrapzubpcmcalbody/wrapzubpcmcalbodyConfigVersion.cmake"
    "${libdir}/cmake/wrapzubpcmcalbody/wrapzubpcmcalbodyTargets.cmake")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(link_target
    "libwrapzubpcmcalbody.so=libwrapzubpcmcalbody.so.${SOVERSION}"
    "libwrapzubpcmcalbody.so.${SOVERSION}=libwrapzubpcmcalbody.so.${VERSION}")
  string(REPLACE "=" ";" pair "${link_target}")
  list(GET pair 0 link)
  list(GET pair 1 expected)
  if(NOT IS_SYMLINK "${libdir}/${link}")
    message(FATAL_ERROR "${libdir}/${link} is not a link")
  endif()
  file(READ_SYMLINK "${libdir}/${link}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${link} points at ${actual}, not ${expected}")
  endif()
endforeach()

function(expect_decoded program)
  run("${program}")
  if(NOT run_output MATCHES "^decoded 8 bytes")
    message(FATAL_ERROR "${program} printed: ${run_output}")
  endif()
  message(STATUS "${program}: ${run_output}")
endfunction()

# pkg-config: only the installed tree's .pc file is visible.
set(ENV{PKG_CONFIG_LIBDIR} "${libdir}/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
run("${PKG_CONFIG}" --cflags --libs wrapzubpcmcalbody)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
run("${PKG_CONFIG}" --variable=libdir wrapzubpcmcalbody)
string(STRIP "${run_output}" pc_libdir)
set(pc_program "${WORK_DIR}/consumer-pkgconfig")
run("${C_COMPILER}" -std=c11 -Wall -Wextra -pedantic -Werror
    "${CONSUMER_DIR}/consumer.c" ${pc_flags} "-Wl,-rpath,${pc_libdir}" -o "${pc_program}")
expect_decoded("${pc_program}")

# find_package: a CMake project with the prefix on CMAKE_PREFIX_PATH.
set(cm_build "${WORK_DIR}/consumer-cmake")
run("${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${cm_build}" -G "${GENERATOR}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("${CMAKE_COMMAND}" --build "${cm_build}")
expect_decoded("${cm_build}/consumer")

# The installed tool finds the installed library through its run path.
set(tool "${prefix}/${BINDIR}/zubpcm")
if(EXISTS "${tool}")
  set(stream -f s16be --rate 48000 --channels 2)
  run("${tool}" tone "${WORK_DIR}/tone.raw" ${stream} --seconds 1)
  run("${tool}" decode "${WORK_DIR}/tone.raw" "${WORK_DIR}/tone.wav" ${stream})
  message(STATUS "installed zubpcm: ${run_errors}")
endif()
