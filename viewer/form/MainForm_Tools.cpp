// The tools menu: the JPEG-only commands and the lossless trimming aspects.
#include "viewer/form/MainForm.h"

#include "viewer/core/ListOrder.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>


namespace {
// The trimming aspects: caption, hint and tag (-1: a separator without a command).
const char* const kTrimming[11][2] = {
    {"フリーサイズ(&F)", "フリーサイズ"}, {"アスペクト比を維持", "アスペクト維持"}, {"-", "-"},
    {"1:1 正方形", "1:1"},               {"5:4 SVGA", "5:4"},                   {"4:3 VGA", "4:3"},
    {"3:2 フィルム", "3:2"},             {"1:1.41 用紙規格", "1:1.41"},         {"-", "-"},
    {"視野率で指定(&R)", ""},            {"サイズで指定(&S)", ""},
};
const int kTrimmingTags[11] = {0, 1, -1, 10, 11, 12, 13, 14, -1, 25, 26};

// A menu opened from the keyboard (Alt and its letter) has its first item highlighted by the toolkit,
// so that the Enter that follows would choose it; where that item deletes a file, the menu opens
// with nothing highlighted and that Enter chooses nothing. Items are still chosen by the arrow keys,
// their letters or the mouse.
class TNoFirstHighlight : public QObject {
public:
    explicit TNoFirstHighlight(QMenu* menu) : QObject(menu), m_menu(menu) { menu->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            // The toolkit highlights the first item right after showing the menu.
            m_fresh = true;
            QTimer::singleShot(0, m_menu, [this] {
                if (ToolkitsHighlight())
                    m_menu->setActiveAction(nullptr);
            });
        } else if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            const bool choose = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
            const bool before = ToolkitsHighlight();
            m_fresh = false;
            if (choose && before) {
                m_menu->setActiveAction(nullptr); // the key came before the highlight was taken away
                return true;
            }
        }
        return false;
    }

private:
    // An item is highlighted that neither a key since the showing nor the pointer over it chose.
    bool ToolkitsHighlight() const
    {
        QAction* a = m_menu->activeAction();
        return a && m_fresh && !m_menu->actionGeometry(a).contains(m_menu->mapFromGlobal(QCursor::pos()));
    }

    QMenu* m_menu;
    bool m_fresh = false; // shown, and no key pressed since
};
} // namespace

void TForm1::CreateToolActions()
{
    m_toolsMenu = AddMenu("Tool1", QStringLiteral("ツール(&T)"));
    new TNoFirstHighlight(m_toolsMenu); // its first item is 削除
    LosslessTurnTools = AddAction("L2", QStringLiteral("ロスレス回転実行(&L)"));
    m_losslessTrimMenu = AddMenu("R7", QStringLiteral("ロスレストリミング(&R)"));
    MarkerEditTools = AddAction("ICC1", QStringLiteral("JPEGマーカー編集(&E)"));
    LabExportTools = AddAction("Lab1", QStringLiteral("L&*a*b* 画像出力"));
    m_aspectMenu = AddMenu("AspectMenu", QStringLiteral("トリミング"));
}

// The commands that act on JPEG files only follow the current entry's kind.
void TForm1::EnableJpegCommands(bool on)
{
    QList<QAction*> items{LosslessTurnTools, m_losslessTrimMenu->menuAction(), MarkerEditTools, m_ycbcrWarning, LabExportTools, LosslessTurnButton, MarkerEditButton, LosslessTrimButton};
    if (on)
        EnableMenuItems(items);
    else
        DisableMenuItems(items);
}

// The trimming aspects, built at the first showing.
void TForm1::BuildTrimmingMenu(QMenu* menu)
{
    for (int row = 0; row < 11; ++row) {
        const QString caption = QString::fromUtf8(kTrimming[row][0]);
        QAction* a = caption == QLatin1String("-") ? new QAction(this) : new QAction(caption, this);
        if (caption == QLatin1String("-"))
            a->setSeparator(true);
        a->setObjectName(QStringLiteral("TrimmingMenus") + QString::number(row));
        a->setStatusTip(QString::fromUtf8(kTrimming[row][1]));
        a->setData(kTrimmingTags[row]);
        a->setCheckable(kTrimmingTags[row] >= 0);
        a->setChecked(row == 0);
        if (kTrimmingTags[row] >= 0)
            connect(a, &QAction::triggered, this, [this, tag = kTrimmingTags[row]] { SetTrimAspect(tag); });
        menu->addAction(a);
    }
}
