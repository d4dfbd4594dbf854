# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of the same files.
#
#   bin/                        listara, listara-call, holdfile, makedemobbs, listara-node (the node script)
#   libexec/listara/            PKZIP.EXE and DSZ.EXE, the door's outside programs
#   lib/systemd/system/         listara-telnet.socket and listara-telnet@.service, and for a BBS
#                               in DOSBox listara-dosbox@.service and listara-watch.service
#                               (none enabled)
#   lib/sysusers.d/listara.conf the user bbs that answers the calls
#   lib/tmpfiles.d/listara.conf the pool's node directories
#   /etc/listara/call.conf      listara-call's settings (etc/listara under any prefix but /usr);
#                               a conffile of the package
#   share/listara/dos/          LISTARA.BAT and ONESEC.COM, the door's DOS side for a BBS
#                               in a DOS emulator
#   share/man/man1/             listara.1.gz, listara-call.1.gz, holdfile.1.gz, makedemobbs.1.gz,
#                               listara-node.1.gz
#   share/doc/listara/          README.md, docs/GUIDE.md where the README's link finds it,
#                               copyright (LICENSE as a Debian copyright file) and
#                               changelog.gz (cmake/debian-changelog)
#
# The adapters get a directory of their own because the door finds them
# along its PATH by their DOS names: one PATH entry puts both in reach and
# nothing else with those names.
include(GNUInstallDirs)

target_compile_definitions(listara PRIVATE LISTARA_VERSION="${PROJECT_VERSION}")
target_compile_definitions(listara-call PRIVATE LISTARA_VERSION="${PROJECT_VERSION}")

install(TARGETS listara listara-call holdfile makedemobbs RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pkzip_adapter dsz_adapter RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/listara)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/listara-node DESTINATION ${CMAKE_INSTALL_BINDIR})
# Files for the DOS machine, not the host: no execute bits.
install(FILES ${CMAKE_BINARY_DIR}/dos/LISTARA.BAT ${CMAKE_BINARY_DIR}/dos/ONESEC.COM
        DESTINATION ${CMAKE_INSTALL_DATADIR}/listara/dos)

