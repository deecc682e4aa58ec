# Writes the SHA-256 of each shipped core file in sha256sum's form, one
# "<hex>  <path under the resource root>" line per file, so the client knows
# them without reading the files at start-up (connection/core/ShippedDigests).
# Run at build time, after the files exist:
#   cmake -DOUTPUT=<file> "-DFILES=<path>=<file>|<path>=<file>..." -P KestroShippedDigests.cmake
string(REPLACE "|" ";" _pairs "${FILES}")
set(_text "")
foreach(_pair IN LISTS _pairs)
  string(FIND "${_pair}" "=" _at)
  string(SUBSTRING "${_pair}" 0 ${_at} _name)
  math(EXPR _from "${_at} + 1")
  string(SUBSTRING "${_pair}" ${_from} -1 _file)
  file(SHA256 "${_file}" _digest)
  string(APPEND _text "${_digest}  ${_name}\n")
endforeach()
file(WRITE "${OUTPUT}" "${_text}")
