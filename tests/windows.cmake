# The Windows builds of the test suite (mingw-w64, run under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR): GoogleTest built from Debian's sources,
# and the checks of the DLL's export table and imports.

# No GoogleTest package for the target: build Debian's sources here.
set(GLINTWORK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${GLINTWORK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found at ${GLINTWORK_GOOGLETEST_SOURCE} "
                      "(Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Windows threads, not winpthreads, inside GoogleTest itself.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${GLINTWORK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The DLL's export table holds exactly the three undecorated names and its
# import list only the system's own DLLs.
find_program(GLINTWORK_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump REQUIRED)
add_test(NAME dll_exports_and_imports
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:glintwork> -DOBJDUMP=${GLINTWORK_OBJDUMP}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll_exports.cmake)

# M_PI and friends: Windows' math.h defines them only on request.
add_compile_definitions(_USE_MATH_DEFINES)
