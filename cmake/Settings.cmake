# Settings fixed at build time. Every installation's configuration file and terminals must agree
# with the values a binary was built with.
set(KESTROV_CONFIG_KEY "QUARVEL" CACHE STRING
    "Key of the configuration file's cipher: 7 upper-case ASCII letters")
set(KESTROV_TIME_PREFIX "TIMESYN" CACHE STRING
    "Prefix of the time credential: 7 upper-case ASCII letters")
set(KESTROV_PRODUCT_PREFIX_1 "KVR1" CACHE STRING "Product number prefix 1 of the version query")
set(KESTROV_PRODUCT_PREFIX_2 "KVR2" CACHE STRING "Product number prefix 2 of the version query")
set(KESTROV_PRODUCT_PREFIX_3 "KVR3" CACHE STRING "Product number prefix 3 of the version query")
set(KESTROV_PRODUCT_PREFIX_4 "KVR4" CACHE STRING "Product number prefix 4 of the version query")
set(KESTROV_PRODUCT_PREFIX_5 "KVR5" CACHE STRING "Product number prefix 5 of the version query")

foreach(var KESTROV_CONFIG_KEY KESTROV_TIME_PREFIX)
  if(NOT ${var} MATCHES "^[A-Z][A-Z][A-Z][A-Z][A-Z][A-Z][A-Z]$")
    message(FATAL_ERROR "${var} must be 7 upper-case ASCII letters")
  endif()
endforeach()
foreach(i 1 2 3 4 5)
  if(NOT KESTROV_PRODUCT_PREFIX_${i} MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "KESTROV_PRODUCT_PREFIX_${i} must be letters, digits or _")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
