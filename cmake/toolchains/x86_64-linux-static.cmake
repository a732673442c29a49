# 64-bit x86 Linux of any distribution, built on an x86-64 Debian with its
# own compiler: every program is linked statically, so the tool needs no
# particular C library.
set(CMAKE_C_COMPILER x86_64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER x86_64-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(QUOMUP_STATIC ON CACHE BOOL "Every program is linked statically (set by the toolchain file)")
