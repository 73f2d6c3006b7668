# The install layout by host, and the release archives CPack makes from it:
#   lib/       the library, where the standalone renderer's library path finds it
#   include/   the declaration, on its include path
#   maya/      laid out like Maya's own: scripts/AETemplates, icons
#   bin/       the preview tool
#   share/doc/glintwork/  README and its pictures and pages (docs/), INSTALL.txt, LICENSE
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(GLINTWORK_PLATFORM windows-x64)
  else()
    set(GLINTWORK_PLATFORM windows-x86)
  endif()
  set(GLINTWORK_PREVIEW_FILE glintwork-preview.exe)
  set(release_format zip)
  set(release_suffix .zip)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" GLINTWORK_PLATFORM)
  set(GLINTWORK_PREVIEW_FILE glintwork-preview)
  set(release_format gnutar)
  set(release_suffix .tar.gz)
endif()
set(GLINTWORK_LIBRARY_FILE glintwork${CMAKE_SHARED_MODULE_SUFFIX})
set(GLINTWORK_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
if(NOT glintwork_node_id MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the declaration's node id is not known here")
endif()
set(GLINTWORK_NODE_ID ${glintwork_node_id})
if(GLINTWORK_BUNDLE_PREVIEW_RUNTIME AND (NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING))
  message(FATAL_ERROR "GLINTWORK_BUNDLE_PREVIEW_RUNTIME is for native Linux builds")
endif()
# The glibc each Linux file needs at least: the library's floor is set
# with its link, the preview's by the newest of what it bundles (the
# release test reads both from INSTALL.txt and holds every file to them).
set(GLINTWORK_PREVIEW_GLIBC_FLOOR 2.36)
if(WIN32)
  set(GLINTWORK_PREVIEW_RUNTIME "")
elseif(NOT GLINTWORK_BUNDLE_PREVIEW_RUNTIME)
  set(GLINTWORK_PREVIEW_RUNTIME "
Linux systems
-------------
  lib/${GLINTWORK_LIBRARY_FILE}          glibc ${GLINTWORK_LIBRARY_GLIBC_FLOOR} or later

The shader library needs only glibc's libc, libm and libdl. This
bin/${GLINTWORK_PREVIEW_FILE} was installed from a build and uses the libraries of
the system it was built on; the release archive's brings its own.
")
else()
  set(GLINTWORK_PREVIEW_RUNTIME "
Linux systems
-------------
Each file needs at least this glibc:

  lib/${GLINTWORK_LIBRARY_FILE}          glibc ${GLINTWORK_LIBRARY_GLIBC_FLOOR} or later
  bin/${GLINTWORK_PREVIEW_FILE}     glibc ${GLINTWORK_PREVIEW_GLIBC_FLOOR} or later, with lib/preview

lib/preview/ holds the preview's own libraries, share/glintwork/fonts/ its
caption font, share/doc/glintwork/licenses/ their licences (BUNDLED.txt
names the Debian package of each).

The shader library needs only glibc's libc, libm and libdl, so it loads on
RHEL and CentOS 6 and everything since. The preview brings every other
library it needs in lib/preview (Assimp, Embree, TBB, OpenEXR, Imath, the
C++ runtime and the rest, from Debian 12, with their licences in
share/doc/glintwork/licenses) and its caption font; it runs on Debian 12,
Ubuntu 22.10, RHEL and Rocky 10 and newer. Debian 12's C++ runtime sets its
floor (libstdc++ needs glibc 2.36, libgcc_s 2.35); the other libraries need
2.34. On an older farm node, check and preview on a workstation: the shader
library itself loads on the node all the same.
")
endif()
# The release's Linux preview built by scripts/build-portable-preview, which
# scripts/release passes: its text and install rules in cmake/portable.
set(GLINTWORK_PORTABLE_PREVIEW "" CACHE PATH "The folder scripts/build-portable-preview wrote (Linux releases)")
if(GLINTWORK_PORTABLE_PREVIEW)
  set(SECTION text)
  include(portable/release)
endif()
include(release/install_text)
glintwork_install_sections(${PROJECT_SOURCE_DIR}/README.md "${WIN32}" GLINTWORK_HOST_SECTIONS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
configure_file(cmake/release/INSTALL.txt.in ${PROJECT_BINARY_DIR}/INSTALL.txt @ONLY)

install(TARGETS glintwork LIBRARY DESTINATION lib)
install(FILES ${GLINTWORK_DECLARATION} DESTINATION include)
install(FILES ${GLINTWORK_AE_TEMPLATE} DESTINATION maya/scripts/AETemplates)
install(FILES ${GLINTWORK_ICON} DESTINATION maya/icons)
if(TARGET glintwork-preview AND GLINTWORK_PORTABLE_PREVIEW)
  set(SECTION install)
  include(portable/release)
elseif(TARGET glintwork-preview)
  install(TARGETS glintwork-preview RUNTIME DESTINATION bin)
  if(GLINTWORK_BUNDLE_PREVIEW_RUNTIME)
    # The Linux preview runs where its libraries are not installed: it
    # carries them in lib/preview. DT_RPATH rather than DT_RUNPATH, so that
    # the libraries' own dependencies are found there too.
    set_target_properties(glintwork-preview PROPERTIES INSTALL_RPATH "\$ORIGIN/../lib/preview")
    target_link_options(glintwork-preview PRIVATE LINKER:--disable-new-dtags)
    find_file(GLINTWORK_CAPTION_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
    if(NOT GLINTWORK_CAPTION_FONT)
      message(FATAL_ERROR "the release bundles DejaVuSans.ttf: apt-get install fonts-dejavu-core")
    endif()
    install(CODE "set(PREVIEW \"$<TARGET_FILE:glintwork-preview>\")
      set(PREFIX \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
      set(FONT \"${GLINTWORK_CAPTION_FONT}\")
      include(\"${PROJECT_SOURCE_DIR}/cmake/release/bundle_runtime.cmake\")")
  endif()
endif()
if(WIN32 AND TARGET glintwork-preview)
  # The Windows preview has its libraries linked in: OpenEXR and Imath from
  # Debian's source packages (scripts/build-windows-deps), zlib and
  # winpthreads from Debian's mingw-w64 packages. Their licences go with it,
  # listed in BUNDLED.txt as the Linux archive lists its libraries.
  include(release/debian_package)
  set(licences ${PROJECT_BINARY_DIR}/licenses)
  file(REMOVE_RECURSE ${licences})
  set(manifest "")
  set(copyrights "")
  foreach(package openexr imath)
    list(APPEND copyrights "${package}|${GLINTWORK_WINDOWS_DEPS}/share/doc/${package}/copyright")
  endforeach()
  foreach(library z winpthread)
    find_library(GLINTWORK_LIBRARY_${library} NAMES lib${library}.a REQUIRED)
    package_of(${GLINTWORK_LIBRARY_${library}} package)
    list(APPEND copyrights "${package}|/usr/share/doc/${package}/copyright")
  endforeach()
  foreach(entry IN LISTS copyrights)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 package)
    list(GET entry 1 copyright)
    if(NOT EXISTS ${copyright})
      message(FATAL_ERROR "the Windows preview links in ${package}, whose licence ${copyright} is missing")
    endif()
    configure_file(${copyright} ${licences}/${package}.copyright COPYONLY)
    string(APPEND manifest "bin/${GLINTWORK_PREVIEW_FILE} ${package} share/doc/glintwork/licenses/${package}.copyright\n")
  endforeach()
  file(WRITE ${licences}/BUNDLED.txt
    "The libraries linked into the Windows preview, each with its Debian\n"
    "package and that package's copyright and licence file:\n\n${manifest}")
  install(DIRECTORY ${licences}/ DESTINATION share/doc/glintwork/licenses)
endif()
install(FILES README.md LICENSE ${PROJECT_BINARY_DIR}/INSTALL.txt DESTINATION share/doc/glintwork)
# The pictures the README shows and the pages it links, where its links
# look for them.
file(GLOB glintwork_doc_images ${PROJECT_SOURCE_DIR}/docs/*.png ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${glintwork_doc_images} DESTINATION share/doc/glintwork/docs)

set(CPACK_PACKAGE_NAME glintwork)
set(CPACK_PACKAGE_VENDOR "The glintwork developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME glintwork-${PROJECT_VERSION}-${GLINTWORK_PLATFORM})
# CPack installs into its staging folder; archive.cmake then writes the
# archive with its entries sorted by name, every timestamp the commit's
# (SOURCE_DATE_EPOCH) and root as owner, so that one commit gives one
# archive: CPack's own archive generators take the folder's order from the
# file system.
set(CPACK_GENERATOR External)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/release/archive.cmake)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/release)
set(CPACK_STRIP_FILES ON)
set(CPACK_GLINTWORK_FORMAT ${release_format})
set(CPACK_GLINTWORK_ARCHIVE ${PROJECT_BINARY_DIR}/release/${CPACK_PACKAGE_FILE_NAME}${release_suffix})
set(CPACK_GLINTWORK_TOP ${CPACK_PACKAGE_FILE_NAME})
# The archive step copies and sets modes with CMake 3.21's file() forms.
if(NOT CMAKE_VERSION VERSION_LESS 3.21)
  include(CPack)
endif()
