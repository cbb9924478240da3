# Installs the build tree into a scratch prefix, then builds and runs the
# consumer project against it through find_package and through pkg-config,
# and imports the installed Python package with no hint where libvorbr is.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "output does not match '${pattern}':\n${text}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/vorbr.h include/vorbr/vorbr.hpp include/vorbr/vorbr_c.h
             ${LIBDIR}/libvorbr.a ${LIBDIR}/libvorbr.so ${LIBDIR}/vorbr/vorbr.so
             ${LIBDIR}/pkgconfig/vorbr.pc ${LIBDIR}/cmake/vorbr/vorbrConfig.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

set(expected "c\\+\\+ change points: 51\nc\\+\\+ error: candidates\\[1\\] = 3 is less than candidates\\[0\\] = 5")
set(expected_c "c change points: 51\nc error 1: x\\[7\\] is not a number")
foreach(mode find_package pkg-config)
  set(build ${WORK_DIR}/build-${mode})
  if(mode STREQUAL "pkg-config")
    set(configure ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
        ${CMAKE_COMMAND} -DUSE_PKGCONFIG=ON)
  else()
    set(configure ${CMAKE_COMMAND} -DCMAKE_PREFIX_PATH=${prefix})
  endif()
  run(${configure} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/consumer_cpp)
  expect("${out}" "${expected}")
  run(${build}/consumer_c)
  expect("${out}" "${expected_c}")
  message(STATUS "${mode}: consumer built and ran")
endforeach()

if(PYTHON AND PYTHONDIR)
  if(NOT EXISTS ${prefix}/${PYTHONDIR}/vorbr/__init__.py)
    message(FATAL_ERROR "not installed: ${PYTHONDIR}/vorbr/__init__.py")
  endif()
  # Installed under the default prefix, the package needs no PYTHONPATH.
  run(${PYTHON} -c "import sys; sys.exit('/usr/local/${PYTHONDIR}' not in sys.path)")
  run(${CMAKE_COMMAND} -E env --unset=VORBR_LIBRARY PYTHONPATH=${prefix}/${PYTHONDIR}
      ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/installed_python_check.py)
  expect("${out}" "^\\[50\\] ${prefix}/${LIBDIR}/libvorbr.so")
  message(STATUS "installed Python package found the installed libvorbr")
endif()
