# Installation: headers, libvorbr (shared and static), the module, the
# Python package and the R script, with a CMake package (find_package(vorbr)
# gives vorbr::vorbr and vorbr::vorbr_static) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(VORBR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorbr CACHE STRING
  "Where vorbrConfig.cmake is installed")
# The Python package goes where the system's Python 3 looks under the
# prefix: Debian's searches lib/python3.X/dist-packages under /usr/local and
# /usr (not lib/python3/dist-packages under /usr/local). For another prefix
# add that directory to PYTHONPATH. Without a python3 the copy is left out;
# pip installs the package on its own (bindings/python).
find_program(VORBR_INSTALL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VORBR_INSTALL_PYTHON)
  find_program(VORBR_INSTALL_PYTHON NAMES python3)
endif()
set(vorbr_python_site "")
if(VORBR_INSTALL_PYTHON)
  execute_process(COMMAND ${VORBR_INSTALL_PYTHON} -c
    "import sys; print('lib/python%d.%d/dist-packages' % sys.version_info[:2])"
    OUTPUT_VARIABLE vorbr_python_site OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(VORBR_INSTALL_PYTHON_SITE "${vorbr_python_site}" CACHE STRING
  "Where the vorbr Python package is installed (empty: not installed)")
set(VORBR_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/vorbr CACHE STRING
  "Where the loadable module vorbr.so is installed")

install(FILES include/vorbr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/vorbr DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS vorbr_shared vorbr_static EXPORT vorbrTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vorbr_module LIBRARY DESTINATION ${VORBR_INSTALL_MODULEDIR})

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
if(VORBR_INSTALL_PYTHON_SITE)
  file(RELATIVE_PATH vorbr_python_to_lib
    /${VORBR_INSTALL_PYTHON_SITE}/vorbr /${CMAKE_INSTALL_LIBDIR})
  configure_file(cmake/installed_location.py.in ${PROJECT_BINARY_DIR}/python/_installed_location.py @ONLY)
  install(DIRECTORY bindings/python/vorbr DESTINATION ${VORBR_INSTALL_PYTHON_SITE}
    PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE)
  install(FILES ${PROJECT_BINARY_DIR}/python/_installed_location.py
    DESTINATION ${VORBR_INSTALL_PYTHON_SITE}/vorbr)
else()
  message(STATUS "no python3: cmake --install leaves out the Python package")
endif()

# R: the package in bindings/r installs with R CMD INSTALL (it compiles its
# own copy of the engine), not with CMake.
