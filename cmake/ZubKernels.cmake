# Compile flags of the conversion and channel kernels.
#
# The kernels are plain loops written for the vectoriser. GCC 12 vectorises
# loops only from -O3 (-ftree-vectorize), and the default RelWithDebInfo build
# is -O2, so the kernel files get -O3 of their own; the rest of the library
# keeps the build type's level. Clang vectorises at -O2 already; -O3 is
# harmless there.
#
# On 32-bit ARM GCC keeps float arithmetic off NEON unless it may ignore the
# IEEE details that NEON lacks (subnormals flush to zero). The kernels' float
# work is one multiply by 2^31 and one conversion to a word: a subnormal
# input gives the word 0 either way, and nothing is reassociated, so the
# results do not change (the reference tests check it under qemu-arm).
#
# ZUB_KERNEL_VECTOR_REPORT=ON prints the vectoriser's report for the kernels
# (-fopt-info-vec-optimized) during the build.
#
# Included from the top-level CMakeLists.txt, before the zubcore target.
option(ZUB_KERNEL_VECTOR_REPORT "Print the vectoriser's report for the kernel files" OFF)

set(ZUB_KERNEL_SOURCES
  "${PROJECT_SOURCE_DIR}/pcm_engine/kernels/table.cpp"
  "${PROJECT_SOURCE_DIR}/pcm_engine/kernels/neon.cpp"
  "${PROJECT_SOURCE_DIR}/pcm_engine/kernels/avx2.cpp")

# The kernel files' flags for a target processor and compiler: a function,
# so that the Android.bp check can ask for those of Soong's 32-bit ARM build
# (Clang) from any build.
function(zub_kernel_options out processor compiler report)
  set(options "")
  if(compiler MATCHES "GNU|Clang")
    list(APPEND options -O3)
    # x86-64: the kernels' inner loops are a few instructions long, and one
    # that straddles a 64-byte line of code ran up to 1.7 times slower on the
    # processors measured here (the 24-bit word loop: 111 against 68 ns per
    # 4 KiB frame, depending only on where it fell). The hand-written kernels
    # are functions of their own (ZUB_AVX2_KERNEL) starting on a 64-byte
    # boundary, and every loop starts on a 32-byte one, so that their layout
    # does not move with the code around them.
    if(processor MATCHES "^(x86_64|AMD64|amd64)$")
      list(APPEND options -falign-functions=64 -falign-loops=64)
    endif()
    if(processor MATCHES "^(arm|ARM)" AND compiler STREQUAL "GNU")
      list(APPEND options -funsafe-math-optimizations)
    endif()
    if(report)
      if(compiler STREQUAL "GNU")
        list(APPEND options -fopt-info-vec-optimized)
      else()
        list(APPEND options -Rpass=loop-vectorize)
      endif()
    endif()
  endif()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

zub_kernel_options(ZUB_KERNEL_OPTIONS "${CMAKE_SYSTEM_PROCESSOR}" "${CMAKE_CXX_COMPILER_ID}"
  "${ZUB_KERNEL_VECTOR_REPORT}")

# Source properties belong to the folder that defines the target: the top level.
set_source_files_properties(${ZUB_KERNEL_SOURCES} DIRECTORY "${PROJECT_SOURCE_DIR}"
  PROPERTIES COMPILE_OPTIONS "${ZUB_KERNEL_OPTIONS}")
