# glintwork-preview --check (under the cross build's emulator when there is
# one): passes on the build's library and declaration, and fails with the
# right line for a missing export, a wrong version, a damaged, missing or
# foreign .mi and a library cut short, empty or not a library at all,
# whose load must not take the check down with it.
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
set(all_pass "^PASS exports[^\n]*\nPASS declaration[^\n]*\nPASS parameters[^\n]*\nPASS nodeid[^\n]*\nPASS load[^\n]*\nPASS version[^\n]*\nPASS render[^\n]*\n$")
check(0 "${all_pass}" --library ${LIBRARY} --mi ${DECLARATION})
set(every_check "^")
foreach(name exports declaration parameters nodeid load version render)
  string(APPEND every_check "(PASS|FAIL|SKIP) ${name}: [^\n]*\n")
endforeach()
string(APPEND every_check "$")
check(1 "FAIL exports: missing Glintwork\n" --library ${NO_SHADER} --mi ${DECLARATION})
check(1 "PASS nodeid[^\n]*\nPASS load[^\n]*\nFAIL version: library 2, declaration 1, this tool 1\nSKIP render"
      --library ${VERSION_2} --mi ${DECLARATION})

file(READ ${DECLARATION} text)
string(REPLACE "#: default 16 " "#: default sixteen " damaged "${text}")
file(WRITE ${WORK}/damaged.mi "${damaged}")
check(1 "FAIL declaration: [^\n]*damaged.mi: line [0-9]+: malformed hint" --library ${LIBRARY} --mi ${WORK}/damaged.mi)
string(REPLACE "version 1\n" "version 3\n" other "${text}")
file(WRITE ${WORK}/other.mi "${other}")
check(1 "FAIL version: library 1, declaration 3" --library ${LIBRARY} --mi ${WORK}/other.mi)
check(2 "" --library)

# A missing declaration is one failure: the library is still checked.
check(1 "^PASS exports[^\n]*\nFAIL declaration: [^\n]*missing.mi: cannot read\nSKIP parameters[^\n]*\nSKIP nodeid[^\n]*\nPASS load[^\n]*\nPASS version: library 1, this tool 1\nPASS render"
      --library ${LIBRARY} --mi ${WORK}/missing.mi)
string(REPLACE "#: nodeid " "#: nodeid 1" other_id "${text}")
file(WRITE ${WORK}/other_id.mi "${other_id}")
check(1 "FAIL nodeid: the declaration's 1[0-9]+, this build's [0-9]+ " --library ${LIBRARY} --mi ${WORK}/other_id.mi)

# The library cut at lengths across the whole file, empty, and files that
# are no library: the load fails in its own line, the process lives on.
file(SIZE ${LIBRARY} library_size)
set(lengths 0 1 4 16 64 200 1000 4096)
foreach(length RANGE 5000 ${library_size} 2999)
  list(APPEND lengths ${length})
endforeach()
math(EXPR almost "${library_size} - 1")
list(APPEND lengths ${almost})
foreach(length IN LISTS lengths)
  execute_process(COMMAND head -c ${length} ${LIBRARY} OUTPUT_FILE ${WORK}/cut_${length}.so RESULT_VARIABLE cut)
  if(NOT cut EQUAL 0)
    message(FATAL_ERROR "cannot write the library cut at ${length} bytes")
  endif()
  # Cut within what is mapped, the load fails; cut only in what the loader
  # never reads (symbols, section headers), the library works.
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} --check --library ${WORK}/cut_${length}.so --mi ${DECLARATION}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  if(NOT (status EQUAL 1 AND out MATCHES "FAIL (exports|load): [^\n]*cut_${length}" AND out MATCHES "${every_check}")
     AND NOT (status EQUAL 0 AND out MATCHES "${all_pass}"))
    message(FATAL_ERROR "--check of the library cut at ${length} bytes: status ${status}\n${out}${err}")
  endif()
  if(length LESS 4096 AND NOT status EQUAL 1)
    message(FATAL_ERROR "--check passed the library cut at ${length} bytes\n${out}")
  endif()
  file(REMOVE ${WORK}/cut_${length}.so)
endforeach()
check(1 "FAIL load: [^\n]*glintwork.mi" --library ${DECLARATION} --mi ${DECLARATION})
