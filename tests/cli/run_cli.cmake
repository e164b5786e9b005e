# Runs one qlm command line and checks its exit status and output.
#   cmake -DEXPECT_EXIT=N [-DEXPECT_STDOUT=regex] [-DEXPECT_STDERR=regex]
#         [-DSTDIN_FILE=path] -P run_cli.cmake -- PROGRAM ARG...
# The regular expressions are matched against the whole stream (anchor them
# with ^ and $ for an exact match). An empty EXPECT_STDERR is not checked.
# The command line is rebuilt as bracket-quoted arguments so that an empty
# argument survives (an unquoted CMake list would drop it); "<empty>" on the
# command line stands for one.
set(call "")
set(command "")
set(collecting OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 0 ${last})
  set(arg "${CMAKE_ARGV${i}}")
  if(collecting)
    if(arg STREQUAL "<empty>")
      set(arg "")
    endif()
    string(APPEND call " [==[${arg}]==]")
    string(APPEND command " '${arg}'")
  elseif(arg STREQUAL "--")
    set(collecting ON)
  endif()
endforeach()
if(call STREQUAL "")
  message(FATAL_ERROR "no command after --")
endif()

set(input "")
if(DEFINED STDIN_FILE)
  set(input "INPUT_FILE [==[${STDIN_FILE}]==]")
endif()
cmake_language(EVAL CODE
  "execute_process(COMMAND ${call} ${input} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)")

set(failed OFF)
if(NOT "${status}" STREQUAL "${EXPECT_EXIT}")
  message(SEND_ERROR "exit status ${status}, expected ${EXPECT_EXIT}")
  set(failed ON)
endif()
if(DEFINED EXPECT_STDOUT AND NOT "${out}" MATCHES "${EXPECT_STDOUT}")
  message(SEND_ERROR "standard output does not match ${EXPECT_STDOUT}")
  set(failed ON)
endif()
if(DEFINED EXPECT_STDERR AND NOT "${EXPECT_STDERR}" STREQUAL "" AND NOT "${err}" MATCHES "${EXPECT_STDERR}")
  message(SEND_ERROR "standard error does not match ${EXPECT_STDERR}")
  set(failed ON)
endif()
if(failed)
  message(FATAL_ERROR "command: ${command}\n--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
