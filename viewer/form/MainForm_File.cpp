// The file menu: open in the desktop's application, exit.
#include "viewer/form/MainForm.h"

#include "platform/FileManager.h"

#include <QAction>

void TForm1::CreateFileActions()
{
    N3 = AddAction("N3", QStringLiteral("標準アプリケーションで開く"));
    connect(N3, &QAction::triggered, this, [this] { OpenWithDefaultApplication(CurrentFilePath()); });
    Exit1 = AddAction("Exit1", QStringLiteral("終了(&X)"));
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
}
