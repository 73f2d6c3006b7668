# The licences of what the preview has in it or brings: each Debian
# package's copyright file as licenses/PACKAGE.copyright, and, for every
# licence that file leaves to Debian's /usr/share/common-licenses/NAME, that
# text as licenses/NAME.txt, so that the folder holds every licence in full
# off Debian too (tests/check_licences.cmake holds it to that).
#   glintwork_copy_licence(PACKAGE COPYRIGHT-FILE LICENCES-FOLDER)
function(glintwork_copy_licence package copyright folder)
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "${package} has no ${copyright}: its licence is not known")
  endif()
  configure_file(${copyright} ${folder}/${package}.copyright COPYONLY)
  file(READ ${copyright} text)
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+_-]+" references "${text}")
  list(REMOVE_DUPLICATES references)
  foreach(reference IN LISTS references)
    string(REGEX REPLACE "^/usr/share/common-licenses/" "" name "${reference}")
    string(REGEX REPLACE "\\.$" "" name "${name}")  # the end of a sentence
    if(NOT EXISTS /usr/share/common-licenses/${name})
      message(FATAL_ERROR "${copyright} names /usr/share/common-licenses/${name}, which is not here")
    endif()
    get_filename_component(real /usr/share/common-licenses/${name} REALPATH)
    configure_file(${real} ${folder}/${name}.txt COPYONLY)
  endforeach()
endfunction()
