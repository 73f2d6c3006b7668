# Compiler settings that keep the shader's arithmetic exactly as written:
# every float rounding where the code stores a float, on every platform.
include(CheckCXXSourceCompiles)

# Asked of the compiler itself: a cross toolchain need not set
# CMAKE_SYSTEM_PROCESSOR.
check_cxx_source_compiles("
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main() { return 0; }" GLINTWORK_TARGET_IS_X86_32)

function(glintwork_exact_arithmetic target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # No fused multiply-add: each product is rounded before it is added.
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
    if(GLINTWORK_TARGET_IS_X86_32)
      # The x87 unit would keep floats in 80-bit registers; SSE2 rounds each.
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12's SLP vectorizer pairs the sphere point's x and y and multiplies
    # the unrounded double rho*cos(phi), rho*sin(phi) by the spread weight,
    # dropping their float rounding: about a quarter of glossy directions then
    # come out one ulp off. Clang, and GCC without SLP, are correct.
    target_compile_options(${target} PRIVATE -fno-tree-slp-vectorize)
  endif()
  if(MSVC)
    # /fp:precise contracts nothing unless /fp:contract is given.
    target_compile_options(${target} PRIVATE /fp:precise)
  endif()
endfunction()
