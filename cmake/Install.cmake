# Install layout and Debian package.
#
#   <prefix>/lib/quorvane/quorvane       the program
#   <prefix>/lib/quorvane/quorvane.cfg   the OID database, beside the program file
#   <prefix>/bin/quorvane                relative symbolic link to ../lib/quorvane/quorvane
#   <prefix>/share/man/man1/quorvane.1.gz
#   <prefix>/share/quorvane/quorvane.schema.json   the JSON Schema of the --json output
#
# The program looks for quorvane.cfg beside the file it runs from (the link resolved), so the
# database is found wherever the tree is installed or unpacked, without QUORVANE_PATH.

set(QUORVANE_INSTALL_LIBDIR lib/quorvane)

install(TARGETS quorvane RUNTIME DESTINATION ${QUORVANE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/quorvane.cfg DESTINATION ${QUORVANE_INSTALL_LIBDIR})
# The schema is read by other programs, not by this one: it goes with the shared data.
install(FILES ${CMAKE_SOURCE_DIR}/schema/quorvane.schema.json DESTINATION share/quorvane)

# The link is made in the build tree (dangling there) and installed as a link.
set(QUORVANE_LINK_DIR ${CMAKE_BINARY_DIR}/install-link)
file(MAKE_DIRECTORY ${QUORVANE_LINK_DIR})
file(CREATE_LINK ../${QUORVANE_INSTALL_LIBDIR}/quorvane ${QUORVANE_LINK_DIR}/quorvane SYMBOLIC)
install(FILES ${QUORVANE_LINK_DIR}/quorvane DESTINATION bin)

# Manual page, compressed as Debian wants it (-n: no name or time stamp, so builds are repeatable).
set(QUORVANE_MAN_SOURCE ${CMAKE_SOURCE_DIR}/man/quorvane.1)
find_program(QUORVANE_GZIP gzip)
if(QUORVANE_GZIP)
  set(QUORVANE_MAN_PAGE ${CMAKE_BINARY_DIR}/man/quorvane.1.gz)
  add_custom_command(OUTPUT ${QUORVANE_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${QUORVANE_MAN_SOURCE} ${CMAKE_BINARY_DIR}/man/quorvane.1
    COMMAND ${QUORVANE_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/man/quorvane.1
    DEPENDS ${QUORVANE_MAN_SOURCE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(quorvane_man ALL DEPENDS ${QUORVANE_MAN_PAGE})
else()
  set(QUORVANE_MAN_PAGE ${QUORVANE_MAN_SOURCE})
endif()
install(FILES ${QUORVANE_MAN_PAGE} DESTINATION share/man/man1)

# Debian package: cpack -G DEB in the build directory gives quorvane_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ASN.1 BER/DER dump and syntax check program")
# One paragraph, wrapped for the package's control file (each line gets its leading blank there).
set(CPACK_PACKAGE_DESCRIPTION
"Quorvane dumps and checks data encoded with the ASN.1 Basic and
Distinguished Encoding Rules (BER and DER, X.690): certificates, keys, CMS
messages and other binary ASN.1 objects. It prints an indented, annotated
dump with offsets and lengths, tag names, decoded values and object
identifiers named from its OID database, walks items encapsulated in OCTET
STRING and BIT STRING, and reports every encoding defect inline. The exit
status is the number of errors found, so scripts can use it as a DER
checker. It can also copy one item out of a file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quorvane developers <maintainers@quorvane.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: computed by dpkg-shlibdeps from the libraries the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The packaged program is stripped of its symbol table and any debug information, as Debian's
# policy asks of binaries; `cmake --install` leaves the built file as it is unless given --strip.
set(CPACK_STRIP_FILES ON)
include(CPack)
