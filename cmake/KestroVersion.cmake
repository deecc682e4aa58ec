# The version text comes from project(VERSION) and the build number from the
# cache variable KESTRO_BUILD_NUMBER (cmake -DKESTRO_BUILD_NUMBER=57 ...).
# Both reach the code through one generated source, so changing the build
# number recompiles one file.
if(NOT KESTRO_BUILD_NUMBER MATCHES "^[0-9]+$")
  message(FATAL_ERROR "KESTRO_BUILD_NUMBER must be decimal digits, is '${KESTRO_BUILD_NUMBER}'")
endif()
# The update check reads it as a 64-bit integer; longer would never compare.
string(LENGTH "${KESTRO_BUILD_NUMBER}" _len)
if(_len GREATER 18)
  message(FATAL_ERROR "KESTRO_BUILD_NUMBER is too long: ${KESTRO_BUILD_NUMBER}")
endif()

set(KESTRO_VERSION_SOURCE "${CMAKE_BINARY_DIR}/generated/AppVersionValues.cpp")
configure_file("${CMAKE_SOURCE_DIR}/cmake/AppVersionValues.cpp.in"
               "${KESTRO_VERSION_SOURCE}" @ONLY)
