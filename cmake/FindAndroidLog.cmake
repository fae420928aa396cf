# Finds liblog, the Android log library, and defines the imported target
# AndroidLog::log.
#
# On Android the NDK (or the platform tree) provides it as "log". On Debian
# it comes from the android-liblog-dev package: headers under
# /usr/include/android and the library in the multiarch "android" folder,
# with no pkg-config file. For a cross build that is the target's multiarch
# package (android-liblog-dev:armel for 32-bit ARM), found through
# CMAKE_LIBRARY_ARCHITECTURE, which the toolchain file sets. Its liblog writes
# each line to standard error, as the host's does.

if(ANDROID)
  find_library(AndroidLog_LIBRARY NAMES log)
  set(AndroidLog_INCLUDE_DIR "")
  set(_androidlog_required AndroidLog_LIBRARY)
else()
  # The multiarch folders are outside a cross toolchain's sysroot, so they
  # are searched as they are, not below CMAKE_FIND_ROOT_PATH.
  find_path(AndroidLog_INCLUDE_DIR NAMES android/log.h
    PATHS /usr/include/android
    NO_CMAKE_SYSTEM_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    find_library(AndroidLog_LIBRARY NAMES log
      PATHS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android"
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
  find_library(AndroidLog_LIBRARY NAMES log PATH_SUFFIXES android)
  set(_androidlog_required AndroidLog_LIBRARY AndroidLog_INCLUDE_DIR)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(AndroidLog
  REQUIRED_VARS ${_androidlog_required}
  REASON_FAILURE_MESSAGE
    "On Debian install android-liblog-dev (android-liblog-dev:armel for the ARM build): bash scripts/install-deps.sh")

if(AndroidLog_FOUND AND NOT TARGET AndroidLog::log)
  add_library(AndroidLog::log UNKNOWN IMPORTED)
  set_target_properties(AndroidLog::log PROPERTIES IMPORTED_LOCATION "${AndroidLog_LIBRARY}")
  if(AndroidLog_INCLUDE_DIR)
    set_target_properties(AndroidLog::log PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${AndroidLog_INCLUDE_DIR}")
  endif()
endif()
mark_as_advanced(AndroidLog_LIBRARY AndroidLog_INCLUDE_DIR)
