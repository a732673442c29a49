# Run by cpack on the static Debian package's files before it packs them
# (cmake/package-options.cmake): Debian finds a package's copyright and
# changelog under /usr/share/doc/PACKAGE.
set(doc ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/doc)
file(RENAME ${doc}/quomup ${doc}/quomup-static)
