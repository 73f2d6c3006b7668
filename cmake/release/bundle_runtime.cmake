# Install step of the Linux release: every shared library the preview needs
# beyond glibc itself goes into lib/preview (the program finds them there
# through its $ORIGIN-relative RPATH), the caption font into
# share/glintwork/fonts, and each one's Debian copyright file into
# share/doc/glintwork/licenses, with the common licences it names.
# licenses/BUNDLED.txt, the build's list of what is compiled into the
# preview, then also lists which file came from which package, for the
# reader and for the release test.
#   PREVIEW  the built program      PREFIX  the install prefix
#   FONT     the caption font file  MANIFEST  the build's BUNDLED.txt
foreach(var PREVIEW PREFIX FONT MANIFEST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "bundle_runtime.cmake needs -D${var}=...")
  endif()
endforeach()
set(libraries ${PREFIX}/lib/preview)
set(licenses ${PREFIX}/share/doc/glintwork/licenses)
file(MAKE_DIRECTORY ${licenses} ${PREFIX}/share/glintwork/fonts)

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
include(${CMAKE_CURRENT_LIST_DIR}/licences.cmake)

set(manifest "")
set(packages "")
function(bundle file destination)
  get_filename_component(name ${file} NAME)
  get_filename_component(real ${file} REALPATH)
  # Under the name the program asks for (the soname), the link followed.
  configure_file(${real} ${destination}/${name} COPYONLY)
  package_of(${real} package)
  glintwork_copy_licence(${package} /usr/share/doc/${package}/copyright ${licenses})
  file(RELATIVE_PATH where ${PREFIX} ${destination}/${name})
  set(manifest "${manifest}${where} ${package} share/doc/glintwork/licenses/${package}.copyright\n" PARENT_SCOPE)
endfunction()

# (None for the portable preview, which has them linked in.)
list(SORT resolved)
foreach(file IN LISTS resolved)
  file(MAKE_DIRECTORY ${libraries})
  bundle(${file} ${libraries})
endforeach()
bundle(${FONT} ${PREFIX}/share/glintwork/fonts)
file(READ ${MANIFEST} compiled_in)
file(WRITE ${licenses}/BUNDLED.txt "${compiled_in}\nBrought with it, in lib/preview and share/glintwork/fonts:\n\n${manifest}")
