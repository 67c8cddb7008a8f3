# SPDX-License-Identifier: Apache-2.0
# Install rules. Two components:
#   library        the library, its headers, package files and the licence
#                  texts (every build, the device build included)
#   host_platform  the host stand-ins of the platform libraries, in a private
#                  folder of the prefix, with package files of their own
include(CMakePackageConfigHelpers)

# xamo_install_package(<package> <export set> <version compatibility> <component>)
# The package's targets (namespace <package>::), its config file made from
# cmake/<package>Config.cmake.in and its version file, in lib/cmake/<package>.
function(xamo_install_package package export_set compatibility component)
  set(dir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  install(EXPORT ${export_set} NAMESPACE ${package}:: FILE ${package}-targets.cmake
    DESTINATION ${dir} COMPONENT ${component})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${package}Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake INSTALL_DESTINATION ${dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
    COMPATIBILITY ${compatibility})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
          DESTINATION ${dir} COMPONENT ${component})
endfunction()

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

  xamo_install_package(xamo_host_platform xamo_host_platform_targets ExactVersion host_platform)
endif()

xamo_install_package(xamo_algo_utils xamo_algo_utils_targets SameMajorVersion library)

if(XAMO_HOST_XDNN)
  # The shipped models of the host runtime, with their descriptions, as
  # examples to run and to copy (docs/using.md).
  install(FILES
    ${PROJECT_SOURCE_DIR}/examples/data/luma_denoise_320x240.model
    ${PROJECT_SOURCE_DIR}/examples/data/luma_denoise_320x240.xdnm
    ${PROJECT_SOURCE_DIR}/examples/data/luma_denoise_640x480.model
    ${PROJECT_SOURCE_DIR}/examples/data/luma_denoise_640x480.xdnm
    ${PROJECT_SOURCE_DIR}/examples/data/luma_denoise_cnn_320x240.tflite
    ${PROJECT_SOURCE_DIR}/examples/data/luma_denoise_cnn_320x240.tflite.txt
    ${PROJECT_SOURCE_DIR}/examples/data/luma_denoise_cnn_640x480.tflite
    ${PROJECT_SOURCE_DIR}/examples/data/luma_denoise_cnn_640x480.tflite.txt
    DESTINATION ${CMAKE_INSTALL_DATADIR}/xamo_algo_utils/models COMPONENT host_platform)
endif()

# The .pc file finds its prefix from its own place, so the tree can be
# installed anywhere (cmake --install --prefix ...).
file(RELATIVE_PATH XAMO_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" XAMO_PC_TO_PREFIX "${XAMO_PC_TO_PREFIX}")
# A host program linked from the .pc alone runs without LD_LIBRARY_PATH: the
# link line carries the library folder as the program's run path. A device
# build's library is found in the system's folders, never in the prefix.
set(XAMO_PC_RPATH "")
if(XAMO_HOST_PLATFORM)
  set(XAMO_PC_RPATH "-Wl,-rpath,\${libdir} ")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/xamo_algo_utils.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utils.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xamo_algo_utils.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
