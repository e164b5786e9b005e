# Writes the help2man include file of qlm's manual page: a section COMMANDS
# with the help text of each subcommand, as qlm prints it.
#   cmake -DQLM=path/to/qlm -DOUT=file -P qlm_commands_man.cmake
execute_process(COMMAND "${QLM}" --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${QLM} --help failed")
endif()
# The overview lists each command as "  NAME  summary".
string(REGEX MATCHALL "\n  [a-z]+ +[a-z]" lines "${overview}")
set(text "[COMMANDS]\nEach command has its own help: \\fBqlm\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR.\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n  ([a-z]+) .*" "\\1" command "${line}")
  execute_process(COMMAND "${QLM}" help ${command} OUTPUT_VARIABLE usage RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${QLM} help ${command} failed")
  endif()
  # roff: a backslash is written \e, a line may not begin with . or '.
  string(REPLACE "\\" "\\e" usage "${usage}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
  string(APPEND text ".SS \"qlm ${command}\"\n.nf\n${usage}.fi\n")
endforeach()
string(APPEND text "[SEE ALSO]\n.BR quillmarsh (1)\n")
file(WRITE "${OUT}" "${text}")
