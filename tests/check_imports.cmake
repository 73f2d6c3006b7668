# A Windows file imports exactly the DLLs of IMPORTS, all part of Windows:
# the compiler's runtime and the libraries it uses are linked in.
#   -DFILE=... -DOBJDUMP=... "-DIMPORTS=KERNEL32.dll;msvcrt.dll"
# or included with `dump` holding objdump -p's output of FILE.
if(NOT DEFINED dump)
  execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump -p failed on ${FILE}")
  endif()
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(dlls)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
  string(TOUPPER "${dll}" dll)
  list(APPEND dlls ${dll})
endforeach()
list(SORT dlls)
string(TOUPPER "${IMPORTS}" expected_imports)
list(SORT expected_imports)
if(NOT dlls STREQUAL expected_imports)
  message(FATAL_ERROR "${FILE} imports: ${dlls}\nexpected: ${expected_imports}")
endif()
