# A Windows file imports only functions Windows XP has (SP3, or the x64
# edition's NT 5.2 with WINNT=0x0502), so that XP-era hosts can load it:
#   -DFILE=... -DOBJDUMP=... -DCOMPILER=<the build's C++ compiler> -DWINNT=0x0501 -DWORK=<scratch folder>
# The system DLLs' functions are held to the Windows headers' own version
# guards: every import is named in a file compiled for that Windows
# version, so one the headers declare only for Vista or later (such as
# GetTickCount64) fails to compile. msvcrt.dll's headers have no such
# guards; its secure functions ("_s", such as _wsopen_s) came with Vista's
# msvcrt.dll, and are refused by name.
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${FILE}")
endif()
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(dll "")
set(system_functions "")
set(refused "")
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: ([^ \t]+)")
    string(TOUPPER "${CMAKE_MATCH_1}" dll)
  elseif(dll AND line MATCHES "^\t[0-9a-f]+[ \t]+[0-9]+[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
    set(name ${CMAKE_MATCH_1})
    if(dll STREQUAL "MSVCRT.DLL")
      if(name MATCHES "_s$")
        list(APPEND refused "msvcrt.dll ${name}")
      endif()
    elseif(name STREQUAL "GetLargePageMinimum" AND WINNT STREQUAL "0x0501")
      # mingw-w64's headers declare it for XP; it came with Server 2003.
      list(APPEND refused "${dll} ${name}")
    else()
      list(APPEND system_functions ${name})
    endif()
  elseif(line MATCHES "^[^\t ]")
    set(dll "")  # the import tables end at the next section of the dump
  endif()
endforeach()
if(refused)
  list(JOIN refused ", " refused)
  message(FATAL_ERROR "${FILE} imports what XP lacks: ${refused}")
endif()
list(LENGTH system_functions count)
if(count EQUAL 0)
  message(FATAL_ERROR "no imports read from ${FILE}")
endif()

set(source "#define WIN32_LEAN_AND_MEAN\n#define _WIN32_WINNT ${WINNT}\n#define WINVER ${WINNT}\n")
string(APPEND source "#include <winsock2.h>\n#include <ws2tcpip.h>\n#include <mswsock.h>\n#include <windows.h>\n")
string(APPEND source "void* imports[] = {\n")
foreach(name IN LISTS system_functions)
  string(APPEND source "    reinterpret_cast<void*>(&${name}),\n")
endforeach()
string(APPEND source "};\n")
file(MAKE_DIRECTORY ${WORK})
get_filename_component(base ${FILE} NAME_WE)
file(WRITE ${WORK}/${base}_imports.cpp "${source}")
execute_process(COMMAND ${COMPILER} -fsyntax-only -fpermissive -w ${WORK}/${base}_imports.cpp
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[A-Za-z0-9_]+[^A-Za-z0-9_ ]* was not declared" undeclared "${errors}")
  set(missing "")
  foreach(m IN LISTS undeclared)
    string(REGEX MATCH "^[A-Za-z0-9_]+" m "${m}")
    list(APPEND missing ${m})
  endforeach()
  list(JOIN missing " " missing)
  message(FATAL_ERROR "${FILE} imports functions the headers declare only after Windows ${WINNT}: "
                      "${missing}\n${errors}")
endif()
message(STATUS "${FILE}: ${count} system functions, all in Windows ${WINNT}")
