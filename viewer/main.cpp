/*
 * Creates the application and installs translations, the X server clock guard and the file dialog
 * texts before any window exists. It then builds the main form, and the ISO noise window parented
 * to it, and runs the event loop.
 */
#include "platform/QtTranslation.h"
#include "platform/XServerClock.h"
#include "viewer/frames/FileDialogTexts.h"
#include "viewer/frames/ISONoiseWindow.h"
#include "viewer/form/MainForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallQtTranslation(app);
    GuardXServerClock();
    InstallFileDialogTexts(app);
    QApplication::setApplicationName(QStringLiteral("Orvi"));
    QStringList args = QApplication::arguments();
    // Drops the program path, so the form receives only the arguments given by the user.
    args.removeFirst();
    TForm1 form1(args);
    TISONoiseWindow isoNoiseWindow(&form1);
    form1.show();
    return QApplication::exec();
}
