# Turns the English catalogue into the accessor members of kestro::S and
# checks the translated catalogues, so that a translator's slip fails the
# build instead of showing a blank or a raw key to a user.
#
# Run as a script:
#   cmake -DCATALOGUE_DIR=<dir with en.json and the translations>
#         -DTRANSLATIONS=<locale names, comma separated, without en>
#         -DOUT_HEADER=<S_generated.h> -DOUT_SOURCE=<S_generated.cpp>
#         -P GenerateAccessors.cmake
cmake_minimum_required(VERSION 3.25)

foreach(_var CATALOGUE_DIR OUT_HEADER OUT_SOURCE)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "GenerateAccessors: ${_var} is not set")
  endif()
endforeach()

# Names a key may not take: they would clash with a C++ keyword or with one of
# the class's own members.
set(_reserved
  S Accessor allAccessors load current of maybeOf delegate initializeMessages lookup
  localeName canonicalLocaleName catalogueNameFor messageLocale resetForTesting
  expandPlaceholders
  alignas alignof and and_eq asm auto bitand bitor bool break case catch char
  char8_t char16_t char32_t class compl concept const consteval constexpr
  constinit const_cast continue co_await co_return co_yield decltype default
  delete do double dynamic_cast else enum explicit export extern false float
  for friend goto if inline int long mutable namespace new noexcept not not_eq
  nullptr operator or or_eq private protected public register reinterpret_cast
  requires return short signed sizeof static static_assert static_cast struct
  switch template this thread_local throw true try typedef typeid typename
  union unsigned using virtual void volatile wchar_t while xor xor_eq)

# Reads one catalogue file; sets <prefix>_KEYS (sorted) and <prefix>_TEXT_<key>.
function(read_catalogue path prefix)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Catalogue not found: ${path}")
  endif()
  file(READ "${path}" _json)
  string(JSON _type ERROR_VARIABLE _err TYPE "${_json}")
  if(_err)
    message(FATAL_ERROR "${path}: not valid JSON: ${_err}")
  endif()
  if(NOT _type STREQUAL "OBJECT")
    message(FATAL_ERROR "${path}: must hold one JSON object of key -> text")
  endif()
  string(JSON _count LENGTH "${_json}")
  set(_keys "")
  if(_count GREATER 0)
    math(EXPR _last "${_count} - 1")
    foreach(_i RANGE ${_last})
      string(JSON _key MEMBER "${_json}" ${_i})
      string(JSON _valueType TYPE "${_json}" "${_key}")
      if(NOT _valueType STREQUAL "STRING")
        message(FATAL_ERROR "${path}: the value of '${_key}' must be a string")
      endif()
      string(JSON _text GET "${_json}" "${_key}")
      if(_text STREQUAL "")
        message(FATAL_ERROR "${path}: '${_key}' has an empty text; remove the key to fall back to English")
      endif()
      list(APPEND _keys "${_key}")
      set(${prefix}_TEXT_${_key} "${_text}" PARENT_SCOPE)
    endforeach()
  endif()
  set(${prefix}_KEYS "${_keys}" PARENT_SCOPE)
endfunction()

# A C++ string literal body for text (UTF-8 passes through unchanged).
function(cxx_escape text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_catalogue("${CATALOGUE_DIR}/en.json" EN)

foreach(_key IN LISTS EN_KEYS)
  if(NOT _key MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "en.json: '${_key}' is not usable as a key: letters, digits and underscores only, not starting with a digit")
  endif()
  if(_key IN_LIST _reserved)
    message(FATAL_ERROR "en.json: '${_key}' is reserved (C++ keyword or accessor member); choose another key")
  endif()
endforeach()

if(DEFINED TRANSLATIONS AND NOT TRANSLATIONS STREQUAL "")
  string(REPLACE "," ";" _translations "${TRANSLATIONS}")
  foreach(_locale IN LISTS _translations)
    read_catalogue("${CATALOGUE_DIR}/${_locale}.json" TR)
    foreach(_key IN LISTS TR_KEYS)
      if(NOT _key IN_LIST EN_KEYS)
        message(FATAL_ERROR "${_locale}.json: '${_key}' is not a key of en.json; add it there first")
      endif()
    endforeach()
  endforeach()
endif()

set(_header "// Generated from en.json by GenerateAccessors.cmake; edit the catalogue, not this file.
// Included inside the body of kestro::S.
")
set(_source "// Generated from en.json by GenerateAccessors.cmake; edit the catalogue, not this file.
#include \"l10n/S.h\"

namespace kestro {
")
set(_table "")
foreach(_key IN LISTS EN_KEYS)
  set(_text "${EN_TEXT_${_key}}")
  cxx_escape("${_text}" _literal)
  # The closing quote keeps a trailing backslash from continuing the comment.
  string(REPLACE "\n" " " _comment "${_text}")
  string(APPEND _header "    // \"${_comment}\"\n    QString ${_key}() const;\n")
  set(_default "QStringLiteral(\"${_literal}\")")
  if(_text MATCHES "{[a-z_]+}")
    set(_default "expandPlaceholders(${_default})")
  endif()
  string(APPEND _source "
QString S::${_key}() const
{
    return lookup(QStringLiteral(\"${_key}\"), ${_default});
}
")
  string(APPEND _table "        {\"${_key}\", &S::${_key}},\n")
endforeach()

list(LENGTH EN_KEYS _keyCount)
string(APPEND _source "
std::span<const S::Accessor> S::allAccessors()
{
    static const Accessor table[] = {
${_table}    };
    static_assert(std::size(table) == ${_keyCount});
    return table;
}

} // namespace kestro
")

# Rewrite only on change, so that editing a translation does not recompile.
foreach(_pair "OUT_HEADER;_header" "OUT_SOURCE;_source")
  list(GET _pair 0 _pathVar)
  list(GET _pair 1 _contentVar)
  set(_path "${${_pathVar}}")
  set(_old "")
  if(EXISTS "${_path}")
    file(READ "${_path}" _old)
  endif()
  if(NOT _old STREQUAL "${${_contentVar}}")
    file(WRITE "${_path}" "${${_contentVar}}")
  endif()
endforeach()
