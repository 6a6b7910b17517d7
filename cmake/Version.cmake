# The build's version for the programs' --version: the project's version and where the source
# tree stands in its history.
find_package(Git QUIET)
set(KESTROV_GIT_DESCRIBE "unknown")
if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" describe --always --dirty --tags
                  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                  OUTPUT_VARIABLE _kestrov_describe OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _kestrov_describe_result ERROR_QUIET)
  if(_kestrov_describe_result EQUAL 0 AND _kestrov_describe)
    set(KESTROV_GIT_DESCRIBE "${_kestrov_describe}")
  endif()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/version.h @ONLY)
