# The Debian package that holds a file, for the licence the archives carry
# with what they bring of it (/usr/share/doc/PACKAGE/copyright).
function(package_of file out)
  execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    # /lib is a link to /usr/lib on Debian 12; dpkg knows one spelling.
    string(REGEX REPLACE "^/usr/lib/" "/lib/" other ${file})
    if(other STREQUAL file)
      string(REGEX REPLACE "^/lib/" "/usr/lib/" other ${file})
    endif()
    execute_process(COMMAND dpkg-query -S ${other} OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "no Debian package holds ${file}: its licence is not known")
  endif()
  string(REGEX REPLACE "[:,].*" "" owner "${owner}")
  string(STRIP "${owner}" owner)
  set(${out} ${owner} PARENT_SCOPE)
endfunction()
