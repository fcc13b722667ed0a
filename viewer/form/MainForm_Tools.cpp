// The tools menu: the JPEG-only commands and the lossless trimming aspects.
#include "viewer/form/MainForm.h"

#include "viewer/core/ListOrder.h"

#include <QAction>
#include <QMenu>

namespace {
// The trimming aspects: caption, hint and tag (-1: a separator without a command).
const char* const kTrimming[11][2] = {
    {"フリーサイズ(&F)", "フリーサイズ"}, {"アスペクト比を維持", "アスペクト維持"}, {"-", "-"},
    {"1:1 正方形", "1:1"},               {"5:4 SVGA", "5:4"},                   {"4:3 VGA", "4:3"},
    {"3:2 フィルム", "3:2"},             {"1:1.41 用紙規格", "1:1.41"},         {"-", "-"},
    {"視野率で指定(&R)", ""},            {"サイズで指定(&S)", ""},
};
const int kTrimmingTags[11] = {0, 1, -1, 10, 11, 12, 13, 14, -1, 25, 26};
} // namespace

void TForm1::CreateToolActions()
{
    m_tool1 = AddMenu("Tool1", QStringLiteral("ツール(&T)"));
    L2 = AddAction("L2", QStringLiteral("ロスレス回転実行(&L)"));
    m_r7 = AddMenu("R7", QStringLiteral("ロスレストリミング(&R)"));
    ICC1 = AddAction("ICC1", QStringLiteral("JPEGマーカー編集(&E)"));
    Lab1 = AddAction("Lab1", QStringLiteral("L&*a*b* 画像出力"));
    m_aspectMenu = AddMenu("AspectMenu", QStringLiteral("トリミング"));
}

// The commands that act on JPEG files only follow the current entry's kind.
void TForm1::EnableJpegCommands(bool on)
{
    QList<QAction*> items{L2, m_r7->menuAction(), ICC1, m_ycbcrWarning, Lab1, ToolButton2, ToolButton8, ToolButton27};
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
