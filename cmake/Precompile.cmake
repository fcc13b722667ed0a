# Precompiled headers: parsing Qt's and the test framework's headers is most of what a translation
# unit costs here (a 76-line widget test spends nine tenths of its compile time on them), so each
# target parses them once. Only installed headers go in, so editing the project's own headers
# rebuilds no more than it did. ORVI_PCH=OFF builds without them (ccache caches such builds only
# with sloppiness=pch_defines,time_macros).
option(ORVI_PCH "Build with precompiled Qt and test-framework headers" ON)

set(ORVI_PCH_CORE <algorithm> <cstdint> <cstring> <functional> <memory> <optional> <string> <vector>
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject> <QString>
    <QStringList> <QVariant>)
set(ORVI_PCH_GUI ${ORVI_PCH_CORE} <QColor> <QImage> <QPainter>)
set(ORVI_PCH_WIDGETS ${ORVI_PCH_GUI} <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QLabel>
    <QLineEdit> <QMenu> <QPushButton> <QWidget>)

# orvi_precompile(<target> CORE|GUI|WIDGETS [GTEST]): the headers of that Qt level, the test
# framework's too with GTEST; the target must have those modules' include paths.
function(orvi_precompile target level)
  if(NOT ORVI_PCH)
    return()
  endif()
  set(headers ${ORVI_PCH_${level}})
  if("GTEST" IN_LIST ARGN)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
