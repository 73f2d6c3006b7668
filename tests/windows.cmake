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
# Windows threads, not winpthreads, inside GoogleTest itself; under MSVC the
# same C runtime as the project's own targets.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${GLINTWORK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The DLL's export table holds exactly the three undecorated names and its
# import list only the system's own DLLs (the mingw-w64 builds, whose C
# runtime is msvcrt.dll).
if(MINGW)
  find_program(GLINTWORK_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump REQUIRED)
  add_test(NAME dll_exports_and_imports
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:glintwork> -DOBJDUMP=${GLINTWORK_OBJDUMP}
            "-DEXPORTS=${GLINTWORK_EXPORTS}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll_exports.cmake)
  # And only what XP has: SP3 for the 32-bit DLL, the x64 edition for the
  # 64-bit one (the hosts of 2008 to 2011 ran on both).
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(GLINTWORK_XP_WINNT 0x0501)
  else()
    set(GLINTWORK_XP_WINNT 0x0502)
  endif()
  add_test(NAME dll_imports_what_xp_has
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:glintwork> -DOBJDUMP=${GLINTWORK_OBJDUMP}
            -DCOMPILER=${CMAKE_CXX_COMPILER} -DWINNT=${GLINTWORK_XP_WINNT} -DWORK=${CMAKE_BINARY_DIR}/xp_imports
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_xp_imports.cmake)
endif()

# M_PI and friends: Windows' math.h defines them only on request.
add_compile_definitions(_USE_MATH_DEFINES)

# Binding against Windows' loader: a test program that is itself a renderer
# module (it exports the renderer functions, all but mi_luminance), so that
# both its own HMODULE and a null handle find them.
add_executable(glintwork_windows_tests windows_binding_test.cpp
  ${PROJECT_SOURCE_DIR}/standin/renderer_exports.cpp)
target_compile_definitions(glintwork_windows_tests PRIVATE mi_luminance=omitted_mi_luminance)
target_link_libraries(glintwork_windows_tests PRIVATE test_support GTest::gtest_main)
glintwork_warnings(glintwork_windows_tests)
add_dependencies(glintwork_windows_tests glintwork standin_renderer standin_without_mi_luminance)
include(GoogleTest)
gtest_discover_tests(glintwork_windows_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
