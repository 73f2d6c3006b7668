# Install step of the Linux release: every shared library the preview needs
# beyond glibc itself goes into lib/preview (the program finds them there
# through its $ORIGIN-relative RPATH), the caption font into
# share/glintwork/fonts, and each one's Debian copyright file into
# share/doc/glintwork/licenses. licenses/BUNDLED.txt lists which file came
# from which package, for the reader and for the release test.
#   PREVIEW  the built program      PREFIX  the install prefix
#   FONT     the caption font file
foreach(var PREVIEW PREFIX FONT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "bundle_runtime.cmake needs -D${var}=...")
  endif()
endforeach()
set(libraries ${PREFIX}/lib/preview)
set(licenses ${PREFIX}/share/doc/glintwork/licenses)
file(MAKE_DIRECTORY ${libraries} ${licenses} ${PREFIX}/share/glintwork/fonts)

# glibc's own libraries come from the system the preview runs on.
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${PREVIEW}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_EXCLUDE_REGEXES
    "^(libc|libm|libdl|libpthread|librt|libresolv|libutil|libmvec|libanl|libBrokenLocale|libthread_db|libnsl|libcidn|ld-linux-x86-64)\\.so"
    "^libnss_")
if(unresolved)
  message(FATAL_ERROR "the preview needs libraries that cannot be found: ${unresolved}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)

set(manifest "")
set(packages "")
function(bundle file destination)
  get_filename_component(name ${file} NAME)
  get_filename_component(real ${file} REALPATH)
  # Under the name the program asks for (the soname), the link followed.
  configure_file(${real} ${destination}/${name} COPYONLY)
  package_of(${real} package)
  set(copyright /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "${package} (${name}) has no ${copyright}")
  endif()
  configure_file(${copyright} ${licenses}/${package}.copyright COPYONLY)
  file(RELATIVE_PATH where ${PREFIX} ${destination}/${name})
  set(manifest "${manifest}${where} ${package} share/doc/glintwork/licenses/${package}.copyright\n" PARENT_SCOPE)
endfunction()

list(SORT resolved)
foreach(file IN LISTS resolved)
  bundle(${file} ${libraries})
endforeach()
bundle(${FONT} ${PREFIX}/share/glintwork/fonts)
file(WRITE ${licenses}/BUNDLED.txt
  "The files the Linux preview brings with it, each with its Debian package\n"
  "and that package's copyright and licence file:\n\n${manifest}")
