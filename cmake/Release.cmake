# The install layout by host, and the release archives CPack makes from it:
#   lib/       the library, where the standalone renderer's library path finds it
#   include/   the declaration, on its include path
#   maya/      laid out like Maya's own: scripts/AETemplates, icons
#   bin/       the preview tool
#   share/doc/glintwork/  README, the manual and its pictures (docs/), INSTALL.txt, LICENSE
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
# scripts/release passes: its text in cmake/portable, its install rules
# below.
set(GLINTWORK_PORTABLE_PREVIEW "" CACHE PATH "The folder scripts/build-portable-preview wrote (Linux releases)")
if(GLINTWORK_PORTABLE_PREVIEW)
  include(portable/release)
endif()
# INSTALL.txt: the steps a person follows, as commands of the platform's
# own shells (the release test runs its blocks as they stand), from the
# template of the platform.
set(GLINTWORK_RELEASE_NAME glintwork-${PROJECT_VERSION}-${GLINTWORK_PLATFORM})
string(LENGTH "Glintwork ${PROJECT_VERSION} (${GLINTWORK_PLATFORM}): installing into the renderer" length)
string(REPEAT "=" ${length} GLINTWORK_TITLE_RULE)
# The folder's files, one column for the paths, wide enough for the longest.
set(file_rows
  "lib/${GLINTWORK_LIBRARY_FILE}|the shader library"
  "include/glintwork.mi|its declaration (version ${GLINTWORK_VERSION_MAJOR})"
  "maya/scripts/AETemplates/AEGlintworkTemplate.mel|Maya's attribute editor"
  "maya/icons/render_Glintwork.xpm|Maya's node icon"
  "bin/${GLINTWORK_PREVIEW_FILE}|preview renderer and self-check"
  "share/doc/glintwork/|README, the manual's pages, this text, the licence"
  "share/doc/glintwork/licenses/|the licences of what the preview holds or brings"
  "SHA256SUMS|checksums of every file here")
if(GLINTWORK_PORTABLE_PREVIEW)
  list(INSERT file_rows 5 "share/glintwork/fonts/|the preview's caption font")
elseif(GLINTWORK_BUNDLE_PREVIEW_RUNTIME)
  list(INSERT file_rows 5 "lib/preview/|the preview's own libraries" "share/glintwork/fonts/|its caption font")
endif()
set(width 0)
foreach(row IN LISTS file_rows)
  string(REGEX REPLACE "\\|.*" "" path "${row}")
  string(LENGTH "${path}" length)
  if(length GREATER width)
    set(width ${length})
  endif()
endforeach()
set(GLINTWORK_FILE_TABLE "")
foreach(row IN LISTS file_rows)
  string(REGEX REPLACE "\\|.*" "" path "${row}")
  string(REGEX REPLACE "^[^|]*\\|" "" what "${row}")
  string(LENGTH "${path}" length)
  math(EXPR pad "${width} + 3 - ${length}")
  string(REPEAT " " ${pad} spaces)
  if(WIN32)
    string(REPLACE "/" "\\" path "${path}")
  endif()
  string(APPEND GLINTWORK_FILE_TABLE "  ${path}${spaces}${what}\n")
endforeach()
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(GLINTWORK_ARCHIVE_HOSTS
      "This archive is for 64-bit hosts: every host application since 2014,\n"
      "the 64-bit standalone renderer. Windows loads only DLLs of the\n"
      "process's own width: for 32-bit hosts take the windows-x86 zip.")
  else()
    set(GLINTWORK_ARCHIVE_HOSTS
      "This archive is for 32-bit hosts: the 32-bit host applications of 2013\n"
      "and before, a 32-bit standalone renderer. Windows loads only DLLs of the\n"
      "process's own width: for 64-bit hosts take the windows-x64 zip. It\n"
      "computes with SSE2, so it needs an SSE2 processor (every x86 since\n"
      "about 2003).")
  endif()
  string(CONCAT GLINTWORK_ARCHIVE_HOSTS ${GLINTWORK_ARCHIVE_HOSTS})
  configure_file(cmake/release/INSTALL-windows.txt.in ${PROJECT_BINARY_DIR}/INSTALL.txt @ONLY)
else()
  configure_file(cmake/release/INSTALL-linux.txt.in ${PROJECT_BINARY_DIR}/INSTALL.txt @ONLY)
endif()

