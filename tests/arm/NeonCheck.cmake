# The NEON check of the ARM build (check_neon.cmake), registered only when the
# library is built for 32-bit ARM. CMAKE_OBJDUMP is the target's objdump
# (arm-linux-gnueabi-objdump) with GCC and llvm-objdump with Clang.
# Included from tests/CMakeLists.txt.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|ARM)" AND CMAKE_OBJDUMP)
  add_test(NAME arm_kernels_use_neon
    COMMAND "${CMAKE_COMMAND}"
      "-DOBJDUMP=${CMAKE_OBJDUMP}"
      "-DLIBRARY=$<TARGET_FILE:wrapzubpcmcalbody>"
      "-DCOMPILER=${CMAKE_CXX_COMPILER_ID}"
      "-DTABLE=${PROJECT_SOURCE_DIR}/pcm_engine/kernels/table.cpp"
      -P "${CMAKE_CURRENT_LIST_DIR}/check_neon.cmake")
  set_tests_properties(arm_kernels_use_neon PROPERTIES LABELS packaging)
endif()
