# Read by cpack before each package it makes (CPACK_PROJECT_CONFIG_FILE).
# The static build's Debian package is quomup-static, whose documents
# Debian keeps under the package's own name; its archive, unpacked under
# /usr/local, keeps share/doc/quomup.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_NAME STREQUAL "quomup-static")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/static-debian-package.cmake)
endif()
