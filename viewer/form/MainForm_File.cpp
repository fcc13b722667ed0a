// The file menu: open in the desktop's application, copy to the default folder, exit.
#include "viewer/form/MainForm.h"

#include "platform/FileManager.h"

#include <QAction>

void TForm1::CreateFileActions()
{
    N3 = AddAction("N3", QStringLiteral("標準アプリケーションで開く"));
    connect(N3, &QAction::triggered, this, [this] { OpenWithDefaultApplication(CurrentFilePath()); });
    Exit1 = AddAction("Exit1", QStringLiteral("終了(&X)"));
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    CopyDef1 = AddAction("CopyDef1", QStringLiteral("標準設定フォルダへ(&P)"), QKeySequence(Qt::Key_Pause));
}
