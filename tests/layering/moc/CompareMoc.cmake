# Runs moc on HEADER twice, plainly (MOC) and through the build's script
# (WRAPPER), with the same arguments as AUTOMOC gives: ARGS, a list joined by
# '|'. Prints both outputs' hashes; fails if they differ.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${MOC} ${args} ${HEADER} OUTPUT_VARIABLE plain RESULT_VARIABLE plain_rc)
execute_process(COMMAND ${WRAPPER} ${args} ${HEADER} OUTPUT_VARIABLE wrapped RESULT_VARIABLE wrapped_rc)
if(NOT plain_rc EQUAL 0 OR NOT wrapped_rc EQUAL 0)
  message(FATAL_ERROR "moc failed: plain ${plain_rc}, through the script ${wrapped_rc}")
endif()
if(NOT plain STREQUAL wrapped)
  message(FATAL_ERROR "moc through the script wrote other code than plain moc")
endif()
string(SHA256 hash "${plain}")
string(FIND "${plain}" "QMetaType::fromType< QAction* >" action)
string(FIND "${plain}" "QMetaType::fromType< QTimer* >" timer)
message("moc outputs equal (${hash}); QAction registered: ${action}; QTimer registered: ${timer}")
