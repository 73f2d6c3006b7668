# cmake --install of this build into an empty prefix holds exactly the
# release's files, laid out by host.
# -DBUILD=... -DPREFIX=... -DEXE=... -DMODULE=...
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT files)
set(expected bin/glintwork-preview${EXE} include/glintwork.mi lib/glintwork${MODULE}
    maya/icons/render_Glintwork.xpm maya/scripts/AETemplates/AEGlintworkTemplate.mel
    share/doc/glintwork/INSTALL.txt share/doc/glintwork/LICENSE share/doc/glintwork/README.md)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${files}\nexpected:\n  ${expected}")
endif()