# The systemd units for the pool's telnet port, and for BBSes in DOSBox in
# front of it. The services name
# listara-call by its full path under the prefix that is installed to,
# which for the package (cpack installs under /usr) is known only at
# install time; so is the settings file's directory: /etc for /usr, the
# prefix's etc otherwise.
set(LISTARA_UNIT_DIR lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/tools/systemd/listara-telnet.socket DESTINATION ${LISTARA_UNIT_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/tools/systemd/listara.sysusers DESTINATION lib/sysusers.d RENAME listara.conf)
install(FILES ${CMAKE_SOURCE_DIR}/tools/systemd/listara.tmpfiles DESTINATION lib/tmpfiles.d RENAME listara.conf)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(etc /etc)
  else()
    set(etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${etc}/listara\" TYPE FILE FILES \"${CMAKE_SOURCE_DIR}/call/call.conf\")
  # Each install writes its units in a directory of its own: installs to
  # other prefixes may run at the same time (the tests make several).
  string(RANDOM LENGTH 12 staging)
  set(staged \"${CMAKE_BINARY_DIR}/systemd/\${staging}\")
  foreach(name listara-telnet@.service listara-watch.service listara-dosbox@.service)
    file(READ \"${CMAKE_SOURCE_DIR}/tools/systemd/\${name}.in\" unit)
    string(REPLACE \"@LISTARA_CALL@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/listara-call\" unit \"\${unit}\")
    string(REPLACE \"/etc/listara/\" \"\${etc}/listara/\" unit \"\${unit}\")
    file(WRITE \"\${staged}/\${name}\" \"\${unit}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${LISTARA_UNIT_DIR}\" TYPE FILE FILES \"\${staged}/\${name}\")
  endforeach()
  file(REMOVE_RECURSE \"\${staged}\")
")

# Manual pages go in compressed, as Debian wants them and man reads them.
# gzip -n: no name or time stamp inside, so the same page gives the same bytes.
find_program(LISTARA_GZIP gzip REQUIRED)
set(listara_man_pages)
foreach(page listara.1 listara-call.1 holdfile.1 makedemobbs.1 listara-node.1)
  set(source ${CMAKE_SOURCE_DIR}/docs/${page})
  set(packed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DGZIP=${LISTARA_GZIP} -DIN=${source} -DOUT=${packed}
            -P ${CMAKE_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/gzip_file.cmake
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND listara_man_pages ${packed})
endforeach()
add_custom_target(listara_man_pages ALL DEPENDS ${listara_man_pages})
install(FILES ${listara_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/GUIDE.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The licence goes in as Debian wants it (one machine-readable copyright
# file), made from LICENSE so that its text lives in one place.
set(listara_copyright ${CMAKE_BINARY_DIR}/copyright)
add_custom_command(
  OUTPUT ${listara_copyright}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/LICENSE -DOUT=${listara_copyright}
          -P ${CMAKE_SOURCE_DIR}/cmake/debian_copyright.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/cmake/debian_copyright.cmake
  COMMENT "Writing the copyright file"
  VERBATIM)
add_custom_target(listara_copyright ALL DEPENDS ${listara_copyright})
install(FILES ${listara_copyright} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog in Debian's format, compressed as Debian wants it. Its
# newest entry must be this version, or the package would contradict it.
set(listara_changelog_source ${CMAKE_SOURCE_DIR}/cmake/debian-changelog)
file(STRINGS ${listara_changelog_source} listara_changelog_top LIMIT_COUNT 1)
if(NOT listara_changelog_top MATCHES "^listara \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian-changelog begins with \"${listara_changelog_top}\"; "
                      "its newest entry must be for listara ${PROJECT_VERSION}")
endif()
set(listara_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${listara_changelog}
  COMMAND ${CMAKE_COMMAND} -DGZIP=${LISTARA_GZIP} -DIN=${listara_changelog_source} -DOUT=${listara_changelog}
          -P ${CMAKE_SOURCE_DIR}/cmake/gzip_file.cmake
  DEPENDS ${listara_changelog_source} ${CMAKE_SOURCE_DIR}/cmake/gzip_file.cmake
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(listara_changelog ALL DEPENDS ${listara_changelog})
install(FILES ${listara_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The install tests install this build into a prefix of their own and build
# the package, so they need every installed file built and the tools' paths.
if(TARGET listara_tests)
  add_dependencies(listara_tests makedemobbs listara_man_pages listara_copyright listara_changelog)
  target_compile_definitions(listara_tests PRIVATE
    LISTARA_CMAKE_COMMAND="${CMAKE_COMMAND}"
    LISTARA_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
    LISTARA_VERSION="${PROJECT_VERSION}")
endif()

# The Debian package.
set(LISTARA_PACKAGE_MAINTAINER "Listara maintainers <maintainers@listara.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME listara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that lists the BBS's files and sends the list")
# Lines of at most 80 characters, as Debian wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Listara is a door for a bulletin-board system. The BBS starts it for one\n"
    "caller, on one node; it builds a plain-text list of every file the caller\n"
    "may download (or of those new since a date), offers to compress it with\n"
    "PKZIP and sends it in the caller's protocol (Xmodem, Ymodem, Ymodem batch\n"
    "or Zmodem) with DSZ. It reads the BBS's data files and never writes them.\n"
    "\n"
    "The package holds the door, its PKZIP and DSZ on Info-ZIP zip and lrzsz,\n"
    "listara-call, which answers telnet callers on a pool of nodes or hands\n"
    "them to a DOS BBS in DOSBox and runs the door when the BBS asks (with\n"
    "systemd units for both, not enabled), the door's DOS side, a demo BBS\n"
    "builder, and the sysop's guide.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LISTARA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# PKZIP.EXE runs zip and DSZ.EXE runs sx, sb and sz: the door works without
# them, but sends nothing.
# The package's maintainer scripts make the user bbs and the pool's node
# directories with them, as debhelper's would.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "zip, lrzsz, systemd | systemd-standalone-sysusers | systemd-sysusers, systemd | systemd-standalone-tmpfiles | systemd-tmpfiles")
# The settings are the sysop's once installed: a conffile; postinst makes
# the user and the directories.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/cmake/debian/conffiles;${CMAKE_SOURCE_DIR}/cmake/debian/postinst")
# The DOS emulator that share/listara/dos/ and the guide's recipe are for.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox")
# The shared libraries (ncursesw, termkey, libtelnet, the C and C++ run times) as
# dpkg-shlibdeps finds them in the binaries (cpack finds the binaries with
# file); without the two, the names that Debian 12 gives the libraries.
find_program(LISTARA_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(LISTARA_FILE_COMMAND file)
if(LISTARA_DPKG_SHLIBDEPS AND LISTARA_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6, libtermkey1, libtelnet2")
endif()
include(CPack)
