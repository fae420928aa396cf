# Finds liblog, the Android log library, and defines the imported target
# AndroidLog::log.
#
# On Android the NDK provides it as "log". On Debian it comes from the
# android-liblog-dev package: headers under /usr/include/android and the
# library in the multiarch "android" folder, with no pkg-config file.

if(ANDROID)
  find_library(AndroidLog_LIBRARY NAMES log)
  set(AndroidLog_INCLUDE_DIR "")
  set(_androidlog_required AndroidLog_LIBRARY)
else()
  find_path(AndroidLog_INCLUDE_DIR NAMES android/log.h
    PATHS /usr/include/android
    NO_CMAKE_SYSTEM_PATH)
  set(_androidlog_hints)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    list(APPEND _androidlog_hints
      "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android")
  endif()
  find_library(AndroidLog_LIBRARY NAMES log
    HINTS ${_androidlog_hints}
    PATH_SUFFIXES android)
  set(_androidlog_required AndroidLog_LIBRARY AndroidLog_INCLUDE_DIR)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(AndroidLog REQUIRED_VARS ${_androidlog_required})

if(AndroidLog_FOUND AND NOT TARGET AndroidLog::log)
  add_library(AndroidLog::log UNKNOWN IMPORTED)
  set_target_properties(AndroidLog::log PROPERTIES IMPORTED_LOCATION "${AndroidLog_LIBRARY}")
  if(AndroidLog_INCLUDE_DIR)
    set_target_properties(AndroidLog::log PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${AndroidLog_INCLUDE_DIR}")
  endif()
endif()
mark_as_advanced(AndroidLog_LIBRARY AndroidLog_INCLUDE_DIR)
