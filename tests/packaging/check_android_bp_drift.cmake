# Shows that check_android_bp.cmake catches drift: plants one difference at a
# time in a copy of Android.bp and runs the check on it, which must fail and
# name the planted flag; the real Android.bp must pass.
#
# cmake -DANDROID_BP=Android.bp -DSETTINGS=cmake_library_settings.cmake
#       -DCHECK=check_android_bp.cmake -DWORK_DIR=scratch -P check_android_bp_drift.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var ANDROID_BP SETTINGS CHECK WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_android_bp_drift.cmake: ${var} is not set")
  endif()
endforeach()
file(READ "${ANDROID_BP}" original)
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run_check blueprint status_out output_out)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DANDROID_BP=${blueprint}" "-DSETTINGS=${SETTINGS}" -P "${CHECK}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${status_out} "${status}" PARENT_SCOPE)
  set(${output_out} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")
run_check("${ANDROID_BP}" status output)
if(NOT status EQUAL 0)
  string(APPEND failures "  the real Android.bp fails the check:\n${output}\n")
endif()

# Each plant: a name, the text replaced, its replacement, and the flag the
# check must name. The first is a math flag added to the kernel files only.
set(plants
  "kernel-fast-math" "    cflags: [\"-O3\"]," "    cflags: [\"-O3\", \"-ffast-math\"]," "-ffast-math"
  "kernel-level" "    cflags: [\"-O3\"]," "    cflags: [\"-O2\"]," "-O3"
  "arm-no-neon" "                \"-mfpu=neon\"," "                \"-mfpu=vfpv3-d16\"," "-mfpu="
  "no-bind-now" "        \"-Wl,-z,now\",\n" "" "-Wl,-z,now"
  "shared-stl" "    stl: \"libc++_static\"," "    stl: \"libc++\"," "stl")
list(LENGTH plants items)
math(EXPR last "${items} - 1")
foreach(i RANGE 0 ${last} 4)
  math(EXPR j1 "${i} + 1")
  math(EXPR j2 "${i} + 2")
  math(EXPR j3 "${i} + 3")
  list(GET plants ${i} name)
  list(GET plants ${j1} from)
  list(GET plants ${j2} to)
  list(GET plants ${j3} named)
  string(FIND "${original}" "${from}" at)
  if(at EQUAL -1)
    string(APPEND failures "  ${name}: Android.bp has no '${from}' to plant in\n")
    continue()
  endif()
  string(REPLACE "${from}" "${to}" planted "${original}")
  set(copy "${WORK_DIR}/${name}.bp")
  file(WRITE "${copy}" "${planted}")
  run_check("${copy}" status output)
  string(FIND "${output}" "${named}" mentioned)
  if(status EQUAL 0)
    string(APPEND failures "  ${name}: the check passes a planted difference\n")
  elseif(mentioned EQUAL -1)
    string(APPEND failures "  ${name}: the check fails without naming ${named}:\n${output}\n")
  else()
    message(STATUS "${name}: the check fails, as it must:\n${output}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The Android.bp check misses drift:\n${failures}")
endif()
