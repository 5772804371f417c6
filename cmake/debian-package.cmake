# The Debian package, built by `cpack -G DEB` (make deb) as
# tarnwick_VERSION_ARCH.deb, laid out as Debian's FTN packages lay
# out theirs: the configuration as a conffile in /etc/tarnwick, a cron.d
# line and a logrotate rule, the systemd units, the manual page and the
# changelog compressed. The maintainer scripts (packaging/debian) make the
# user ftn and the directories its runs write.

# The project's address, written here only: the control file, the
# changelog and the copyright file take it from here.
set(CPACK_PACKAGE_CONTACT "Tarnwick maintainers <maintainers@users.noreply.c-seed-56e42b04.example>")
# The project packages itself: a native package, versioned as the
# program is, with no Debian revision of its own.

set(debian_source ${CMAKE_SOURCE_DIR}/packaging/debian)
set(debian_build ${CMAKE_BINARY_DIR}/debian)
configure_file(${debian_source}/changelog.in ${debian_build}/changelog @ONLY)
configure_file(${debian_source}/copyright.in ${debian_build}/copyright @ONLY)

# gzip -n: no name or time stamp in the compressed files, so that the same
# sources give the same package.
add_custom_command(OUTPUT ${debian_build}/tarnwick.1.gz
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/tarnwick.1 > ${debian_build}/tarnwick.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/tarnwick.1 VERBATIM)
add_custom_command(OUTPUT ${debian_build}/changelog.gz
  COMMAND gzip -9nc ${debian_build}/changelog > ${debian_build}/changelog.gz
  DEPENDS ${debian_build}/changelog VERBATIM)
add_custom_target(debian_compressed ALL DEPENDS ${debian_build}/tarnwick.1.gz ${debian_build}/changelog.gz)

set(etc ${CMAKE_INSTALL_FULL_SYSCONFDIR})
install(FILES ${debian_build}/tarnwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${debian_build}/copyright ${debian_build}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/install/tarnwick.cfg DESTINATION ${etc}/tarnwick)
install(FILES examples/install/tarnwick.cron DESTINATION ${etc}/cron.d RENAME tarnwick)
install(FILES examples/install/tarnwick.logrotate DESTINATION ${etc}/logrotate.d RENAME tarnwick)
install(FILES ${CMAKE_BINARY_DIR}/tarnwick.service examples/install/tarnwick.timer DESTINATION /lib/systemd/system)

set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "Tarnwick")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FTN netmail route tracker")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Stamps new *.MSG netmail with the node's Via line, logs transit times,\n keeps a database of the routes netmail arrived by and prints it as a tree.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "logrotate, cron")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${debian_source}/conffiles ${debian_source}/postinst ${debian_source}/prerm ${debian_source}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The maintainer scripts make the user with adduser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
