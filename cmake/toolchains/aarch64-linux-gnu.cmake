# 64-bit ARM Linux (arm64: Raspberry Pi 3, 4 and 5 under a 64-bit system),
# with Debian's g++-aarch64-linux-gnu. Every program is linked statically,
# so the tool needs nothing of the machine it runs on and the tests run
# under qemu-user without the target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(QUOMUP_STATIC ON CACHE BOOL "Every program is linked statically (set by the toolchain file)")

# Headers and libraries come from the cross compiler's own tree, never the
# host's; programs (the emulator among them) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUOMUP_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(QUOMUP_QEMU_AARCH64)
  # The oldest core of a 64-bit Raspberry Pi (3, Zero 2 W), not the
  # emulator's newest, so no later instruction slips in unnoticed.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUOMUP_QEMU_AARCH64} -cpu cortex-a53)
endif()
