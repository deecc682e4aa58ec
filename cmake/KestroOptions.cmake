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

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kestro_options INTERFACE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(kestro_options INTERFACE -Wshadow=local)
  else()
    target_compile_options(kestro_options INTERFACE -Wshadow-uncaptured-local)
  endif()
  if(KESTRO_WERROR)
    target_compile_options(kestro_options INTERFACE -Werror)
  endif()
elseif(MSVC)
  target_compile_options(kestro_options INTERFACE /W4 /permissive- /utf-8 /Zc:__cplusplus)
  if(KESTRO_WERROR)
    target_compile_options(kestro_options INTERFACE /WX)
  endif()
endif()

# lld links a test in a fifth of GNU ld's time (0.6 s against 3.1 s with the
# core's debug information), and a build links some 150 programs.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  find_program(KESTRO_LLD ld.lld)
  if(KESTRO_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(KESTRO_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "KESTRO_SANITIZE needs GCC or Clang")
  endif()
  target_compile_options(kestro_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kestro_options INTERFACE -fsanitize=address,undefined)
endif()

# The fuzz build instruments every first-party object for libFuzzer, not only
# the fuzz targets' own sources: a target that links the core library must see
# the coverage of the readers inside it, or the fuzzer is blind to them. Only
# the targets themselves link libFuzzer (tests/fuzz). Undefined behaviour stops
# the run, so the fuzzer reports it as a finding instead of scrolling past it.
# The function-type check stays off: clang 14 cannot emit its prologue for the
# split parts of a coroutine ("Cannot represent a difference across sections").
if(KESTRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KESTRO_FUZZ needs clang (libFuzzer)")
  endif()
  target_compile_options(kestro_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(kestro_options INTERFACE -fsanitize=address,undefined)
endif()
