// Runs the tests with an application object and a settings folder of their own, so that no test
// touches the user's files.
#include "platform/RegKey.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>

#ifdef ORVI_GUI_TESTS
#include <QApplication>
using TestApplication = QApplication;
#elif defined(ORVI_PAINT_TESTS)
#include <QGuiApplication> // painting text needs the font database, not widgets
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TRegistry::SetSettingsFolder(home.path() + "/config");
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
