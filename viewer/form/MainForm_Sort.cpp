// Sorting the file list: by name, kind, date, file size or picture size, or by an item of the
// information panel; the current file stays current at its new place.
#include "viewer/form/MainForm.h"

#include "viewer/core/ListOrder.h"

#include <QAction>
#include <QActionGroup>

namespace {
const char* const kSortItems[][2] = {
    {"SortByName1", "ファイル名順(&N)"},     {"SortByKind1", "種類順(&K)"},       {"SortByDate1", "更新日時順(&D)"},
    {"SortBySize1", "ファイルサイズ順(&S)"}, {"SortByPixels1", "画像サイズ順(&P)"},
};
} // namespace

void TForm1::CreateSortActions()
{
    m_sortGroup = new QActionGroup(this);
    for (int t = soName; t <= soPixels; ++t) {
        QAction* a = AddCheckAction(kSortItems[t][0], QString::fromUtf8(kSortItems[t][1]));
        a->setData(t);
        m_sortGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, t] { SortByName1Click(t); });
    }
    SortByExifItem = AddCheckAction("Exif2", QStringLiteral("Exif情報順"));
    SortByExifItem->setEnabled(false); // chosen from the information panel
    m_sortGroup->addAction(SortByExifItem);
}

// The sort menu checks the list's order (Exif情報順 for an information item's order).
void TForm1::CheckSortOrder()
{
    for (QAction* a : m_sortGroup->actions())
        a->setChecked(a->data().isValid() ? a->data().toInt() == m_sortOrder : m_sortOrder == soInfoItem);
}

void TForm1::SortByName1Click(int tag)
{
    const QString current = CurrentFilePath();
    SortFileList(*m_fileList, tag, m_sortKeys);
    m_sortOrder = tag;
    CheckSortOrder();
    KeepCurrentFile(current);
    if (m_passes->Running())
        Refresh1Click(); // the running pass's places changed: a new pass takes over
    RepaintFileArea();
}

void TForm1::TInfoFrame1SortByItemClick(int tag)
{
    // The file properties of the tree: -1 name, -2 kind, -3 date, -4 file size, -5 picture size.
    if (tag <= -1 && tag >= -5) {
        SortByName1Click(-tag - 1);
        return;
    }
    const QString current = CurrentFilePath();
    if (!SortByInfoItem(*m_fileList, tag, m_sortOrder, m_sortKeys))
        return;
    KeepCurrentFile(current);
    SortByExifItem->setChecked(true);
    if (m_passes->Running())
        Refresh1Click();
    RepaintFileArea();
}
