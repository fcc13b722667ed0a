// The comparison-sheet run as a whole process, headless: sheet_run OUT FOLDER... draws the sheet of
// the folders' pictures ("5列縦", one folder a column, from each folder's first file, until every
// folder has run out) into OUT as cmp001.jpg, cmp002.jpg, ... and ends. Exit status 0 when the run
// wrote its pages, 1 when it failed, 2 on a wrong command line.
#include "compare/core/FolderStepping.h"
#include "compare/frames/SheetRunner.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the pages' texts need the font database
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || args.size() > 1 + kPaneCount) {
        std::fprintf(stderr, "usage: sheet_run OUT FOLDER... (one to %d folders)\n", kPaneCount);
        return 2;
    }
    TSheetRequest request;
    request.Folder = QDir(args[0]).absolutePath() + QLatin1Char('/');
    request.Prefix = QStringLiteral("cmp");
    for (int k = 1; k < args.size(); ++k) {
        const QStringList files = ListFolderFiles(QDir(args[k]).absolutePath());
        if (!files.isEmpty())
            request.Paths[std::size_t(k - 1)] = files.front();
    }
    const TSheetReport report = RunSheet(request, {});
    if (!report.Error.isEmpty() || report.Stopped) {
        std::fprintf(stderr, "%s\n", qPrintable(report.Error));
        return 1;
    }
    return 0;
}
