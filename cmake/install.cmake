# Installs the cipher library, its headers <lanemix/cipher.h> and
# <lanemix/blocks.h>, the bench,
# the lanemix program, both manual pages, a CMake package (find_package(lanemix) gives lanemix::cipher) and
# lanemix.pc for pkg-config.
include(CMakePackageConfigHelpers)

set(LANEMIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lanemix)

install(TARGETS cipher EXPORT lanemixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES cipher/cipher.h cipher/blocks.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lanemix)
install(TARGETS lanemix-bench lanemix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(page lanemix lanemix-bench)
  configure_file(man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(EXPORT lanemixTargets NAMESPACE lanemix:: DESTINATION ${LANEMIX_CMAKE_DIR})
configure_package_config_file(cmake/lanemixConfig.cmake.in ${PROJECT_BINARY_DIR}/lanemixConfig.cmake
                              INSTALL_DESTINATION ${LANEMIX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lanemixConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lanemixConfig.cmake ${PROJECT_BINARY_DIR}/lanemixConfigVersion.cmake
        DESTINATION ${LANEMIX_CMAKE_DIR})

# lanemix.pc finds its prefix from where it lies, so that an install with
# `cmake --install --prefix P` works wherever P is.
set(_lanemix_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH _lanemix_pc_to_prefix /prefix/${_lanemix_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" _lanemix_pc_to_prefix "${_lanemix_pc_to_prefix}")
configure_file(cmake/lanemix.pc.in ${PROJECT_BINARY_DIR}/lanemix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lanemix.pc DESTINATION ${_lanemix_pc_dir})
