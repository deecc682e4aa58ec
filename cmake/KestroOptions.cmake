# One interface target that every first-party target links: language level,
# warnings and the strict Qt defines live here and nowhere else.
add_library(kestro_options INTERFACE)
target_compile_features(kestro_options INTERFACE cxx_std_20)
target_compile_definitions(kestro_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  QT_STRICT_ITERATORS)
target_compile_options(kestro_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(KESTRO_WERROR)
  target_compile_options(kestro_options INTERFACE -Werror)
endif()
if(KESTRO_SANITIZE)
  target_compile_options(kestro_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kestro_options INTERFACE -fsanitize=address,undefined)
endif()
