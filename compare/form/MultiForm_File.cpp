// The menu "ファイル(&F)": a new comparison and the end of the program.
#include "compare/form/MultiForm.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

void TMultiForm::CreateFileActions()
{
    FileMenu = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    FileMenu->setObjectName(QStringLiteral("File1"));
    New1 = FileMenu->addAction(QStringLiteral("新規作成(&N)"));
    New1->setObjectName(QStringLiteral("New1"));
    connect(New1, &QAction::triggered, this, &TMultiForm::NewComparison);
    FileMenu->addSeparator();
    Exit1 = FileMenu->addAction(QStringLiteral("終了(&X)"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
}
