# A build without model support: --mesh gets exit status 2 and a message
# saying the build leaves models out, and an earlier image stays as it was.
# -DPROGRAM=... -DEMULATOR=... -DDIR=...
set(earlier ${DIR}/left-out.png)
file(WRITE ${earlier} "an earlier image")
file(WRITE ${DIR}/left-out.obj "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --width 8 --height 6 --mesh ${DIR}/left-out.obj -o ${earlier}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 2 OR NOT errors MATCHES "this build of glintwork-preview has no model support")
  message(FATAL_ERROR "--mesh: status ${status}, message '${errors}'")
endif()
file(READ ${earlier} kept)
if(NOT kept STREQUAL "an earlier image")
  message(FATAL_ERROR "an earlier file was overwritten")
endif()
