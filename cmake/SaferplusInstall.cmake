# SPDX-License-Identifier: ISC
# Installation: the library, its headers, a CMake package and a pkg-config
# file, laid out by GNUInstallDirs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(saferplus_install_targets saferplus)
if(TARGET saferplus_static)
  list(APPEND saferplus_install_targets saferplus_static)
endif()

# The targets name their include folder themselves (their INSTALL_INTERFACE
# in src/CMakeLists.txt), so install() adds none: an INCLUDES DESTINATION
# would list it a second time in the exported targets.
install(TARGETS ${saferplus_install_targets}
  EXPORT saferplusTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

set(saferplus_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/saferplus)
install(EXPORT saferplusTargets NAMESPACE saferplus:: DESTINATION ${saferplus_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/saferplusConfig.cmake.in
  ${PROJECT_BINARY_DIR}/saferplusConfig.cmake INSTALL_DESTINATION ${saferplus_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/saferplusConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/saferplusConfig.cmake
  ${PROJECT_BINARY_DIR}/saferplusConfigVersion.cmake DESTINATION ${saferplus_cmake_dir})

# The .pc file finds its prefix from where it lies, so the installed tree
# can be moved.
set(saferplus_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH SAFERPLUS_PC_RELATIVE_PREFIX /prefix/${saferplus_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" SAFERPLUS_PC_RELATIVE_PREFIX "${SAFERPLUS_PC_RELATIVE_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/saferplus.pc.in ${PROJECT_BINARY_DIR}/saferplus.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/saferplus.pc DESTINATION ${saferplus_pc_dir})

# The licence travels with every install (the package and the .pc file
# name it too).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
