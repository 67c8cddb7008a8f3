# SPDX-License-Identifier: Apache-2.0
# Install rules. Two components:
#   library        the library, its headers, package files and the licence
#                  texts (every build, the device build included)
#   host_platform  the host stand-ins of the platform libraries, in a private
#                  folder of the prefix, with package files of their own
include(CMakePackageConfigHelpers)

set(XAMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xamo_algo_utils)
set(XAMO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/xamo_algo_utils)

install(TARGETS xamo_algo_utils EXPORT xamo_algo_utils_targets COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/hux DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT library)
# The licence of the library and the notices of the works compiled into it.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${XAMO_DOC_DIR} COMPONENT library)

if(XAMO_HOST_PLATFORM)
  # Never in the library folder: an install into /usr/local must not put a
  # stand-in of a platform library on the system's search path. The library
  # finds the two it links through its run path (src/CMakeLists.txt), and the
  # ones it opens by name the same way, since dlopen() searches the caller's
  # run path.
  get_property(_standins GLOBAL PROPERTY XAMO_PLATFORM_STANDINS)
  install(TARGETS ${_standins} EXPORT xamo_host_platform_targets COMPONENT host_platform
    LIBRARY DESTINATION ${XAMO_HOST_PLATFORM_LIBDIR})
  # The log stand-in's hook header and the platform header it includes.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/host/xamolog/include/
    DESTINATION ${XAMO_HOST_PLATFORM_INCLUDEDIR} COMPONENT host_platform)
  install(FILES ${PROJECT_SOURCE_DIR}/src/platform/log_writer.h
    DESTINATION ${XAMO_HOST_PLATFORM_INCLUDEDIR}/platform COMPONENT host_platform)

  set(XAMO_HOST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xamo_host_platform)
  install(EXPORT xamo_host_platform_targets
    NAMESPACE xamo_host_platform::
    FILE xamo_host_platform-targets.cmake
    DESTINATION ${XAMO_HOST_CMAKE_DIR} COMPONENT host_platform)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/xamo_host_platformConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/xamo_host_platformConfig.cmake
    INSTALL_DESTINATION ${XAMO_HOST_CMAKE_DIR})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/xamo_host_platformConfigVersion.cmake
    COMPATIBILITY ExactVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xamo_host_platformConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/xamo_host_platformConfigVersion.cmake
          DESTINATION ${XAMO_HOST_CMAKE_DIR} COMPONENT host_platform)
endif()

install(EXPORT xamo_algo_utils_targets
  NAMESPACE xamo_algo_utils::
  FILE xamo_algo_utils-targets.cmake
  DESTINATION ${XAMO_CMAKE_DIR} COMPONENT library)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/xamo_algo_utilsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utilsConfig.cmake
  INSTALL_DESTINATION ${XAMO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utilsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utilsConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utilsConfigVersion.cmake
        DESTINATION ${XAMO_CMAKE_DIR} COMPONENT library)

# The .pc file finds its prefix from its own place, so the tree can be
# installed anywhere (cmake --install --prefix ...).
file(RELATIVE_PATH XAMO_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" XAMO_PC_TO_PREFIX "${XAMO_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/xamo_algo_utils.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utils.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utils.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
