# Cross build of the 32-bit Windows DLL with Debian's mingw-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(GLINTWORK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
