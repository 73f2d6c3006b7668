# glintwork-preview --check (under the cross build's emulator when there is
# one): passes on the build's library and declaration laid out as each host
# lays them, and fails with the right line for a missing export, a wrong
# version, a damaged, missing or foreign .mi, files that differ from
# SHA256SUMS, a library cut short at lengths across the whole file, empty,
# of another machine or not a library at all, and one that hangs or faults:
# the check lives on, stops what hangs and ends with its verdict line.
# Every line it prints is at most 300 characters.
cmake_policy(SET CMP0007 NEW)  # a case with an empty list keeps its empty element
function(run_check)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} --check ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  string(REGEX MATCH "[^\n]{301,}" long "${out}")
  if(long)
    message(FATAL_ERROR "--check ${ARGN}: a line over 300 characters:\n${out}")
  endif()
  set(status ${status} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(check expected_status expected_line)
  run_check(${ARGN})
  if(NOT status EQUAL expected_status OR NOT out MATCHES "${expected_line}")
    message(FATAL_ERROR "--check ${ARGN}: status ${status}, expected ${expected_status} and "
                        "'${expected_line}'\n${out}${err}")
  endif()
  # A check that ran ends with its verdict, and the status follows it.
  if(NOT status EQUAL 2)
    string(REGEX MATCH "\nglintwork --check: ([0-9]+) passed, ([0-9]+) failed(, [0-9]+ skipped)?\n$" verdict "${out}")
    if(NOT verdict OR (CMAKE_MATCH_2 EQUAL 0 AND NOT status EQUAL 0) OR (CMAKE_MATCH_2 GREATER 0 AND NOT status EQUAL 1))
      message(FATAL_ERROR "--check ${ARGN}: status ${status} and its verdict disagree\n${out}")
    endif()
  endif()
  set(err "${err}" PARENT_SCOPE)
endfunction()

# SHA256SUMS of the files under `folder`, as sha256sum writes it.
function(write_sums folder)
  set(text "")
  foreach(file IN LISTS ARGN)
    file(SHA256 ${folder}/${file} digest)
    string(APPEND text "${digest}  ${file}\n")
  endforeach()
  file(WRITE ${folder}/SHA256SUMS "${text}")
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(library_name ${LIBRARY} NAME)
set(every_check "^")
foreach(name checksums exports declaration parameters nodeid load version render)
  string(APPEND every_check "(PASS|FAIL|SKIP) ${name}: [^\n]*\n")
endforeach()
string(APPEND every_check "glintwork --check: [^\n]*\n$")
set(library_checks "PASS exports[^\n]*\nPASS declaration[^\n]*\nPASS parameters[^\n]*\nPASS nodeid[^\n]*\nPASS load[^\n]*\nPASS version[^\n]*\nPASS render[^\n]*\n")
set(all_pass "^SKIP checksums: no SHA256SUMS[^\n]*\n${library_checks}glintwork --check: 7 passed, 0 failed, 1 skipped\n$")
check(0 "${all_pass}" --library ${LIBRARY} --mi ${DECLARATION})

# The archive's layout with its SHA256SUMS, and the hosts' folders: each
# finds its declaration and passes.
set(archive ${WORK}/archive)
file(COPY ${LIBRARY} DESTINATION ${archive}/lib)
file(COPY ${DECLARATION} DESTINATION ${archive}/include)
write_sums(${archive} lib/${library_name} include/glintwork.mi)
set(archive_pass "^PASS checksums: 2 files match [^\n]*SHA256SUMS\n${library_checks}glintwork --check: 8 passed, 0 failed\n$")
check(0 "${archive_pass}" --library ${archive}/lib/${library_name})
foreach(layout "maya2017/shaders;maya2017/shaders/include" "max/shaders_autoload/shaders;max/shaders_autoload/include"
               "max9/shaders;max9/shaders" "maya2014/mentalray/lib;maya2014/mentalray/include")
  list(GET layout 0 library_folder)
  list(GET layout 1 declaration_folder)
  file(COPY ${LIBRARY} DESTINATION ${WORK}/${library_folder})
  file(COPY ${DECLARATION} DESTINATION ${WORK}/${declaration_folder})
  check(0 "PASS declaration: [^\n]*${declaration_folder}/glintwork.mi\n"
        --library ${WORK}/${library_folder}/${library_name})
  # A copy in a host's folder is held to the release's list too.
  check(0 "^PASS checksums: 2 files match"
        --library ${WORK}/${library_folder}/${library_name} --sums ${archive}/SHA256SUMS)
endforeach()
file(COPY ${LIBRARY} DESTINATION ${WORK}/bare)
# (The paths tried may be cut from a long line: the build tree's own may be
# long.)
check(1 "FAIL declaration: no glintwork.mi beside the library [(]--mi FILE names it[)]: none at [^\n]*bare/glintwork.mi(, [^\n]*bare/include/glintwork.mi or [^\n]*/include/glintwork.mi|[^\n]*[.][.][.])\n"
      --library ${WORK}/bare/${library_name})

# What SHA256SUMS finds: a file changed, missing or refused, and a list it
# cannot take.
file(WRITE ${WORK}/maya2017/shaders/include/glintwork.mi "changed")
check(1 "^FAIL checksums: [^\n]*maya2017/shaders/include/glintwork.mi [(]as include/glintwork.mi[)]: not the file listed"
      --library ${WORK}/maya2017/shaders/${library_name} --sums ${archive}/SHA256SUMS)
set(sums_cases
  "lib/missing.so: No such file@0000000000000000000000000000000000000000000000000000000000000000  lib/missing.so"
  "lib: is a directory@0000000000000000000000000000000000000000000000000000000000000000  lib"
  "line 1: not a SHA-256 line@d41d8cd98f00b204e9800998ecf8427e  lib/${library_name}"
  "line 1: ../x: outside the list's folder@0000000000000000000000000000000000000000000000000000000000000000  ../x"
  "line 1: /x: outside the list's folder@0000000000000000000000000000000000000000000000000000000000000000  /x"
  "lists no file@")
foreach(case IN LISTS sums_cases)
  string(REPLACE "@" ";" case "${case}")
  list(GET case 0 expected)
  list(GET case 1 text)
  file(WRITE ${archive}/other.sums "${text}\n")
  check(1 "^FAIL checksums: [^\n]*${expected}" --library ${archive}/lib/${library_name} --sums ${archive}/other.sums)
endforeach()

# Files that are no regular file are refused at once, naming the flag.
foreach(flag --library --mi --sums)
  check(2 "" ${flag} ${WORK})
  if(NOT err MATCHES "${flag}: [^\n]*: is a directory")
    message(FATAL_ERROR "--check ${flag} DIRECTORY: ${err}")
  endif()
endforeach()
if(NOT EMULATOR)
  execute_process(COMMAND mkfifo ${WORK}/fifo RESULT_VARIABLE made)
  if(made EQUAL 0)
    foreach(flag --library --mi --sums)
      execute_process(COMMAND ${PROGRAM} --check ${flag} ${WORK}/fifo TIMEOUT 20
                      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(NOT status EQUAL 2 OR NOT err MATCHES "${flag}: [^\n]*fifo: is a FIFO, not a regular file")
        message(FATAL_ERROR "--check ${flag} FIFO: status ${status}\n${out}${err}")
      endif()
    endforeach()
  endif()
endif()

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
check(2 "" --timeout 0)
# A parameter left out of the declaration is named.
string(REGEX REPLACE "\n[^\n]*\"saturation\"[^\n]*" "" without "${text}")
file(WRITE ${WORK}/without.mi "${without}")
check(1 "FAIL parameters: declares [0-9]+ parameters, the library has [0-9]+; missing: saturation"
      --library ${LIBRARY} --mi ${WORK}/without.mi)

# A missing declaration is one failure: the library is still checked.
check(1 "PASS exports[^\n]*\nFAIL declaration: [^\n]*missing.mi: [^\n]*\nSKIP parameters[^\n]*\nSKIP nodeid[^\n]*\nPASS load[^\n]*\nPASS version: library 1, this tool 1\nPASS render"
      --library ${LIBRARY} --mi ${WORK}/missing.mi)
string(REPLACE "#: nodeid " "#: nodeid 1" other_id "${text}")
file(WRITE ${WORK}/other_id.mi "${other_id}")
check(1 "FAIL nodeid: the declaration's 1[0-9]+, this build's [0-9]+ " --library ${LIBRARY} --mi ${WORK}/other_id.mi)

# A library that hangs is stopped at the limit, one that faults in the
# shader fails the render's line; the check goes on to its verdict.
check(1 "FAIL load: [^\n]*: loading it: no answer within 2 s, stopped [^\n]*\nSKIP version[^\n]*\nSKIP render[^\n]*\n"
      --library ${HANG_LOADING} --mi ${DECLARATION} --timeout 2)
check(1 "PASS version[^\n]*\nFAIL render: [^\n]*: Glintwork: no answer within 2 s, stopped"
      --library ${HANG_SHADER} --mi ${DECLARATION} --timeout 2)
check(1 "PASS version[^\n]*\nFAIL render: [^\n]*: it ends the process that loads it [(](signal 11|exception 0xc0000005|exit status)"
      --library ${FAULT_SHADER} --mi ${DECLARATION})

# A library of another machine is named so: the same file with the
# header's machine made AArch64's.
file(READ ${LIBRARY} header LIMIT 4 HEX)
if(header STREQUAL "7f454c46")
  set(machine_at 18)
else()
  file(READ ${LIBRARY} pe_at OFFSET 60 LIMIT 4 HEX)
  string(SUBSTRING "${pe_at}" 6 2 b3)
  string(SUBSTRING "${pe_at}" 4 2 b2)
  string(SUBSTRING "${pe_at}" 2 2 b1)
  string(SUBSTRING "${pe_at}" 0 2 b0)
  math(EXPR machine_at "0x${b3}${b2}${b1}${b0} + 4")
endif()
file(COPY ${LIBRARY} DESTINATION ${WORK}/foreign)
if(header STREQUAL "7f454c46")
  set(aarch64 "\\267\\000")  # EM_AARCH64, 183
else()
  set(aarch64 "\\144\\252")  # IMAGE_FILE_MACHINE_ARM64, 0xAA64
endif()
execute_process(COMMAND sh -c "printf '${aarch64}' | dd of=${WORK}/foreign/${library_name} bs=1 seek=${machine_at} conv=notrunc"
                RESULT_VARIABLE patched ERROR_QUIET)
if(NOT patched EQUAL 0)
  message(FATAL_ERROR "cannot patch the library's machine")
endif()
check(1 "FAIL load: [^\n]*foreign/${library_name}: built for AArch64, not (x86-64|i386)\n"
      --library ${WORK}/foreign/${library_name} --mi ${DECLARATION})

# A system library exports thousands of names: the line is cut, not the
# whole list.
if(EMULATOR)
  set(system_library "$ENV{WINEPREFIX}/drive_c/windows/system32/msvcrt.dll")
else()
  set(system_library /lib/x86_64-linux-gnu/libc.so.6)
endif()
if(EXISTS ${system_library})
  check(1 "FAIL exports: missing Glintwork Glintwork_version miSetModuleHandle; extra [^\n]*[.][.][.]\n"
        --library ${system_library} --mi ${DECLARATION})
endif()

# The library cut at lengths across the whole file, and empty, in the
# archive's layout: SHA256SUMS fails every cut, naming the file; the load
# fails in its own line or, cut only in what the loader never reads
# (symbols, section headers), the library works; the process lives on.
file(SIZE ${LIBRARY} library_size)
if(EMULATOR)
  math(EXPR step "${library_size} / 40 + 1")  # each run starts Wine twice
else()
  math(EXPR step "${library_size} / 150 + 1")
endif()
set(lengths 0 1 4 16 64 200 1000 4096)
foreach(length RANGE 5000 ${library_size} ${step})
  list(APPEND lengths ${length})
endforeach()
math(EXPR almost "${library_size} - 1")
list(APPEND lengths ${almost})
file(READ ${LIBRARY} whole HEX)
foreach(length IN LISTS lengths)
  execute_process(COMMAND head -c ${length} ${LIBRARY} OUTPUT_FILE ${archive}/lib/${library_name} RESULT_VARIABLE cut)
  if(NOT cut EQUAL 0)
    message(FATAL_ERROR "cannot write the library cut at ${length} bytes")
  endif()
  run_check(--library ${archive}/lib/${library_name})
  if(NOT status EQUAL 1 OR NOT out MATCHES "^FAIL checksums: lib/${library_name}: not the file listed"
     OR NOT out MATCHES "${every_check}"
     OR NOT (out MATCHES "FAIL (exports|load): [^\n]*lib/${library_name}" OR out MATCHES "\n${library_checks}"))
    message(FATAL_ERROR "--check of the library cut at ${length} bytes: status ${status}\n${out}${err}")
  endif()
endforeach()
check(1 "FAIL load: [^\n]*glintwork.mi" --library ${DECLARATION} --mi ${DECLARATION})
