// The file menu: open in the desktop's application, exit.
#include "viewer/form/MainForm.h"

#include "viewer/core/WebPages.h"

#include <QAction>
#include <QUrl>

void TForm1::CreateFileActions()
{
    OpenWithDefaultApp = AddAction("N3", QStringLiteral("標準アプリケーションで開く"));
    connect(OpenWithDefaultApp, &QAction::triggered, this, [this] {
        const QString path = CurrentFilePath();
        if (path.isEmpty())
            return;
        // Without a launcher on the desktop the user hears why nothing opened.
        if (!OpenUrl(QUrl::fromLocalFile(path)))
            AskTrim(QStringLiteral("標準アプリケーションで開く"), OpenFailedText(path), QMessageBox::Ok);
    });
    Exit1 = AddAction("Exit1", QStringLiteral("終了(&X)"));
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
}
