// The compare window loading pictures as a whole process, headless (Qt's offscreen platform): the
// window is made, each file given is loaded into the next pane through the panes' own loading (all
// panes read side by side), and the program ends once every pane has reported. Exit status 0 when
// every picture was read, 1 when one could not be, 2 on a wrong command line.
#include "compare/core/PaneLayouts.h"
#include "compare/form/MultiForm.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty() || files.size() > kPaneCount) {
        std::fprintf(stderr, "usage: compare_pane_load FILE... (one to %d files)\n", kPaneCount);
        return 2;
    }
    TMultiForm form;
    int reported = 0;
    bool allRead = true;
    QObject::connect(&form, &TMultiForm::PaneLoaded, &app, [&](int, bool ok) {
        allRead = allRead && ok;
        if (++reported == files.size())
            app.quit();
    });
    QTimer::singleShot(0, &form, [&] {
        for (int k = 0; k < files.size(); ++k)
            form.LoadPaneImage(k, files[k]);
    });
    app.exec();
    return allRead ? 0 : 1;
}
