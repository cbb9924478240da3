# Compiling a file that includes vorbr/vorbr.hpp as C++17 must fail with
# the header's own message, not with errors deep inside it.
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/uses_header.cpp "#include \"vorbr/vorbr.hpp\"\nint main() { return 0; }\n")
execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${INCLUDE} ${WORK}/uses_header.cpp
  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "vorbr/vorbr.hpp compiled as C++17")
endif()
if(NOT errors MATCHES "vorbr/vorbr.hpp needs C\\+\\+20")
  message(FATAL_ERROR "C++17 failed without the header's message:\n${errors}")
endif()
string(REGEX MATCHALL "error:" found "${errors}")
list(LENGTH found count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected the one #error, got ${count} errors:\n${errors}")
endif()
# And the same file compiles as C++20.
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${INCLUDE} ${WORK}/uses_header.cpp
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vorbr/vorbr.hpp does not compile as C++20:\n${errors}")
endif()
