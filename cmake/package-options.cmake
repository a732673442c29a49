# Read by cpack before each package it makes (CPACK_PROJECT_CONFIG_FILE):
# the package's files are put in order before they are packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-files.cmake)
