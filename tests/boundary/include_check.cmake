# Builds one include check's target (tests/boundary/CMakeLists.txt) and judges the outcome.
# -DBUILD_DIR, -DTARGET, -DLIKE (the target whose sources it stands for), -DHEADER, -DEXPECT (fail|pass).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "pass")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} does not compile in a source of ${LIKE}:\n${output}")
  endif()
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "${HEADER} compiles in a source of ${LIKE}: the layer's boundary lets it through")
endif()
# GCC: "<header>: No such file or directory"; Clang: "'<header>' file not found".
string(FIND "${output}" "${HEADER}: No such file or directory" gcc)
string(FIND "${output}" "'${HEADER}' file not found" clang)
if(gcc EQUAL -1 AND clang EQUAL -1)
  message(FATAL_ERROR "the check for ${HEADER} in ${LIKE} failed, but not for the header:\n${output}")
endif()
