# Run by cpack on a package's files before it packs them
# (cmake/package-options.cmake).

# Every directory is 0755 whatever the umask of whoever makes the package:
# an archive made under umask 077 would otherwise make /usr/local/bin, say,
# unreadable to every other user of the machine that unpacks it. The files
# have their modes from the install already: 0755 the program, 0644 the rest.
file(GLOB_RECURSE entries LIST_DIRECTORIES true
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(entry ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${entries})
  if(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
    file(CHMOD ${entry} DIRECTORY_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# The static build's Debian package is quomup-static, and Debian finds a
# package's copyright and changelog under /usr/share/doc/PACKAGE; its
# archive, unpacked under /usr/local, keeps share/doc/quomup.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_NAME STREQUAL "quomup-static")
  set(doc ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/doc)
  file(RENAME ${doc}/quomup ${doc}/quomup-static)
endif()
