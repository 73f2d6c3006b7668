# What both mingw-w64 cross builds share; the architecture's own file sets
# CMAKE_SYSTEM_PROCESSOR and GLINTWORK_MINGW_TRIPLE, then includes this.
# The posix-threads flavour of the compilers: std::thread and std::mutex for
# the tests.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${GLINTWORK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GLINTWORK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GLINTWORK_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${GLINTWORK_MINGW_TRIPLE}-objdump)

# The target's libraries: Debian's mingw-w64 packages, and those that
# scripts/build-windows-deps builds (OpenEXR, Imath, Assimp, Embree and the rest), which the presets name
# in GLINTWORK_WINDOWS_DEPS.
set(CMAKE_FIND_ROOT_PATH /usr/${GLINTWORK_MINGW_TRIPLE} ${GLINTWORK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine; scripts/test-windows sets WINEPREFIX.
find_program(GLINTWORK_WINE wine)
if(GLINTWORK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GLINTWORK_WINE})
endif()

# Programs and DLLs that need no mingw runtime DLLs beside them: libgcc,
# libstdc++ and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