install(TARGETS glintwork LIBRARY DESTINATION lib)
install(FILES ${GLINTWORK_DECLARATION} DESTINATION include)
install(FILES ${GLINTWORK_AE_TEMPLATE} DESTINATION maya/scripts/AETemplates)
install(FILES ${GLINTWORK_ICON} DESTINATION maya/icons)
if(TARGET glintwork-preview)
  # The licences of what the preview has in it: the header-only libraries
  # compiled into every preview (CLI11, stb, nlohmann-json, Boost.Beast and
  # Asio, tinygltf), and in the Windows one also what it links in: the
  # libraries scripts/build-windows-deps builds from Debian's source
  # packages (OpenEXR, Imath, Assimp, Draco, minizip, Embree), each with the
  # licence it puts beside them, and zlib, winpthreads and the compiler's
  # runtime from Debian's mingw-w64 packages.
  # The Linux release preview's own libraries and font join them at install
  # time (bundle_runtime.cmake). BUNDLED.txt names each one's package.
  include(release/debian_package)
  include(release/licences)
  set(licences ${PROJECT_BINARY_DIR}/licenses)
  file(REMOVE_RECURSE ${licences})
  set(copyrights "")
  foreach(header ${GLINTWORK_CLI11_DIR}/CLI/CLI.hpp ${GLINTWORK_STB_DIR}/stb_image.h
                 /usr/include/nlohmann/json.hpp /usr/include/boost/version.hpp ${GLINTWORK_TINYGLTF_DIR}/tiny_gltf.h)
    get_filename_component(header ${header} REALPATH)
    package_of(${header} package)
    list(APPEND copyrights "${package}|/usr/share/doc/${package}/copyright")
  endforeach()
  if(WIN32)
    file(GLOB built_copyrights ${GLINTWORK_WINDOWS_DEPS}/share/doc/*/copyright)
    list(SORT built_copyrights)
    foreach(copyright IN LISTS built_copyrights)
      get_filename_component(package ${copyright} DIRECTORY)
      get_filename_component(package ${package} NAME)
      list(APPEND copyrights "${package}|${copyright}")
    endforeach()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                    OUTPUT_VARIABLE GLINTWORK_LIBRARY_stdc++ OUTPUT_STRIP_TRAILING_WHITESPACE)
    foreach(library z winpthread stdc++)
      if(NOT GLINTWORK_LIBRARY_${library})
        find_library(GLINTWORK_LIBRARY_${library} NAMES lib${library}.a REQUIRED)
      endif()
      get_filename_component(real ${GLINTWORK_LIBRARY_${library}} REALPATH)
      package_of(${real} package)
      list(APPEND copyrights "${package}|/usr/share/doc/${package}/copyright")
    endforeach()
  endif()
  if(GLINTWORK_PORTABLE_PREVIEW)
    # What the portable preview has linked in, from the Debian source
    # packages it was built from (a package the list has already, such as
    # a header-only library, keeps its entry).
    set(listed "")
    foreach(entry IN LISTS copyrights)
      string(REGEX REPLACE "\\|.*" "" package "${entry}")
      list(APPEND listed ${package})
    endforeach()
    file(GLOB portable_copyrights ${GLINTWORK_PORTABLE_PREVIEW}/licenses/*.copyright)
    list(SORT portable_copyrights)
    foreach(copyright IN LISTS portable_copyrights)
      get_filename_component(package ${copyright} NAME)
      string(REGEX REPLACE "\\.copyright$" "" package ${package})
      if(NOT package IN_LIST listed)
        list(APPEND copyrights "${package}|${copyright}")
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES copyrights)
  set(manifest "")
  foreach(entry IN LISTS copyrights)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 package)
    list(GET entry 1 copyright)
    glintwork_copy_licence(${package} ${copyright} ${licences})
    string(APPEND manifest "bin/${GLINTWORK_PREVIEW_FILE} ${package} share/doc/glintwork/licenses/${package}.copyright\n")
  endforeach()
  file(WRITE ${licences}/BUNDLED.txt
    "What the preview has in it and brings with it, each with its Debian\n"
    "package and that package's copyright and licence file. A licence that\n"
    "a copyright file names as /usr/share/common-licenses/NAME is NAME.txt\n"
    "here.\n\n"
    "Compiled or linked into the preview:\n\n${manifest}")
  install(DIRECTORY ${licences}/ DESTINATION share/doc/glintwork/licenses)
  if(GLINTWORK_PORTABLE_PREVIEW)
    install(PROGRAMS ${GLINTWORK_PORTABLE_PREVIEW}/glintwork-preview DESTINATION bin)
  else()
    install(TARGETS glintwork-preview RUNTIME DESTINATION bin)
  endif()
  if(GLINTWORK_BUNDLE_PREVIEW_RUNTIME OR GLINTWORK_PORTABLE_PREVIEW)
    # The Linux preview runs where its libraries are not installed: it
    # carries them in lib/preview. DT_RPATH rather than DT_RUNPATH, so that
    # the libraries' own dependencies are found there too.
    set_target_properties(glintwork-preview PROPERTIES INSTALL_RPATH "\$ORIGIN/../lib/preview")
    target_link_options(glintwork-preview PRIVATE LINKER:--disable-new-dtags)
    find_file(GLINTWORK_CAPTION_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
    if(NOT GLINTWORK_CAPTION_FONT)
      message(FATAL_ERROR "the release bundles DejaVuSans.ttf: apt-get install fonts-dejavu-core")
    endif()
    if(GLINTWORK_PORTABLE_PREVIEW)
      set(preview_file ${GLINTWORK_PORTABLE_PREVIEW}/glintwork-preview)
    else()
      set(preview_file $<TARGET_FILE:glintwork-preview>)
    endif()
    install(CODE "set(PREVIEW \"${preview_file}\")
      set(PREFIX \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
      set(FONT \"${GLINTWORK_CAPTION_FONT}\")
      set(MANIFEST \"${licences}/BUNDLED.txt\")
      include(\"${PROJECT_SOURCE_DIR}/cmake/release/bundle_runtime.cmake\")")
  endif()
endif()
install(FILES README.md LICENSE ${PROJECT_BINARY_DIR}/INSTALL.txt DESTINATION share/doc/glintwork)
# The manual's pages and the pictures they and the README show, where
# their links look for them.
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
