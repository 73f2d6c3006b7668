# The DLL exports exactly its entry names (EXPORTS), by name and undecorated
# (no _Glintwork@12, no ordinal-only entries), and imports from KERNEL32.dll
# and msvcrt.dll alone: libgcc, libstdc++ and winpthreads are linked in.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${LIBRARY}")
endif()

# The name pointer table, one line per name: "\t[   0] Glintwork".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" table "${dump}")
# Brackets out first: CMake lists do not split inside them.
string(REGEX REPLACE "[][]" " " table "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[^\n]+" entries "${table}")
set(names)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[ \t]*[0-9]+ +" "" name "${entry}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected ${EXPORTS})
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported by name: ${names}\nexpected: ${expected}")
endif()
# Every exported address has a name.
string(REGEX MATCH "Number in:[\n\t ]+Export Address Table[\t ]+([0-9a-fA-F]+)" found "${dump}")
math(EXPR address_count "0x${CMAKE_MATCH_1}")
list(LENGTH expected expected_count)
if(NOT address_count EQUAL expected_count)
  message(FATAL_ERROR "export address table has ${address_count} entries, expected ${expected_count}")
endif()

set(FILE ${LIBRARY})
set(IMPORTS KERNEL32.dll msvcrt.dll)
include(${CMAKE_CURRENT_LIST_DIR}/check_imports.cmake)
message(STATUS "exports: ${names}; imports: ${dlls}")
