# Installs the build into PREFIX, then runs bin/vorbr-detect --demo and
# checks the manual page (formatted by man -l when man is there, else by
# groff, else read as roff).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${errors}")
endif()

set(tool ${PREFIX}/${BINDIR}/vorbr-detect)
execute_process(COMMAND ${tool} --demo --quiet RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT out MATCHES "true change points of the demo series: 151, 301, 451")
  message(FATAL_ERROR "installed vorbr-detect --demo: status ${status}\n${out}${errors}")
endif()

set(page ${PREFIX}/${MANDIR}/man1/vorbr-detect.1)
if(NOT EXISTS ${page})
  message(FATAL_ERROR "no manual page at ${page}")
endif()
file(READ ${page} roff)
foreach(part "^\\.TH VORBR\\\\-DETECT 1" "\n\\.SH NAME\n" "\n\\.SH SYNOPSIS\n" "\n\\.SH OPTIONS\n"
             "\n\\.SH EXIT STATUS\n" "\\\\-\\\\-penalty" "\\\\-\\\\-max\\\\-segments")
  if(NOT roff MATCHES "${part}")
    message(FATAL_ERROR "the manual page lacks ${part}")
  endif()
endforeach()
# Every option of --help is in the page.
execute_process(COMMAND ${tool} --help OUTPUT_VARIABLE help)
string(REGEX MATCHALL "\n  --[a-z-]+" options "${help}")
foreach(option ${options})
  string(STRIP "${option}" option)
  string(REPLACE "-" "\\\\-" escaped "${option}")
  if(NOT roff MATCHES "${escaped}")
    message(FATAL_ERROR "${option} is in --help but not in the manual page")
  endif()
endforeach()

find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAN_KEEP_FORMATTING MANWIDTH=80 ${MAN} -l ${page}
    RESULT_VARIABLE status OUTPUT_VARIABLE shown ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT shown MATCHES "EXIT STATUS" OR NOT shown MATCHES "--min-size")
    message(FATAL_ERROR "man -l ${page}: status ${status}\n${warnings}")
  endif()
endif()
find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND ${GROFF} -ww -man -z ${page} RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff finds faults in the manual page:\n${warnings}")
  endif()
endif()
