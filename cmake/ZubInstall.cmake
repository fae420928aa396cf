# Install rules: what `cmake --install` puts under the prefix.
#
#   include/wrapzubpcmcalbody.h
#   <libdir>/libwrapzubpcmcalbody.so.1.0.0, .so.1 and the .so link
#   <libdir>/pkgconfig/wrapzubpcmcalbody.pc
#   <libdir>/cmake/wrapzubpcmcalbody/  find_package(wrapzubpcmcalbody) gives
#                                      wrapzubpcmcalbody::wrapzubpcmcalbody
#   bin/zubpcm                         the host tool, when it is built
#
# Components: Runtime (the .so and the tool), Development (the rest).

include(CMakePackageConfigHelpers)

# The library carries no run path. Debian's liblog lives in a private
# "android" folder that the loader does not search, so a program that links
# the installed library there links liblog as well (kept, though it calls
# nothing of it) and finds it through its own run path: the .pc file and the
# CMake package add both. Android's loader finds liblog by itself.
set(ZUB_PC_LIBLOG "")
set(ZUB_LIBLOG_FOR_CONSUMERS "")
if(NOT ANDROID AND AndroidLog_LIBRARY)
  get_filename_component(_zub_liblog_dir "${AndroidLog_LIBRARY}" DIRECTORY)
  if(NOT _zub_liblog_dir IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
    set(ZUB_PC_LIBLOG " -Wl,--push-state,--no-as-needed -L${_zub_liblog_dir} -llog -Wl,--pop-state -Wl,-rpath,${_zub_liblog_dir}")
    set(ZUB_LIBLOG_FOR_CONSUMERS "${AndroidLog_LIBRARY}")
  endif()
endif()

set(ZUB_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/wrapzubpcmcalbody")
set(ZUB_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(TARGETS wrapzubpcmcalbody
  EXPORT wrapzubpcmcalbodyTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    COMPONENT Runtime
    NAMELINK_COMPONENT Development
  PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
    COMPONENT Development)

install(EXPORT wrapzubpcmcalbodyTargets
  NAMESPACE wrapzubpcmcalbody::
  DESTINATION "${ZUB_INSTALL_CMAKEDIR}"
  COMPONENT Development)

configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/wrapzubpcmcalbodyConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/wrapzubpcmcalbodyConfig.cmake"
  INSTALL_DESTINATION "${ZUB_INSTALL_CMAKEDIR}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/wrapzubpcmcalbodyConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/wrapzubpcmcalbodyConfig.cmake"
  "${PROJECT_BINARY_DIR}/wrapzubpcmcalbodyConfigVersion.cmake"
  DESTINATION "${ZUB_INSTALL_CMAKEDIR}"
  COMPONENT Development)

# The .pc file finds the prefix from its own place, so an installed tree can
# be moved (or installed with --prefix other than the configured one).
file(RELATIVE_PATH ZUB_PC_PREFIX_FROM_PCFILEDIR
  "/prefix/${ZUB_INSTALL_PKGCONFIGDIR}" "/prefix")
string(REGEX REPLACE "/$" "" ZUB_PC_PREFIX_FROM_PCFILEDIR "${ZUB_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(
  "${CMAKE_CURRENT_LIST_DIR}/wrapzubpcmcalbody.pc.in"
  "${PROJECT_BINARY_DIR}/wrapzubpcmcalbody.pc"
  @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/wrapzubpcmcalbody.pc"
  DESTINATION "${ZUB_INSTALL_PKGCONFIGDIR}"
  COMPONENT Development)

if(TARGET zubpcm)
  install(TARGETS zubpcm RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime)
endif()
