# cmake --install of this build into an empty prefix holds exactly the
# release's files, laid out by host, with every licence the copyright files
# name; INSTALL.txt names the declaration's node id and only the host's
# applications, in the platform's own syntax, its file table lines up, and
# the README's pictures are where its links look.
# -DBUILD=... -DPREFIX=... -DEXE=... -DMODULE=... -DSOURCE=... -DWINDOWS=0|1 -DBUNDLED=0|1
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT files)
file(GLOB images RELATIVE ${SOURCE} ${SOURCE}/docs/*.png ${SOURCE}/docs/*.md)
list(TRANSFORM images PREPEND share/doc/glintwork/)
set(expected bin/glintwork-preview${EXE} include/glintwork.mi lib/glintwork${MODULE}
    maya/icons/render_Glintwork.xpm maya/scripts/AETemplates/AEGlintworkTemplate.mel
    share/doc/glintwork/INSTALL.txt share/doc/glintwork/LICENSE share/doc/glintwork/README.md ${images})
# The Linux release preview's own libraries and font, or what the Windows
# preview links in, with a licence for each, as its manifest lists them.
if(BUNDLED)
  set(manifest ${PREFIX}/share/doc/glintwork/licenses/BUNDLED.txt)
  if(NOT EXISTS ${manifest})
    message(FATAL_ERROR "no share/doc/glintwork/licenses/BUNDLED.txt")
  endif()
  file(STRINGS ${manifest} bundled REGEX "^[^ ]+/[^ ]+ [^ ]+ [^ ]+$")
  if(NOT bundled)
    message(FATAL_ERROR "BUNDLED.txt lists nothing")
  endif()
  list(APPEND expected share/doc/glintwork/licenses/BUNDLED.txt)
  foreach(entry IN LISTS bundled)
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 bundled_file)
    list(GET entry 2 licence)
    list(APPEND expected ${bundled_file} ${licence})
  endforeach()
  # The common licences the copyright files name (check_licences.cmake
  # below holds the folder to every one of them).
  file(GLOB texts RELATIVE ${PREFIX} ${PREFIX}/share/doc/glintwork/licenses/*.txt)
  list(APPEND expected ${texts})
  list(REMOVE_DUPLICATES expected)
endif()
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${files}\nexpected:\n  ${expected}")
endif()

file(READ ${PREFIX}/share/doc/glintwork/README.md readme)
string(REGEX MATCHALL "!\\[[^]\n]*\\]\\([^)\n]+\\)" links "${readme}")
if(NOT links)
  message(FATAL_ERROR "the installed README shows no pictures")
endif()
foreach(link IN LISTS links)
  string(REGEX REPLACE "^.*\\(([^)]+)\\)$" "\\1" target "${link}")
  if(NOT EXISTS ${PREFIX}/share/doc/glintwork/${target})
    message(FATAL_ERROR "the installed README shows ${target}, which is not installed")
  endif()
endforeach()

file(READ ${PREFIX}/include/glintwork.mi declaration)
if(NOT declaration MATCHES "#: nodeid ([0-9]+)\n")
  message(FATAL_ERROR "glintwork.mi states no node id")
endif()
set(node_id ${CMAKE_MATCH_1})
file(READ ${PREFIX}/share/doc/glintwork/INSTALL.txt install_text)
if(NOT install_text MATCHES "with node id ${node_id}\\.")
  message(FATAL_ERROR "INSTALL.txt does not name the node id ${node_id}:\n${install_text}")
endif()
string(FIND "${install_text}" "3ds Max" max)
if(WINDOWS AND max EQUAL -1)
  message(FATAL_ERROR "the Windows INSTALL.txt has no 3ds Max section")
elseif(NOT WINDOWS AND NOT max EQUAL -1)
  message(FATAL_ERROR "INSTALL.txt mentions 3ds Max, which runs on Windows alone")
endif()
# The hosts' own ways in, as their manuals give them: each host's variables
# and folders, the checksums, the live page, in the platform's own syntax.
set(named MI_LIBRARY_PATH MI_RAY_INCPATH rayrc MI_CUSTOM_SHADER_PATH "Shader Manager" MAYA_SCRIPT_PATH
    XBMLANGPATH GLINTWORK_MAYA_NODE_ID "<install-dir>" "http://127.0.0.1:8470/" "not confirmed")
if(WINDOWS)
  list(APPEND named "\\mentalray\\include" "%USERPROFILE%\\Documents\\maya\\2017" "set GLINTWORK="
       "$env:GLINTWORK = " "Expand-Archive" "Get-FileHash" "certutil -hashfile" "shaders_autoload\\mentalray\\shaders"
       "\\mentalimages\\shaders_autoload" "3rdparty.mi\" echo link" "\\mentalray\\shaders_autoload\\shaders"
       "\\shaders\\include\\glintwork.mi" "--serve")
  set(unix_forms "export " "/opt/" "bin/glintwork-preview" "~/maya")
else()
  list(APPEND named "/mentalray/include" "~/maya/" "GLINTWORK=/opt/" "tar -xzf" "sha256sum -c --ignore-missing SHA256SUMS"
       "/shaders/include/glintwork.mi" "--serve")
  set(unix_forms "")
endif()
foreach(text IN LISTS named)
  string(FIND "${install_text}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "INSTALL.txt does not name ${text}")
  endif()
endforeach()
foreach(text IN LISTS unix_forms)
  string(FIND "${install_text}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the Windows INSTALL.txt has the Unix form ${text}")
  endif()
endforeach()
# Plain text: no Markdown (PowerShell's ` escapes are its own), $include in column 1; the file table's columns line up.
if(install_text MATCHES "```|<!--|@[A-Z_]+@" OR NOT install_text MATCHES "\n\\$include \"glintwork.mi\"\n")
  message(FATAL_ERROR "INSTALL.txt is not plain text:\n${install_text}")
endif()
string(REPLACE "\r\n" "\n" table "${install_text}")
if(NOT table MATCHES "holds one folder[^\n]*\n(\n.*)\nThe library and")
  message(FATAL_ERROR "INSTALL.txt has no file table")
endif()
string(REGEX MATCHALL "\n  [^ \n]+ +[a-zA-Z'][^\n]*" rows "${CMAKE_MATCH_1}")
set(columns "")
foreach(row IN LISTS rows)
  if(row MATCHES "^\n  (lib|include|maya|bin|share|SHA256SUMS)[^ ]* +")
    string(LENGTH "${CMAKE_MATCH_0}" column)
    list(APPEND columns ${column})
  endif()
endforeach()
list(REMOVE_DUPLICATES columns)
list(LENGTH columns count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "INSTALL.txt's file table does not line up (its second column starts at ${columns})")
endif()
# Every licence the copyright files name is there in full.
execute_process(COMMAND ${CMAKE_COMMAND} -DLICENCES=${PREFIX}/share/doc/glintwork/licenses
                        -P ${CMAKE_CURRENT_LIST_DIR}/check_licences.cmake RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${errors}")
endif()
