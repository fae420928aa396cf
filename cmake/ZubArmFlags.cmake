# Code generation of the 32-bit ARM builds: armeabi-v7a with NEON, Thumb-2,
# the soft-float calling convention. Read by the ARM toolchain file and by
# the Android.bp check (Android.bp's arm cflags must say the same).
set(ZUB_ARM_CODEGEN_FLAGS -march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=neon)
