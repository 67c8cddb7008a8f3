# SPDX-License-Identifier: Apache-2.0
include(CMakePackageConfigHelpers)

set(_xamo_installed xamo_algo_utils)
if(XAMO_HOST_PLATFORM)
  # The host stand-ins of the directly linked platform libraries go with the
  # library so a consumer can link and run it off the device.
  list(APPEND _xamo_installed xamolog xamo_sysprop)
endif()
install(TARGETS ${_xamo_installed} EXPORT xamo_algo_utils_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/hux DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(XAMO_HOST_PLATFORM)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/host/xamolog/include/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

set(XAMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xamo_algo_utils)
install(EXPORT xamo_algo_utils_targets
  NAMESPACE xamo_algo_utils::
  FILE xamo_algo_utils-targets.cmake
  DESTINATION ${XAMO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/xamo_algo_utilsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utilsConfig.cmake
  INSTALL_DESTINATION ${XAMO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utilsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utilsConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utilsConfigVersion.cmake
        DESTINATION ${XAMO_CMAKE_DIR})

# The .pc file finds its prefix from its own place, so the tree can be
# installed anywhere (cmake --install --prefix ...).
file(RELATIVE_PATH XAMO_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" XAMO_PC_TO_PREFIX "${XAMO_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/xamo_algo_utils.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utils.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utils.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
