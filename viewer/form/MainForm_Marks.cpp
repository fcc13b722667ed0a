// Marks: marking the current entry, all or none, inverting them, marking the entries that share an
// information item's value, and drawing every marked cell as current.
#include "viewer/form/MainForm.h"

#include "viewer/core/Marks.h"

#include <QAction>
#include <QMenu>

void TForm1::CreateMarkActions()
{
    m_selMenu = AddMenu("SelMenu", QStringLiteral("選択"));
    CheckMark = AddAction("CheckMark", QStringLiteral("選択(&T)"));
    connect(CheckMark, &QAction::triggered, this, &TForm1::CheckMarkClick);
    SelectAll = AddAction("SelectAll", QStringLiteral("すべて選択(&A)"));
    connect(SelectAll, &QAction::triggered, this, [this] { SelectAllClick(true); });
    DeSelectAll = AddAction("DeSelectAll", QStringLiteral("すべて解除(&U)"));
    connect(DeSelectAll, &QAction::triggered, this, [this] { SelectAllClick(false); });
    DeSelectRev = AddAction("DeSelectRev", QStringLiteral("選択の反転(&R)"));
    connect(DeSelectRev, &QAction::triggered, this, &TForm1::DeSelectRevClick);
    // A second selection menu, for the Edit menu; the layout fills it with copies of SelMenu's
    // items at first showing.
    m_editSelMenu = AddMenu("SelMenu1", QStringLiteral("選択"));
    MarkButton = AddCheckAction("ToolButton21", QStringLiteral("選択"));
    connect(MarkButton, &QAction::triggered, this, &TForm1::CheckMarkClick);
}

void TForm1::CheckMarkClick()
{
    const int index = GetCurrentIndex();
    // ToggleMark gives the entry's new mark; a negative value means nothing was toggled, so
    // neither the cell nor the button changes.
    const int mark = ToggleMark(*m_fileList, index);
    if (mark < 0)
        return;
    RepaintItem(index);
    // The tool button's check follows the current entry's mark: checked only when it is 1.
    MarkButton->setChecked(mark == 1);
}

void TForm1::SelectAllClick(bool mark)
{
    SetAllMarks(*m_fileList, mark);
    RepaintFileArea();
}

void TForm1::DeSelectRevClick()
{
    InvertMarks(*m_fileList);
    RepaintFileArea();
}

void TForm1::TInfoFrame1SelItemClick(int tag, const QString& text)
{
    TSameValue v;
    v.Tag = tag;
    v.Text = text;
    // The panel shows the current entry: its picture size and kind are the panel's.
    if (TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex())) {
        v.Width = e->Width;
        v.Height = e->Height;
        v.Kind = e->Kind;
    }
    MarkSameValue(*m_fileList, v);
    RepaintFileArea();
}

void TForm1::SetMarkDrawMode(bool on)
{
    m_markDrawMode = on;
    // The grid is redrawn whole only while it is shown; the marked cells are then repainted one by
    // one.
    if (GridShown())
        m_grid->viewport()->update();
    std::vector<int> marked;
    {
        // Marked indices are gathered under the list lock and repainted after it is released, so
        // RepaintItem never runs while the lock is held.
        std::lock_guard guard(m_fileList->Lock);
        for (int i = 0; i < m_fileList->Count(); ++i)
            if (m_fileList->Items[static_cast<size_t>(i)]->Marked == 1)
                marked.push_back(i);
    }
    for (int i : marked)
        RepaintItem(i);
}
