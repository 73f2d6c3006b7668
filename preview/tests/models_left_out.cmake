# A build without model and OpenEXR support: --mesh, an .exr output and an
# .exr environment each get exit status 2 and a message saying the build
# leaves them out, and an earlier image stays as it was.
# -DPROGRAM=... -DEMULATOR=... -DDIR=...
set(earlier ${DIR}/left-out.png)
file(WRITE ${earlier} "an earlier image")
file(WRITE ${DIR}/left-out.obj "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
file(WRITE ${DIR}/left-out.exr "v/1")
foreach(case "--mesh;${DIR}/left-out.obj;-o;${earlier}"
             "-o;${DIR}/left-out.exr"
             "--env;${DIR}/left-out.exr;-o;${earlier}")
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} --width 8 --height 6 ${case}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 2 OR NOT errors MATCHES "this build of glintwork-preview has no")
    message(FATAL_ERROR "${case}: status ${status}, message '${errors}'")
  endif()
endforeach()
file(READ ${earlier} kept)
file(READ ${DIR}/left-out.exr kept_exr)
if(NOT kept STREQUAL "an earlier image" OR NOT kept_exr STREQUAL "v/1")
  message(FATAL_ERROR "an earlier file was overwritten")
endif()
