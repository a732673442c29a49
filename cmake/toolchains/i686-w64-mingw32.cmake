# 32-bit Windows (x86), for the 32-bit editions too, with Debian's
# g++-mingw-w64-i686-posix, Windows 7 and later. Every program is linked
# statically, so quomup.exe imports only the system's own DLLs; the tests
# run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
# The resources of quomup.exe (its manifest and version).
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(QUOMUP_STATIC ON CACHE BOOL "Every program is linked statically (set by the toolchain file)")
# The calls of Windows 7 and no later ones.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")

# Headers and libraries come from the cross compiler's own tree, never the
# host's; programs (wine among them) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run under wine in a prefix of the build's own, unless
# WINEPREFIX names one: the user's own wine is never touched.
find_program(QUOMUP_WINE NAMES wine)
if(QUOMUP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/wine-started.sh ${CMAKE_BINARY_DIR}/wine
      ${QUOMUP_WINE})
endif()
