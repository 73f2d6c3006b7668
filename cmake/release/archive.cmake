# CPack's External step: the staged install becomes the release archive.
# At the top go LICENSE, INSTALL.txt and SHA256SUMS (every other file's
# SHA-256); entries are sorted by name and stamped with the commit's time.
set(stage ${CPACK_TEMPORARY_DIRECTORY})
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be set to the commit's time (scripts/release does)")
endif()
# The texts for people (the licences among them) get Windows line ends in
# the Windows archives; what the hosts and the checksum tools read keeps its
# bytes.
if(CPACK_GLINTWORK_FORMAT STREQUAL "zip")
  file(GLOB doc_pages RELATIVE ${stage}/share/doc/glintwork ${stage}/share/doc/glintwork/docs/*.md
       ${stage}/share/doc/glintwork/licenses/*)
  foreach(text INSTALL.txt LICENSE README.md ${doc_pages})
    file(READ ${stage}/share/doc/glintwork/${text} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${stage}/share/doc/glintwork/${text} "${content}")
  endforeach()
endif()
file(COPY_FILE ${stage}/share/doc/glintwork/LICENSE ${stage}/LICENSE)
file(COPY_FILE ${stage}/share/doc/glintwork/INSTALL.txt ${stage}/INSTALL.txt)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(f IN LISTS files)
  file(SHA256 ${stage}/${f} hash)
  string(APPEND sums "${hash}  ${f}\n")
endforeach()
file(WRITE ${stage}/SHA256SUMS "${sums}")
list(APPEND files SHA256SUMS)
list(SORT files)

# One folder at the top, named after the archive.
get_filename_component(top ${stage} DIRECTORY)
set(top ${top}/archive)
file(REMOVE_RECURSE ${top})
file(MAKE_DIRECTORY ${top})
file(RENAME ${stage} ${top}/${CPACK_GLINTWORK_TOP})
set(entries "")
foreach(f IN LISTS files)
  list(APPEND entries ${CPACK_GLINTWORK_TOP}/${f})
endforeach()
# Every folder gets an entry of its own, 0755, and every file 0644 (0755
# in bin/), so that what unpacks is readable by all whatever the umask of
# the one who unpacks it. GNU tar and Info-ZIP write them from a sorted
# list, every time the commit's: cmake -E tar cannot add a folder's entry
# without its contents.
file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE ${top} ${top}/${CPACK_GLINTWORK_TOP}/*)
list(APPEND folders ${CPACK_GLINTWORK_TOP})
list(REMOVE_ITEM folders ${entries})
foreach(f IN LISTS folders)
  file(CHMOD ${top}/${f} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
foreach(f IN LISTS entries)
  if(f MATCHES "/bin/")
    file(CHMOD ${top}/${f} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${top}/${f} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
# Folders as "name/", sorted with the files in byte order.
set(names ${entries})
foreach(f IN LISTS folders)
  list(APPEND names ${f}/)
endforeach()
list(SORT names)
list(JOIN names "\n" listing)
file(WRITE ${top}/../entries.txt "${listing}\n")
get_filename_component(archive_dir ${CPACK_GLINTWORK_ARCHIVE} DIRECTORY)
file(MAKE_DIRECTORY ${archive_dir})
file(REMOVE ${CPACK_GLINTWORK_ARCHIVE})
if(CPACK_GLINTWORK_FORMAT STREQUAL "zip")
  find_program(ZIP zip)
  find_program(TOUCH touch)
  if(NOT ZIP OR NOT TOUCH)
    message(FATAL_ERROR "the Windows archives are written with Info-ZIP's zip: apt-get install zip")
  endif()
  # Zip keeps each file's own time (local time: scripts/release sets TZ).
  execute_process(COMMAND ${TOUCH} -h -d @${epoch} ${names} WORKING_DIRECTORY ${top} RESULT_VARIABLE status)
  if(status EQUAL 0)
    execute_process(COMMAND ${ZIP} -q -X -@ ${CPACK_GLINTWORK_ARCHIVE}
                    INPUT_FILE ${top}/../entries.txt WORKING_DIRECTORY ${top} RESULT_VARIABLE status)
  endif()
else()
  find_program(TAR tar)
  execute_process(COMMAND ${TAR} --create "--use-compress-program=gzip -n" --format=gnu --no-recursion --verbatim-files-from
                          --files-from=${top}/../entries.txt --owner=root:0 --group=root:0 --mtime=@${epoch}
                          --file=${CPACK_GLINTWORK_ARCHIVE}
                  WORKING_DIRECTORY ${top} RESULT_VARIABLE status)
endif()
file(RENAME ${top}/${CPACK_GLINTWORK_TOP} ${stage})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write ${CPACK_GLINTWORK_ARCHIVE}")
endif()
message(STATUS "release archive: ${CPACK_GLINTWORK_ARCHIVE}")
