# What `cmake --install` puts where, and the packages CPack builds from it: a Debian package on
# Linux (`cpack -G DEB`), a zip on Windows (`cpack -G ZIP`). Programs that install themselves
# elsewhere (install(TARGETS ...) beside their target) are packed as well.
include(GNUInstallDirs)

set(_kestrov_programs kestrov kestrov-ini)
if(TARGET kestrov-termsim)
  list(APPEND _kestrov_programs kestrov-termsim)
endif()
install(TARGETS ${_kestrov_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  # The zip: the programs in bin\, README and the table definitions beside them.
  set(_kestrov_doc_dir .)
  set(_kestrov_data_dir .)
else()
  set(_kestrov_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrov)
  set(_kestrov_data_dir ${CMAKE_INSTALL_DATADIR}/kestrov)
  # Every page in man/, also those of programs that come with their own.
  file(GLOB _kestrov_man_pages ${CMAKE_SOURCE_DIR}/man/*.1)
  install(FILES ${_kestrov_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${_kestrov_doc_dir})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/db/schema ${CMAKE_SOURCE_DIR}/db/seed
        DESTINATION ${_kestrov_data_dir} FILES_MATCHING PATTERN "*.sql")

set(CPACK_PACKAGE_NAME kestrov)
set(CPACK_PACKAGE_VENDOR "Kestrov")
set(CPACK_PACKAGE_CONTACT "Kestrov maintainers <kestrov@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "one maintenance operation on one networked display terminal per run")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY kestrov)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION admin)
  # The C and C++ runtimes come from dpkg-shlibdeps; the ODBC driver manager and the archiver of
  # Typ 2 to 7 are named, the ODBC drivers only recommended (the installation has its own).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, zip")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-postgresql, libsqliteodbc")
endif()
include(CPack)
