# Builds the two objects of ReadFieldOfCommand.cpp: the listener reading its own command's field must build,
# the one reading another command's field must be refused at the field read (not fail for another reason).
foreach(target IN ITEMS protocol_own_field_read protocol_other_field_read)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${target}_result ${result})
  set(${target}_output "${output}")
endforeach()
if(NOT protocol_own_field_read_result EQUAL 0)
  message(FATAL_ERROR "a listener reading its own command's field did not build:\n${protocol_own_field_read_output}")
endif()
if(protocol_other_field_read_result EQUAL 0)
  message(FATAL_ERROR "a listener reading another command's field was accepted by the compiler")
endif()
if(NOT protocol_other_field_read_output MATCHES "operator\\[\\]")
  message(FATAL_ERROR "the other command's field was refused, but not at the field read:\n${protocol_other_field_read_output}")
endif()
message(STATUS "reading another command's field is refused by the compiler")
