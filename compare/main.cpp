/*
 * Starts the compare tool: sets up the Qt application, creates the form, has it listen for
 * hand-overs from the viewer, applies the parsed command line, then shows the form and runs the
 * event loop until it ends.
 */
#include "compare/core/MultiCommandLine.h"
#include "compare/form/MultiForm.h"
#include "platform/HandOver.h"
#include "platform/QtTranslation.h"
#include "platform/XServerClock.h"
#include "viewer/frames/FileDialogTexts.h"
#include "platform/Volumes.h"

#include <QApplication>
#include <QtDebug>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallQtTranslation(app);
    GuardXServerClock();
    InstallFileDialogTexts(app);
    QApplication::setApplicationName(QStringLiteral("比較ツール"));
    TMultiForm form;
    // A failed listen only warns; the form still opens from its command line.
    if (!form.ListenForHandOver(HandOverServerPath()))
        qWarning().noquote() << QStringLiteral("No hand-over from the viewer: %1").arg(form.HandOverError());
    QStringList arguments = QCoreApplication::arguments();
    // The first argument is the program itself, not a path for the parser.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    form.ApplyCommandLine(ParseMultiCommandLine(arguments, MountedVolumes()));
    form.show();
    return QApplication::exec();
}
