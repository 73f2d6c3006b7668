# Runs the model target on a crashing input with no known faults listed:
# without GLINTWORK_FUZZ_STRICT it passes and records the crash with its
# reproducer; with it, it fails naming the crash.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(WRITE "${FOLDER}/none-known.txt" "")
set(ENV{LSAN_OPTIONS} "suppressions=${SUPPRESSIONS}")
set(ENV{GLINTWORK_FUZZ_KNOWN_FAULTS_LIST} "${FOLDER}/none-known.txt")
set(ENV{GLINTWORK_FUZZ_FINDINGS} "${FOLDER}")

execute_process(COMMAND "${FUZZER}" -runs=0 "${INPUT}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a crash the reader child contained failed the run (${status}):\n${errors}")
endif()
file(READ "${FOLDER}/findings.txt" findings)
if(NOT findings MATCHES "^crash \\| ai_assert failure in [^\n]*TriangulateProcess[^\n]* \\| (crash-[0-9a-f]+\\.ply)\n$")
  message(FATAL_ERROR "the crash was not recorded as one line with its reproducer:\n${findings}")
endif()
file(READ "${INPUT}" original HEX)
file(READ "${FOLDER}/${CMAKE_MATCH_1}" kept HEX)
if(NOT original STREQUAL kept)
  message(FATAL_ERROR "the recorded reproducer is not the input")
endif()

set(ENV{GLINTWORK_FUZZ_STRICT} 1)
execute_process(COMMAND "${FUZZER}" -runs=0 "${INPUT}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(status EQUAL 0 OR NOT errors MATCHES "model fuzz: a new crash of the model reader: ai_assert failure")
  message(FATAL_ERROR "exploration passed over a new crash (${status}):\n${errors}")
endif()
