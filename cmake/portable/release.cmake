# The Linux release with the portable preview (GLINTWORK_PORTABLE_PREVIEW,
# the folder scripts/build-portable-preview writes): that program in place
# of this build's, with its libraries linked in, so lib/preview stays out.
# Its part of INSTALL.txt's text; Release.cmake installs it.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "GLINTWORK_PORTABLE_PREVIEW is for native Linux builds")
endif()
if(NOT EXISTS ${GLINTWORK_PORTABLE_PREVIEW}/glintwork-preview OR NOT IS_DIRECTORY ${GLINTWORK_PORTABLE_PREVIEW}/licenses)
  message(FATAL_ERROR "GLINTWORK_PORTABLE_PREVIEW (${GLINTWORK_PORTABLE_PREVIEW}) holds no portable preview: "
                      "run scripts/build-portable-preview")
endif()
# The floor the release test holds every file of the archive to.
set(GLINTWORK_PREVIEW_GLIBC_FLOOR 2.28)
set(GLINTWORK_PREVIEW_RUNTIME "
Linux systems
-------------
Each file needs at least this glibc:

  lib/${GLINTWORK_LIBRARY_FILE}          glibc ${GLINTWORK_LIBRARY_GLIBC_FLOOR} or later
  bin/${GLINTWORK_PREVIEW_FILE}     glibc ${GLINTWORK_PREVIEW_GLIBC_FLOOR} or later, x86-64 with SSE2

The shader library needs only glibc's libc, libm and libdl, so it loads on
RHEL and CentOS 6 and everything since. The preview has every other
library it needs linked in (Assimp, Embree, OpenEXR, Imath, Draco, zlib and
minizip, Debian 12's versions built on Debian 11, and Debian 11's C++
runtime) and brings its caption font in share/glintwork/fonts/; it runs on
RHEL, Rocky and Alma 8 (the VFX Reference Platform's floor), Debian 10,
Ubuntu 18.10 and everything since. share/doc/glintwork/licenses/ holds the
licences of what is linked in (BUNDLED.txt names the Debian package of
each).
")
