# Fails unless every symbol the target-specific kernel object defines with
# external linkage lies in its own namespace, and none is weak: a weak or
# inline-function definition compiled with the target's instructions could
# be the one the linker keeps for a portable caller. (AddressSanitizer's
# one-definition markers of the namespace's own symbols are no code, nor
# is the pointer to the C++ personality routine that unwinding tables of
# instrumented builds share.)
#   -DNM=<nm> -DARCHIVE=<engine archive> -DMEMBER=<object name>
#   -DPREFIX=<mangled namespace prefix>
execute_process(COMMAND ${NM} -A --defined-only ${ARCHIVE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ARCHIVE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(seen FALSE)
set(bad "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES ":${MEMBER}:")
    continue()
  endif()
  set(seen TRUE)
  if(NOT line MATCHES " ([A-Za-z]) ([^ ]+)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name STREQUAL "DW.ref.__gxx_personality_v0")
    continue()
  endif()
  if(type MATCHES "^[WwVvui]$")
    list(APPEND bad "weak ${type} ${name}")
  elseif(type MATCHES "^[A-Z]$" AND NOT name MATCHES "^(__odr_asan\\.)?${PREFIX}")
    list(APPEND bad "global ${type} ${name}")
  endif()
endforeach()
if(NOT seen)
  message(FATAL_ERROR "${MEMBER} not found in ${ARCHIVE}")
endif()
if(bad)
  string(REPLACE ";" "\n  " bad "${bad}")
  message(FATAL_ERROR "${MEMBER} defines symbols a portable object could bind to:\n  ${bad}")
endif()
