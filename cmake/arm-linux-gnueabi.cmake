# Cross build for 32-bit ARM with Debian's arm-linux-gnueabi toolchain
# (g++-arm-linux-gnueabi), run under qemu-user (qemu-arm).
#
#   cmake --preset arm            # or: -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake
#   cmake --preset arm-clang      # the same target built by clang-14, as the NDK builds it
#
# The compilers are Debian's cross GCC unless the cache names others: the
# arm-clang preset sets CMAKE_<LANG>_COMPILER to clang-14 and
# CMAKE_<LANG>_COMPILER_TARGET to arm-linux-gnueabi, and clang then finds the
# same sysroot, cross binutils and GCC runtime objects.
#
# Code generation: -march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=neon.
#  - armv7-a + Thumb-2 is Android's armeabi-v7a instruction set.
#  - softfp keeps the soft-float calling convention (floating-point arguments
#    travel in core registers) while using the FPU for arithmetic. That is the
#    armeabi-v7a ABI, and it links with Debian's armel libraries, which are
#    soft-float ABI (a hard-float build could not link them).
#  - NEON rather than vfpv3-d16: the NDK builds armeabi-v7a with NEON by
#    default (from API 23; the NDK preset asks for it explicitly),
#    so the conversion kernels are vectorised here as in the shipped library.
#    qemu-arm's default CPU implements NEON. A device without NEON would need
#    vfpv3-d16 here and ANDROID_ARM_NEON=OFF in the NDK preset.
#
# Tests run through qemu-arm as CMAKE_CROSSCOMPILING_EMULATOR: ctest and
# GoogleTest's discovery start every test binary through it.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZUB_ARM_TRIPLE arm-linux-gnueabi)
set(ZUB_ARM_SYSROOT "/usr/${ZUB_ARM_TRIPLE}" CACHE PATH
  "Target libraries of the cross toolchain (Debian: libc6-dev-armel-cross)")

if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER ${ZUB_ARM_TRIPLE}-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${ZUB_ARM_TRIPLE}-g++)
endif()

# The code generation flags live in one list (ZubArmFlags.cmake) that the
# Android.bp check compares with the Blueprint's arm flags.
include("${CMAKE_CURRENT_LIST_DIR}/ZubArmFlags.cmake")
string(REPLACE ";" " " ZUB_ARM_FLAGS "${ZUB_ARM_CODEGEN_FLAGS}")
if(CMAKE_CXX_COMPILER MATCHES "clang")
  # As the NDK build does: the compiler's runtime helpers and the C++
  # runtime are linked in (libgcc, and the static C++ library where the NDK
  # has c++_static), so the library needs only what a device has.
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
else()
  # GCC notes every function whose argument passing differs from GCC 6 and
  # older; nothing here links code built by those, so the notes are noise.
  string(APPEND ZUB_ARM_FLAGS " -Wno-psabi")
endif()
set(CMAKE_C_FLAGS_INIT "${ZUB_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZUB_ARM_FLAGS}")

# Debian's multiarch folders for armel (/usr/lib/arm-linux-gnueabi), where
# android-liblog-dev:armel puts liblog.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZUB_ARM_TRIPLE})

# Libraries, headers and packages come from the target's side only, so no
# host library (Google Benchmark, the host's liblog) can slip into the build.
set(CMAKE_FIND_ROOT_PATH "${ZUB_ARM_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZUB_QEMU_ARM qemu-arm)
if(ZUB_QEMU_ARM)
  # -L: the target's dynamic loader and libraries. Paths not found under it
  # (the armel liblog, the build tree) are opened as they are.
  # LD_LIBRARY_PATH: the loader would otherwise search Debian's multiarch
  # folders first, and the libc6:armel that android-liblog:armel pulls in
  # lives there, a different build from the cross toolchain's loader (the
  # mix crashes as soon as a thread starts). This keeps loader and libraries
  # from one build, the one the binaries were linked against.
  set(CMAKE_CROSSCOMPILING_EMULATOR
    "${ZUB_QEMU_ARM};-L;${ZUB_ARM_SYSROOT};-E;LD_LIBRARY_PATH=${ZUB_ARM_SYSROOT}/lib")
endif()
