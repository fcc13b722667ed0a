// The external tools in the file popup and the tools menu: each starts its program on the current
// picture, whose path is the program's one argument; no shell is involved.
#include "viewer/form/MainForm.h"

#include "viewer/frames/AppInputDialog.h"

#include <QAction>
#include <QMenu>

// Two items a tool, after the fixed items of the file popup and of the tools menu.
void TForm1::UpdateAppMenus()
{
    for (int i = 0; i < m_settings.Applications.Count(); ++i) {
        const TApplicationData& tool = m_settings.Applications.Items[size_t(i)];
        const QIcon icon = ToolIcon(tool.Path);
        for (QMenu* menu : {m_filePopup, m_toolsMenu}) {
            auto* a = new QAction(tool.Name, menu);
            a->setObjectName(QStringLiteral("APP") + QString::number(i));
            a->setStatusTip(tool.Path);
            if (!icon.isNull())
                a->setIcon(icon);
            connect(a, &QAction::triggered, this, [this, a] { AppClick(a); });
            menu->addAction(a);
            m_appItems << a;
        }
    }
}

void TForm1::DeleteAppMenus()
{
    qDeleteAll(m_appItems);
    m_appItems.clear();
}

// The item's program on the current picture; without a current entry, on nothing.
void TForm1::AppClick(QAction* item)
{
    const QString program = item->statusTip();
    if (!StartApplication(program, CurrentFilePath()))
        AskTrim(QStringLiteral("ツール"), QStringLiteral("%1 を起動できませんでした。").arg(program), QMessageBox::Ok);
}
