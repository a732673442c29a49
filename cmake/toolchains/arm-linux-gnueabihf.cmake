# 32-bit ARM Linux with hardware floating point (armhf: 32-bit Raspberry Pi OS),
# with Debian's g++-arm-linux-gnueabihf. Every program is linked statically,
# so the tool needs nothing of the machine it runs on and the tests run
# under qemu-user without the target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(QUOMUP_STATIC ON CACHE BOOL "Every program is linked statically (set by the toolchain file)")

# Headers and libraries come from the cross compiler's own tree, never the
# host's; programs (the emulator among them) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUOMUP_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(QUOMUP_QEMU_ARM)
  # The oldest core that Debian's armhf runs on among the Raspberry Pis
  # (the Pi 2's), not the emulator's newest, so no later instruction slips
  # in unnoticed.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUOMUP_QEMU_ARM} -cpu cortex-a7)
endif()
