# Renders a tiny image with the program (under the cross build's emulator,
# Wine, when there is one) and checks it is a PNG; then checks a bad flag
# gets exit status 2 and leaves that image alone.
# A build without the server says so when --serve is asked for.
# -DPROGRAM=... -DEMULATOR=... -DOUTPUT=... -DNO_SERVER=0|1
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --width 32 --height 24 --spp 2 --spread 10
                        --anisotropy 0.5 --quiet -o ${OUTPUT}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "render failed (${status}): ${errors}")
endif()
file(READ ${OUTPUT} signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "${OUTPUT} is not a PNG (${signature})")
endif()
file(SHA256 ${OUTPUT} before)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --spread 500 -o ${OUTPUT}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
file(SHA256 ${OUTPUT} after)
if(NOT status EQUAL 2 OR NOT errors MATCHES "--spread" OR NOT before STREQUAL after)
  message(FATAL_ERROR "bad flag: status ${status}, message '${errors}'")
endif()
if(NO_SERVER)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} --serve
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 2 OR NOT errors MATCHES "--serve: not available")
    message(FATAL_ERROR "--serve without a server: status ${status}, message '${errors}'")
  endif()
endif()
