# What a BBS machine gets: the three programs in bin/, their manual pages,
# the sysop's guide, and the sample configuration in share/konverso/ (where
# `konverso --init` takes it from). The samples install from
# examples/CMakeLists.txt, which knows which files are samples.
#
# At run time the programs need libtelnet, libinih, ALSA's libasound and
# the C++ runtime; the Debian package's Depends are computed from what the
# binaries really link (dpkg-shlibdeps), so no build tool is among them.
if(NOT KONVERSO_FUZZ)
  install(TARGETS konverso layouter tallier
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT konverso)
endif()
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.[1-9])
foreach(page ${man_pages})
  string(REGEX MATCH "[1-9]$" section ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT konverso)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/sysop-guide.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT konverso OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME konverso)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "konverso maintainers <konverso@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sysop-to-caller chat door for BBS systems")
set(CPACK_PACKAGE_DESCRIPTION
    "konverso is a split-screen chat door: the BBS starts it for one caller,\n"
    "it pages the sysop and runs the chat. layouter edits its templates,\n"
    "tallier counts the chats in its chat log.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The manual pages are checked as mandoc reads them (warnings and worse; its
# style notes depend on which other pages the machine has).
find_program(MANDOC mandoc)
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  if(MANDOC)
    add_test(NAME man_lint_${name} COMMAND ${MANDOC} -Tlint -W warning ${page})
  else()
    add_test(NAME man_lint_${name} COMMAND sh -c "echo 'mandoc is missing (./run deps)'; exit 1")
  endif()
endforeach()
