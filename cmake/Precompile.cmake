# Precompiled headers: parsing Qt's and the test framework's headers is most of what a translation
# unit costs here (a 76-line widget test spends nine tenths of its compile time on them), so they
# are parsed once per level (see orvi_precompile below). Only installed headers go in, so editing
# the project's own headers rebuilds no more than it did. ORVI_PCH=OFF builds without them (ccache
# caches such builds only with sloppiness=pch_defines,time_macros).
option(ORVI_PCH "Build with precompiled Qt and test-framework headers" ON)

set(ORVI_PCH_CORE <algorithm> <cstdint> <cstring> <functional> <memory> <optional> <string> <vector>
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject> <QString>
    <QStringList> <QVariant>)
set(ORVI_PCH_GUI ${ORVI_PCH_CORE} <QColor> <QImage> <QPainter>)
set(ORVI_PCH_WIDGETS ${ORVI_PCH_GUI} <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QLabel>
    <QLineEdit> <QMenu> <QPushButton> <QWidget>)

# orvi_precompile(<target> CORE|GUI|WIDGETS [GTEST] [OPTIONS <option>...]): the headers of that Qt
# level, the test framework's too with GTEST; OPTIONS are compile options the target has beyond the
# project's (an optimisation level, say), which the header is parsed with too. Targets of one level
# and kind share one parse: a small owner target (see PchOwner.cpp) builds the header, and each
# target of that level reuses it, so a build parses five headers instead of one per target.
# Executables and libraries keep owners of their own, as a header parsed for position-independent
# executables does not serve libraries and the other way round. The owner links the level's
# modules, so it parses with their include paths and defines.
function(orvi_precompile target level)
  cmake_parse_arguments(P "GTEST" "" "OPTIONS" ${ARGN})
  if(NOT ORVI_PCH)
    return()
  endif()
  set(headers ${ORVI_PCH_${level}})
  set(modules Qt6::Core)
  if(level STREQUAL "GUI" OR level STREQUAL "WIDGETS")
    list(APPEND modules Qt6::Gui)
  endif()
  if(level STREQUAL "WIDGETS")
    list(APPEND modules Qt6::Widgets)
  endif()
  set(key ${level})
  if(P_GTEST)
    list(APPEND headers <gtest/gtest.h>)
    list(APPEND modules GTest::gtest)
    string(APPEND key "_GTEST")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    string(APPEND key "_EXE")
  endif()
  string(TOLOWER "orvi_pch_${key}" owner)
  if(NOT TARGET ${owner})
    if(type STREQUAL "EXECUTABLE")
      add_executable(${owner} EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/cmake/PchOwner.cpp")
    else()
      add_library(${owner} OBJECT EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/cmake/PchOwner.cpp")
    endif()
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${owner} PRIVATE ${modules})
    target_compile_options(${owner} PRIVATE ${P_OPTIONS})
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()
