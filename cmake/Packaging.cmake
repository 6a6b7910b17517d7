# What `cmake --install` puts where, and the packages CPack builds from it: a Debian package on
# Linux, a zip on Windows. Every program has its one install rule here. The target
# `kestrov-package` builds the programs it installs and nothing else (no test, no benchmark),
# then packs them (`cmake --build build --target kestrov-package`); `cpack` in the build
# directory packs what is built already.
include(GNUInstallDirs)

# Installing and packing never build the whole tree first: the package holds the programs only.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_kestrov_programs kestrov kestrov-ini kestrov-fleet)
install(TARGETS ${_kestrov_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(_kestrov_packed ${_kestrov_programs})
# The terminal simulator is a tool for tests and demonstrations, not a program of the
# installation: it stays out of the programs' folder.
if(TARGET kestrov-termsim)
  install(TARGETS kestrov-termsim RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrov)
  list(APPEND _kestrov_packed kestrov-termsim)
endif()

if(WIN32)
  # The zip: the programs in bin\, README and the table definitions beside them.
  set(_kestrov_doc_dir .)
  set(_kestrov_data_dir .)
else()
  set(_kestrov_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrov)
  set(_kestrov_data_dir ${CMAKE_INSTALL_DATADIR}/kestrov)
  # Man pages and the package's change log compressed as Debian keeps them (gzip -9n: no name,
  # no time stamp), made again whenever a page changes.
  set(_kestrov_gz ${CMAKE_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${_kestrov_gz}/man1)
  set(KESTROV_DEB_VERSION ${PROJECT_VERSION}-1)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${_kestrov_gz}/changelog.Debian
                 @ONLY)
  file(GLOB _kestrov_man_pages ${CMAKE_SOURCE_DIR}/man/*.1)
  set(_kestrov_compressed ${_kestrov_gz}/changelog.Debian)
  foreach(_page ${_kestrov_man_pages})
    get_filename_component(_name ${_page} NAME)
    configure_file(${_page} ${_kestrov_gz}/man1/${_name} COPYONLY)
    list(APPEND _kestrov_compressed ${_kestrov_gz}/man1/${_name})
  endforeach()
  foreach(_file ${_kestrov_compressed})
    execute_process(COMMAND gzip -9nf ${_file} RESULT_VARIABLE _gzip)
    if(NOT _gzip EQUAL 0)
      message(FATAL_ERROR "gzip -9n ${_file} failed")
    endif()
  endforeach()
  install(DIRECTORY ${_kestrov_gz}/man1 DESTINATION ${CMAKE_INSTALL_MANDIR}
          FILES_MATCHING PATTERN "*.1.gz")
  install(FILES ${_kestrov_gz}/changelog.Debian.gz ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
          DESTINATION ${_kestrov_doc_dir})
  # The checker's tags that are right for this package, each with its reason in the file.
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestrov)
  # deploy/: the Kubernetes Indexed Job and the Slurm array script the fleet runner's man page
  # points to.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/deploy/ DESTINATION ${_kestrov_doc_dir}/examples
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${_kestrov_doc_dir})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/db/schema ${CMAKE_SOURCE_DIR}/db/seed
        DESTINATION ${_kestrov_data_dir} FILES_MATCHING PATTERN "*.sql")

set(CPACK_PACKAGE_NAME kestrov)
set(CPACK_PACKAGE_VENDOR "Kestrov")
set(CPACK_PACKAGE_CONTACT "Kestrov maintainers <maintainers@kestrov.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "one maintenance operation on one networked display terminal per run")
# One text (no list separators), lines of at most 80 characters as Debian shows them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Kestrov performs one maintenance operation on one networked display terminal\n"
       "and ends: it loads an application or a presentation, sets or reads the\n"
       "terminal clock, asks what the terminal is doing or writes an entry into its\n"
       "system database, records progress and result in the installation's database\n"
       "through ODBC and ends with an exit code for its caller. kestrov-fleet runs it\n"
       "over a fleet of terminals; kestrov-ini writes the configuration file.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY kestrov)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
# Installed programs carry no symbols; the build directory keeps them.
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION admin)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ runtimes come from dpkg-shlibdeps; the ODBC driver manager and the archiver of
  # Typ 2 to 7 are named, the ODBC drivers only recommended (the installation has its own).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, zip")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-postgresql, libsqliteodbc")
endif()
include(CPack)

# The package from the programs alone: builds what it installs, then packs it.
add_custom_target(kestrov-package
                  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                  COMMENT "Packing ${_kestrov_packed}"
                  VERBATIM)
add_dependencies(kestrov-package ${_kestrov_packed})
