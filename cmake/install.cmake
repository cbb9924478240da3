# Installation: headers, libvorbr (shared and static), the module, the
# Python package and the R script, with a CMake package (find_package(vorbr)
# gives vorbr::vorbr and vorbr::vorbr_static) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(VORBR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorbr CACHE STRING
  "Where vorbrConfig.cmake is installed")
set(VORBR_INSTALL_PYTHONDIR ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages CACHE STRING
  "Where the vorbr Python package is installed")
set(VORBR_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/vorbr CACHE STRING
  "Where the loadable module vorbr.so is installed")

install(FILES include/vorbr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/vorbr DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS vorbr_shared vorbr_static EXPORT vorbrTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vorbr LIBRARY DESTINATION ${VORBR_INSTALL_MODULEDIR})

install(EXPORT vorbrTargets NAMESPACE vorbr:: DESTINATION ${VORBR_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/vorbrConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vorbrConfig.cmake INSTALL_DESTINATION ${VORBR_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorbrConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vorbrConfig.cmake ${PROJECT_BINARY_DIR}/vorbrConfigVersion.cmake
  DESTINATION ${VORBR_INSTALL_CMAKEDIR})

# pkg-config paths are written relative to the installed .pc file, so the
# tree can be moved (or staged with DESTDIR) as a whole.
file(RELATIVE_PATH vorbr_pc_to_prefix
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/vorbr.pc.in ${PROJECT_BINARY_DIR}/vorbr.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorbr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python package finds the installed libvorbr through a path relative
# to itself, written at configure time.
file(RELATIVE_PATH vorbr_python_to_lib
  /${VORBR_INSTALL_PYTHONDIR}/vorbr /${CMAKE_INSTALL_LIBDIR})
configure_file(cmake/installed_location.py.in ${PROJECT_BINARY_DIR}/python/_installed_location.py @ONLY)
install(DIRECTORY bindings/python/vorbr DESTINATION ${VORBR_INSTALL_PYTHONDIR}
  PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/python/_installed_location.py
  DESTINATION ${VORBR_INSTALL_PYTHONDIR}/vorbr)

# R: the package in bindings/r installs with R CMD INSTALL (it compiles its
# own copy of the engine), not with CMake.
