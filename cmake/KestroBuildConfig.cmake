# Reads the build configuration file named by KESTRO_CONFIG and turns it into a
# generated source, so that hosts and secrets never appear as literals in code.
set(_required app_id signing_secret payload_key
    website download_site chat_page connectivity_endpoint)
# The API base URLs: either the list itself (api_base_urls) or the three host
# names the default list is made of (api_host_a, api_host_b, api_host_c).
set(_host_keys api_host_a api_host_b api_host_c)
set(_known ${_required} ${_host_keys} api_base_urls)

if(NOT EXISTS "${KESTRO_CONFIG}")
  message(FATAL_ERROR "Build configuration not found: ${KESTRO_CONFIG}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KESTRO_CONFIG}")
file(STRINGS "${KESTRO_CONFIG}" _lines)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^[ \t]*#" OR _line MATCHES "^[ \t]*$")
    continue()
  endif()
  if(NOT _line MATCHES "^[ \t]*([a-z_]+)[ \t]*=[ \t]*(.*[^ \t])[ \t]*$")
    message(FATAL_ERROR "${KESTRO_CONFIG}: cannot read line '${_line}'")
  endif()
  set(_key "${CMAKE_MATCH_1}")
  set(_value "${CMAKE_MATCH_2}")
  if(NOT _key IN_LIST _known)
    message(FATAL_ERROR "${KESTRO_CONFIG}: unknown key '${_key}'")
  endif()
  if(NOT _value MATCHES "^[ -~]+$")
    message(FATAL_ERROR "${KESTRO_CONFIG}: '${_key}' must be printable ASCII")
  endif()
  string(REPLACE "\\" "\\\\" _value "${_value}")
  string(REPLACE "\"" "\\\"" _value "${_value}")
  set(KESTRO_CFG_${_key} "${_value}")
endforeach()

foreach(_key IN LISTS _required)
  if(NOT DEFINED KESTRO_CFG_${_key})
    message(FATAL_ERROR "${KESTRO_CONFIG}: missing key '${_key}'")
  endif()
endforeach()

# The list the client rotates through on requests that get no answer, in
# order. Without api_base_urls it is the historic one: A on port 5087, A, A
# over https, C over https, B, C.
if(DEFINED KESTRO_CFG_api_base_urls)
  foreach(_key IN LISTS _host_keys)
    if(DEFINED KESTRO_CFG_${_key})
      message(FATAL_ERROR "${KESTRO_CONFIG}: '${_key}' and 'api_base_urls' exclude each other")
    endif()
  endforeach()
  string(REPLACE "," ";" _api_urls "${KESTRO_CFG_api_base_urls}")
else()
  foreach(_key IN LISTS _host_keys)
    if(NOT DEFINED KESTRO_CFG_${_key})
      message(FATAL_ERROR "${KESTRO_CONFIG}: missing key '${_key}' (or give 'api_base_urls')")
    endif()
  endforeach()
  set(_api_urls
    "http://${KESTRO_CFG_api_host_a}:5087"
    "http://${KESTRO_CFG_api_host_a}"
    "https://${KESTRO_CFG_api_host_a}"
    "https://${KESTRO_CFG_api_host_c}"
    "http://${KESTRO_CFG_api_host_b}"
    "http://${KESTRO_CFG_api_host_c}")
endif()
set(KESTRO_API_BASE_URLS "")
set(KESTRO_API_BASE_URLS_CODE "")
foreach(_url IN LISTS _api_urls)
  string(STRIP "${_url}" _url)
  # Scheme, host and an optional port; no path, no trailing slash, no user:
  # the endpoint paths are appended as they are.
  if(NOT _url MATCHES "^(http|https)://([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(:([0-9]+))?$")
    message(FATAL_ERROR "${KESTRO_CONFIG}: API base URL '${_url}' must be http(s)://host[:port], without a path")
  endif()
  if(NOT "${CMAKE_MATCH_5}" STREQUAL "" AND (CMAKE_MATCH_5 LESS 1 OR CMAKE_MATCH_5 GREATER 65535))
    message(FATAL_ERROR "${KESTRO_CONFIG}: API base URL '${_url}' has no valid port")
  endif()
  list(APPEND KESTRO_API_BASE_URLS "${_url}")
  string(APPEND KESTRO_API_BASE_URLS_CODE "QStringLiteral(\"${_url}\"), ")
endforeach()
list(LENGTH KESTRO_API_BASE_URLS _count)
if(_count EQUAL 0)
  message(FATAL_ERROR "${KESTRO_CONFIG}: api_base_urls names no URL")
endif()

string(REPLACE "\\\\" "\\" _secret "${KESTRO_CFG_signing_secret}")
string(REPLACE "\\\"" "\"" _secret "${_secret}")
string(LENGTH "${_secret}" _len)
if(NOT _len EQUAL 32)
  message(FATAL_ERROR "${KESTRO_CONFIG}: signing_secret must have 32 characters, has ${_len}")
endif()
string(LENGTH "${KESTRO_CFG_payload_key}" _len)
if(NOT _len EQUAL 16)
  message(FATAL_ERROR "${KESTRO_CONFIG}: payload_key must have 16 characters, has ${_len}")
endif()

# Also a file name and an AppStream id: letters, digits and underscores in at
# least two dot-separated parts, the first in lower case.
if(NOT KESTRO_CFG_app_id MATCHES "^[a-z][a-z0-9]*(\\.[A-Za-z][A-Za-z0-9_]*)+$")
  message(FATAL_ERROR "${KESTRO_CONFIG}: app_id must be reverse-DNS (org.example.App), is '${KESTRO_CFG_app_id}'")
endif()
set(KESTRO_APP_ID "${KESTRO_CFG_app_id}")

set(KESTRO_BUILD_CONFIG_SOURCE "${CMAKE_BINARY_DIR}/generated/BuildConfigValues.cpp")
configure_file("${CMAKE_SOURCE_DIR}/cmake/BuildConfigValues.cpp.in"
               "${KESTRO_BUILD_CONFIG_SOURCE}" @ONLY)
