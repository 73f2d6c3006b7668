# .exr out and in through the program (under Wine in a Windows build): a
# look written as float and as half .exr, each lighting a render as --env,
# and the look on a model (the knob, as binary PLY) as float .exr.
# A Windows build then holds its files against the Linux build's (REFERENCE,
# that build's DIR): the fixed test image's bytes are the same, and the
# Linux build's renders read back on Windows exactly as the stated
# differences below say. A missing Linux file skips the comparison, unless
# GLINTWORK_CROSS_BUILD_REQUIRED is set (the full test run sets it).
# A Windows build renders the Linux build's model file, so that its own
# libm's knob (sin and cos) does not enter the comparison.
# -DPROGRAM=... -DCOMPARE=... -DKNOB=... -DEMULATOR=... -DDIR=... -DBUILD=... -DREFERENCE=...

# The render's values differ from the Linux build's, not the .exr code,
# which writes the same image as the same bytes on every build. In the
# 64-bit build a few values differ by a few float steps, where mingw-w64's
# sin and cos round differently from glibc's (see
# tests/cross_build/known_differences.txt), too little to change a half. In
# the 32-bit build, whose preview (its camera, scene and sampling, not the
# library) computes on the x87 with its wider registers, more than half of
# the values differ, mostly by a float step or two, and a few pixels whose
# rays take another way by up to 5%. A render the Linux build's float .exr
# lights is the Linux build's bytes in both.
set(expected_mingw64_float "93 of 9216 values differ, by at most 24 float steps and 2e-06 of the value")
set(expected_mingw64_half "0 of 9216 values differ, by at most 0 float steps and 0e+00 of the value")
set(expected_mingw32_float "5117 of 9216 values differ, by at most 732066 float steps and 5e-02 of the value")
set(expected_mingw32_half "34 of 9216 values differ, by at most 729088 float steps and 5e-02 of the value")

# The model's render differs as the ball's does: Assimp, the preview's
# readers and Embree (the same ISA chosen on the same processor) give the
# same triangles and hits, and what differs is the render's libm.
set(expected_mingw64_model "38 of 9216 values differ, by at most 30 float steps and 2e-06 of the value")
# The 32-bit preview's x87 arithmetic moves the model's values as it moves
# the ball's, less far than the ball's here.
set(expected_mingw32_model "4712 of 9216 values differ, by at most 19803 float steps and 1e-03 of the value")

set(look --width 64 --height 48 --spp 2 --spread 10 --anisotropy 0.5 --tint 1,0.8,0.6 --use-fresnel -q)

function(run)
  execute_process(COMMAND ${EMULATOR} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: status ${status}\n${out}${err}")
  endif()
  string(STRIP "${out}" out)
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_png path)
  file(READ ${path} signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${path} is not a PNG (${signature})")
  endif()
endfunction()

function(expect_same_bytes a b)
  file(SHA256 ${a} a_hash)
  file(SHA256 ${b} b_hash)
  if(NOT a_hash STREQUAL b_hash)
    message(FATAL_ERROR "${b} differs from ${a}")
  endif()
endfunction()

file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
run(${COMPARE} write ${DIR}/test-image.exr)
run(${PROGRAM} ${look} --exr-float -o ${DIR}/look-float.exr)
run(${PROGRAM} ${look} -o ${DIR}/look-half.exr)
foreach(kind float half)
  run(${PROGRAM} --width 32 --height 24 --spp 1 -q --env ${DIR}/look-${kind}.exr -o ${DIR}/lit-by-${kind}.png)
  expect_png(${DIR}/lit-by-${kind}.png)
endforeach()
run(${KNOB} ${DIR}/knob.ply 96 24)
run(${PROGRAM} ${look} --exr-float --mesh ${DIR}/knob.ply -o ${DIR}/model-float.exr)
run(${COMPARE} diff ${DIR}/look-float.exr ${DIR}/look-float.exr)
if(NOT out STREQUAL "0 of 9216 values differ, by at most 0 float steps and 0e+00 of the value")
  message(FATAL_ERROR "the float render does not read back as itself: ${out}")
endif()
if(NOT REFERENCE)
  return()
endif()

foreach(name test-image.exr look-float.exr look-half.exr lit-by-float.png knob.ply model-float.exr)
  if(NOT EXISTS ${REFERENCE}/${name} AND DEFINED ENV{GLINTWORK_CROSS_BUILD_REQUIRED})
    message(FATAL_ERROR "no ${REFERENCE}/${name} from the Linux build: its tests did not run")
  elseif(NOT EXISTS ${REFERENCE}/${name})
    message("cross-build comparison skipped: no ${REFERENCE}/${name}; run the Linux build's tests first")
    return()
  endif()
endforeach()
# The same image written: the same bytes, read back as the same values.
expect_same_bytes(${REFERENCE}/test-image.exr ${DIR}/test-image.exr)
run(${COMPARE} diff ${REFERENCE}/test-image.exr ${DIR}/test-image.exr)
if(NOT out MATCHES "^0 of [0-9]+ values differ")
  message(FATAL_ERROR "the Linux build's test image reads back otherwise: ${out}")
endif()
# The same look rendered: the stated differences, the same attributes.
set(differences "")
foreach(kind float half)
  run(${COMPARE} diff ${REFERENCE}/look-${kind}.exr ${DIR}/look-${kind}.exr)
  if(NOT out STREQUAL expected_${BUILD}_${kind})
    message(FATAL_ERROR "${BUILD}'s ${kind} render against the Linux build's: '${out}', "
                        "stated: '${expected_${BUILD}_${kind}}'")
  endif()
  string(APPEND differences "\n  ${kind}: ${out}")
endforeach()
# The Linux build's model, read and traced here: the stated differences.
run(${PROGRAM} ${look} --exr-float --mesh ${REFERENCE}/knob.ply -o ${DIR}/model-of-linux.exr)
run(${COMPARE} diff ${REFERENCE}/model-float.exr ${DIR}/model-of-linux.exr)
if(NOT out STREQUAL expected_${BUILD}_model)
  message(FATAL_ERROR "${BUILD}'s render of the Linux build's model against that build's: '${out}', "
                      "stated: '${expected_${BUILD}_model}'")
endif()
string(APPEND differences "\n  model: ${out}")
# The Linux build's file lights this build's render as it lights Linux's.
run(${PROGRAM} --width 32 --height 24 --spp 1 -q --env ${REFERENCE}/look-float.exr -o ${DIR}/lit-by-linux.png)
expect_same_bytes(${REFERENCE}/lit-by-float.png ${DIR}/lit-by-linux.png)
message("${BUILD} against the Linux build: the test image and the lit render the same bytes; the render${differences}")
