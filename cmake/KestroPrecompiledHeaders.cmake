# Precompiled headers. Most of a cold build is g++ parsing the same Qt and
# QCoro headers again for each of several hundred files; parsing them once
# per layer roughly halves the time of a typical file (Connection.cpp 4.2 s
# to 2.3 s, a test 5.9 s to 4.7 s). The headers named here are only the ones
# most files include anyway, so a file that forgets an include of its own
# still fails in a build without them (-DKESTRO_PCH=OFF, the fuzz preset).
#
# The core library and App each precompile their own set (App's adds the
# widgets). Test executables borrow theirs from a donor executable per layer
# (tests/CMakeLists.txt): one precompiled header serves a hundred tests. g++
# refuses a precompiled header made with other code generation flags or
# other command-line macros, and CMake's -Winvalid-pch with -Werror makes
# that refusal an error rather than a silently slow build. So a donor is an
# executable like the tests, and links neither Qt Test nor the test support:
# Qt Test defines the test's own folders as macros, which differ per test.
option(KESTRO_PCH "Precompile the Qt and QCoro headers most files include" ON)

set(KESTRO_PCH_CORE_HEADERS
  <optional> <memory> <functional> <chrono>
  <QObject> <QString> <QByteArray> <QList> <QPointer> <QTimer>
  <QJsonObject> <QJsonDocument> <QFile> <QDir>
  <QCoroTask>)
set(KESTRO_PCH_WIDGET_HEADERS
  <QWidget> <QLabel> <QPainter> <QPushButton> <QBoxLayout> <QEvent>)

# kestro_precompile(<target> CORE|WIDGETS)
function(kestro_precompile target layer)
  if(NOT KESTRO_PCH)
    return()
  endif()
  set(_headers ${KESTRO_PCH_CORE_HEADERS})
  if(layer STREQUAL "WIDGETS")
    list(APPEND _headers ${KESTRO_PCH_WIDGET_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()

# Reuses a donor's precompiled header. A test's moc output is compiled in its
# own source (it includes "tst_x.moc"), which leaves the generated
# mocs_compilation.cpp empty: loading the header there would only cost time.
function(kestro_reuse_precompiled target donor)
  if(KESTRO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${donor})
    get_target_property(_binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${_binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()
