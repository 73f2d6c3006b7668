# glintwork-preview --check (under the cross build's emulator when there is
# one): passes on the build's library and declaration, and fails with the
# right line for a missing export, a wrong version and a damaged .mi.
function(check expected_status expected_line)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} --check ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  if(NOT status EQUAL expected_status OR NOT out MATCHES "${expected_line}")
    message(FATAL_ERROR "--check ${ARGN}: status ${status}, expected ${expected_status} and "
                        "'${expected_line}'\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
check(0 "PASS exports[^\n]*\nPASS load[^\n]*\nPASS declaration[^\n]*\nPASS version[^\n]*\nPASS parameters[^\n]*\nPASS render"
      --library ${LIBRARY} --mi ${DECLARATION})
check(1 "FAIL exports: missing Glintwork\n" --library ${NO_SHADER} --mi ${DECLARATION})
check(1 "PASS exports[^\n]*\nPASS load[^\n]*\nPASS declaration[^\n]*\nFAIL version: library 2, declaration 1"
      --library ${VERSION_2} --mi ${DECLARATION})

file(READ ${DECLARATION} text)
string(REPLACE "#: default 16 " "#: default sixteen " damaged "${text}")
file(WRITE ${WORK}/damaged.mi "${damaged}")
check(1 "FAIL declaration: [^\n]*damaged.mi: line [0-9]+: malformed hint" --library ${LIBRARY} --mi ${WORK}/damaged.mi)
string(REPLACE "version 1\n" "version 3\n" other "${text}")
file(WRITE ${WORK}/other.mi "${other}")
check(1 "FAIL version: library 1, declaration 3" --library ${LIBRARY} --mi ${WORK}/other.mi)
check(2 "" --library)
