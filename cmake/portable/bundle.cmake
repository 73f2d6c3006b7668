# Install step of the Linux release with the portable preview: the caption
# font into share/glintwork/fonts, the licence of everything linked into
# the preview (the folder scripts/build-portable-preview wrote, one
# PACKAGE.copyright each) and the font's into share/doc/glintwork/licenses,
# and licenses/BUNDLED.txt, which lists them for the reader and for the
# release test.
#   LICENSES  the licences' folder   PREFIX  the install prefix
#   FONT      the caption font file
foreach(var LICENSES PREFIX FONT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "bundle.cmake needs -D${var}=...")
  endif()
endforeach()
set(licenses ${PREFIX}/share/doc/glintwork/licenses)
file(MAKE_DIRECTORY ${licenses} ${PREFIX}/share/glintwork/fonts)
include(${CMAKE_CURRENT_LIST_DIR}/../release/debian_package.cmake)

set(manifest "")
file(GLOB copyrights ${LICENSES}/*.copyright)
list(SORT copyrights)
foreach(copyright IN LISTS copyrights)
  get_filename_component(name ${copyright} NAME)
  string(REGEX REPLACE "\\.copyright$" "" package ${name})
  configure_file(${copyright} ${licenses}/${name} COPYONLY)
  string(APPEND manifest "bin/glintwork-preview ${package} share/doc/glintwork/licenses/${name}\n")
endforeach()
get_filename_component(font ${FONT} NAME)
configure_file(${FONT} ${PREFIX}/share/glintwork/fonts/${font} COPYONLY)
package_of(${FONT} package)
configure_file(/usr/share/doc/${package}/copyright ${licenses}/${package}.copyright COPYONLY)
string(APPEND manifest "share/glintwork/fonts/${font} ${package} share/doc/glintwork/licenses/${package}.copyright\n")
file(WRITE ${licenses}/BUNDLED.txt
  "The files the Linux preview brings with it, and what is linked into the\n"
  "preview, each with its Debian package and that package's copyright and\n"
  "licence file:\n\n${manifest}")
