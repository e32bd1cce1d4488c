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
# The manual pages install gzip'ed, as Debian keeps them (-n: no name or
# time in the header, so a page always gives the same bytes); every build
# of the door makes them, so an install never misses one.
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.[1-9])
find_program(GZIP gzip REQUIRED)
set(man_gz "")
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[1-9]$" section ${name})
  set(out ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "'${GZIP}' -9nc '${page}' > '${out}'"
    DEPENDS ${page} VERBATIM)
  list(APPEND man_gz ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT konverso)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_gz})
if(TARGET konverso)
  add_dependencies(konverso man_pages)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/sysop-guide.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT konverso OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT konverso)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME konverso)
set(CPACK_PACKAGE_VERSION ${KONVERSO_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "konverso maintainers <konverso@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sysop-to-caller chat door for BBS systems")
# One string (several would be a list, joined with ";"); CPack puts the
# summary in front as the Description's first line.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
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
