/*
 * Shows a file's information as a two-column tree over a tab bar of pages (basic, profile, IPTC)
 * and carries the context menu for copying, saving, sorting, comparing and view modes. The rows
 * come from BasicInfoRows, ProfileInfoRows or IptcInfoRows into m_rows. Populate turns them into
 * tree items whose column-0 UserRole holds the row's index, and RowOf goes back from an item to
 * its row, so the tree and m_rows are always cleared and rebuilt together. Check boxes, view
 * modes, comparison and group expansion feed m_settings, which LoadInfoSettings and
 * SaveInfoSettings move to and from TRegistry.
 */
#include "viewer/frames/InfoFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A cell shows at most this many characters and lines of a text; a longer one keeps its first ones
// and "...", as the record itself cuts a value longer than it keeps. Laying out a value of tens of
// thousands of characters takes the GUI thread seconds, and no one reads that much in a cell: the
// row's copy and the saved rows hold the whole value.
constexpr qsizetype kShownChars = 1024;
constexpr int kShownLines = 32;

// A cell's text: lines ended by line feeds only, cut to the bounds above.
QString cellText(const QString& value)
{
    // A carriage return and line feed become one character, so twice the bound is all that can show.
    QString text = value.left(2 * kShownChars + 2);
    // Already true when the value had more than 2050 characters.
    bool cut = text.size() < value.size();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // At most 1024 characters show. A text of 3000 characters with no line feed ends at 1024.
    qsizetype end = std::min(text.size(), kShownChars);
    qsizetype line = -1;
    // Walks the line feeds that fall before `end`. When the 32nd one does, `end` moves onto it, so
    // 32 lines show. Forty lines of ten characters each are cut at index 351, the 32nd line feed.
    for (int lines = 0; lines < kShownLines; ++lines) {
        line = text.indexOf(QLatin1Char('\n'), line + 1);
        if (line < 0 || line >= end)
            break;
        if (lines == kShownLines - 1)
            end = line;
    }
    // The "..." is added only for a real cut, by length or by line count, here or above.
    if (end < text.size()) {
        text.truncate(end);
        // A cut between the halves of a surrogate pair would leave half a character.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        cut = true;
    }
    return cut ? text + QStringLiteral("...") : text;
}

// A colour value with red in the low byte.
QColor fromColourValue(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The tree paints again when this goes, also after a failed build.
class TFrozenPainting {
public:
    // Painting stays off from construction until destruction, so a rebuild shows once and not row
    // by row.
    explicit TFrozenPainting(QWidget* w) : m_widget(w) { m_widget->setUpdatesEnabled(false); }
    ~TFrozenPainting() { m_widget->setUpdatesEnabled(true); }
    TFrozenPainting(const TFrozenPainting&) = delete;
    TFrozenPainting& operator=(const TFrozenPainting&) = delete;

private:
    QWidget* m_widget;
};

// ViewModeClick and LoadInfoSettings index this table by the mode value, so its entries must stay
// in the order of those values.
const struct {
    const char* Name;
    const char* Caption;
    int Mode;
} kViewModes[] = {
    {"showall", "すべて表示(&1)", vmShowAll},
    {"autohide", "自動省略表示(&2)", vmAutoHide},
    {"manual", "マニュアル選択表示(&3)", vmManual},
    {"selmode", "選択モード(&4)", vmSelect},
};

} // namespace

TInfoFrame::TInfoFrame(QWidget* parent) : QWidget(parent)
{
    BuildControls();
    BuildMenus();
}

void TInfoFrame::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("ElTree"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({QStringLiteral("項目"), QStringLiteral("値")});
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setUniformRowHeights(false); // comments and matrices take several lines
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->header()->resizeSection(0, 130);
    m_tree->header()->setStretchLastSection(true);
    // itemChanged also fires for text changes; only column 0, which holds the check box, is passed
    // on. Populate's signal blocker keeps building the tree from reaching here.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0)
            ElTreeItemChecked(item);
    });
    // The commands' states follow the selection, so that their shortcuts act as the menu shows them.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &TInfoFrame::PopupMenu1Popup);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &TInfoFrame::PopupMenu1Popup);
    // The command states are refreshed before the menu opens at the point mapped from the viewport
    // to the screen.
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1Popup();
        m_popup->popup(m_tree->viewport()->mapToGlobal(at));
    });
    m_tab = new QTabBar(this);
    m_tab->setObjectName(QStringLiteral("tab"));
    m_tab->setShape(QTabBar::RoundedSouth);
    m_tab->setExpanding(false);
    m_tab->hide();
    connect(m_tab, &QTabBar::currentChanged, this, &TInfoFrame::tabChange);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_tab);
    // Filtering the viewport's resizes refits the item column to each new width.
    m_tree->viewport()->installEventFilter(this);
}

bool TInfoFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree->viewport() && event->type() == QEvent::Resize)
        FitItemColumn();
    return QWidget::eventFilter(watched, event);
}

// The item column is as wide as its longest name, never under 130 pixels and never more than half the
// tree, so that a wide panel shows whole names and the values keep their room.
void TInfoFrame::FitItemColumn()
{
    // With a 400-pixel viewport, half is 200, so a 250-pixel name column gets 200 and a 90-pixel
    // one gets 130. Below 260 pixels, the floor of 130 wins over half.
    const int half = m_tree->viewport()->width() / 2;
    m_tree->resizeColumnToContents(0);
    const int wanted = m_tree->header()->sectionSize(0);
    m_tree->header()->resizeSection(0, std::max(130, std::min(wanted, half)));
}

void TInfoFrame::BuildMenus()
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu1"));
    // Creates each command under its object name for MenuAction. Only an action with a shortcut is
    // also added to the panel itself.
    auto add = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key = {}) {
        auto* a = new QAction(caption, menu);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a); // the shortcut works while the panel has the focus
        }
        menu->addAction(a);
        return a;
    };
    Copy1 = add(m_popup, "Copy1", QStringLiteral("コピー(&C)"), QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(Copy1, &QAction::triggered, this, &TInfoFrame::Copy1Click);
    connect(add(m_popup, "SelectAll1", QStringLiteral("すべて選択(&A)"), QKeySequence(Qt::CTRL | Qt::Key_A)),
            &QAction::triggered, this, &TInfoFrame::SelectAll1Click);
    QMenu* n2 = m_popup->addMenu(QStringLiteral("ファイルに保存(&O)"));
    n2->setObjectName(QStringLiteral("N2"));
    n2->menuAction()->setObjectName(QStringLiteral("N2"));
    connect(add(n2, "CSV1", QStringLiteral("CSV形式"), QKeySequence(Qt::CTRL | Qt::Key_S)), &QAction::triggered, this,
            [this] { TextClick(true); });
    connect(add(n2, "Text", QStringLiteral("整形テキスト形式")), &QAction::triggered, this, [this] { TextClick(false); });
    m_popup->addSeparator();
    SortByItem = add(m_popup, "SortByItem", QStringLiteral("この項目でソート(&S)"));
    m_popup->setDefaultAction(SortByItem);
    SelItem = add(m_popup, "SelItem", QStringLiteral("同じ情報の画像を選択(&I)"));
    m_popup->addSeparator();
    m_hikaku = m_popup->addMenu(QStringLiteral("Exif 比較機能"));
    m_hikaku->setObjectName(QStringLiteral("hikaku"));
    m_hikaku->menuAction()->setObjectName(QStringLiteral("hikaku"));
    m_hikaku->menuAction()->setCheckable(true); // its check mark is the compare mode
    connect(add(m_hikaku, "N5", QStringLiteral("この画像を基準に設定(&S)")), &QAction::triggered, this,
            &TInfoFrame::N5Click);
    hikaku_info = add(m_hikaku, "hikaku_info", QStringLiteral("比較情報を表示"));
    hikaku_info->setCheckable(true);
    connect(hikaku_info, &QAction::triggered, this, &TInfoFrame::hikaku_infoClick);
    connect(add(m_hikaku, "N6", QStringLiteral("解除(&D)")), &QAction::triggered, this, &TInfoFrame::N6Click);
    m_popup->addSeparator();
    m_viewModes = new QActionGroup(this);
    m_viewModes->setExclusive(true);
    // The group is exclusive, and only "showall" starts checked.
    for (const auto& m : kViewModes) {
        QAction* a = add(m_popup, m.Name, QString::fromUtf8(m.Caption));
        a->setCheckable(true);
        a->setChecked(m.Mode == vmShowAll);
        m_viewModes->addAction(a);
        connect(a, &QAction::triggered, this, [this, mode = m.Mode] { ViewModeClick(mode); });
    }
}

QAction* TInfoFrame::MenuAction(const QString& name) const
{
    // Looks the action up by object name; the result is null when no action has that name.
    return m_popup->findChild<QAction*>(name);
}

bool TInfoFrame::CompareMode() const { return m_hikaku->menuAction()->isChecked(); }

const TInfoRow* TInfoFrame::RowOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    bool ok = false;
    // An item without an index, or with one outside m_rows, gives null, so a leftover item never
    // reaches a stale row.
    const int i = item->data(0, Qt::UserRole).toInt(&ok);
    return ok && i >= 0 && i < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<size_t>(i)] : nullptr;
}

// ---- showing a file -------------------------------------------------------------------------------

void TInfoFrame::ShowFileInfo(const TImageCache& entry)
{
    try {
        m_entry = entry;
        // The page to reopen is kept by the tab's data, not its position, which differs from file
        // to file. With no tab, the basic page is used.
        const int remembered = m_tab->currentIndex() >= 0 ? m_tab->tabData(m_tab->currentIndex()).toInt() : ipBasic;
        // Blocked so that removing and adding tabs runs no tabChange; the one page shown is built
        // below.
        const QSignalBlocker detached(m_tab);
        while (m_tab->count() > 0)
            m_tab->removeTab(0);
        m_tab->setTabData(m_tab->addTab(QStringLiteral("基本情報")), ipBasic);
        bool built = false;
        // A zero offset means the file has no profile or no IPTC block, and that tab is left out.
        const bool profile = m_entry.IccOffset != 0, block = m_entry.Block.Offset != 0;
        if (profile) {
            const int i = m_tab->addTab(QStringLiteral("プロファイル"));
            m_tab->setTabData(i, ipProfile);
            // The profile or IPTC page is rebuilt only when it was showing and this file has it.
            // For example, after an IPTC page, a file without a block falls through to the basic
            // page at tab 0.
            if (remembered == ipProfile) {
                RenewICC();
                m_tab->setCurrentIndex(i);
                built = true;
            }
        }
        if (block) {
            const int i = m_tab->addTab(QStringLiteral("IPTC情報"));
            m_tab->setTabData(i, ipIptc);
            if (remembered == ipIptc) {
                RenewIPTC();
                m_tab->setCurrentIndex(i);
                built = true;
            }
        }
        if (!built) {
            Renew();
            m_tab->setCurrentIndex(0);
        }
        // The tab bar shows only when there is more than the basic page.
        m_tab->setVisible(profile || block);
    } catch (...) {
        // Nothing of the previous file may stay on show.
        ClearInfo(true);
    }
}

void TInfoFrame::ClearInfo(bool hideTabs)
{
    // The expansion of each top-level group row, igFile to igGps, is saved into GroupFlags at
    // Group - 1. This must run before m_rows is cleared, since RowOf reads it.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_tree->topLevelItem(i);
        const TInfoRow* row = RowOf(item);
        if (row && row->Group >= igFile && row->Group <= igGps)
            m_settings.GroupFlags[static_cast<size_t>(row->Group - 1)] = item->isExpanded();
    }
    {
        // Blocked so that clearing sends no item or selection signal to handlers that would look
        // up rows about to go.
        const QSignalBlocker block(m_tree);
        m_tree->clear();
    }
    m_rows.clear();
    // -1 means no page is built; each Renew… call sets it after a successful build.
    m_page = -1;
    if (hideTabs)
        m_tab->hide();
}

void TInfoFrame::tabChange(int index)
{
    // The switch works on the tab's page data, so it is right whichever tabs the file has.
    switch (m_tab->tabData(index).toInt()) {
    case ipBasic: Renew(); break;
    case ipProfile: RenewICC(); break;
    case ipIptc: RenewIPTC(); break;
    default: break;
    }
}

void TInfoFrame::EnableViewModes(bool on)
{
    for (QAction* a : m_viewModes->actions())
        a->setEnabled(on);
    m_hikaku->menuAction()->setEnabled(on);
}

void TInfoFrame::Renew()
{
    // View modes and comparison apply only to the basic page, so they are enabled here and
    // disabled by ShowRows.
    EnableViewModes(true);
    // Painting comes back when this goes, even when the build throws up to ShowFileInfo's catch.
    const TFrozenPainting frozen(m_tree);
    ClearInfo(false);
    // The reference is passed only in compare mode; otherwise the rows are built without
    // comparison.
    m_rows = BasicInfoRows(m_entry, m_settings, CompareMode() ? &m_reference : nullptr);
    Populate();
    m_page = ipBasic;
}

void TInfoFrame::ShowRows(std::vector<TInfoRow> (*build)(const TImageCache&), int page)
{
    EnableViewModes(false);
    const TFrozenPainting frozen(m_tree);
    ClearInfo(false);
    m_rows = build(m_entry);
    Populate();
    m_page = page;
}

void TInfoFrame::RenewICC() { ShowRows(&ProfileInfoRows, ipProfile); }

void TInfoFrame::RenewIPTC() { ShowRows(&IptcInfoRows, ipIptc); }

void TInfoFrame::Populate()
{
    const QSignalBlocker block(m_tree);
    // Items are indexed like the rows. A row's Parent must name an earlier row; a later one is
    // still null here, so the row would land at top level.
    std::vector<QTreeWidgetItem*> items(m_rows.size(), nullptr);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const TInfoRow& r = m_rows[i];
        QTreeWidgetItem* parent = r.Parent >= 0 ? items[static_cast<size_t>(r.Parent)] : nullptr;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, cellText(r.Text));
        item->setText(1, cellText(r.Value));
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        if (r.Colour != InfoNoColour) {
            item->setBackground(0, fromColourValue(r.Colour));
            item->setBackground(1, fromColourValue(r.Colour));
        }
        // Rows that are not checkable lose the user-check flag, so they show no box.
        if (r.Checkable)
            item->setCheckState(0, r.Checked ? Qt::Checked : Qt::Unchecked);
        else
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        items[i] = item;
    }
    // Expansion is set in a second pass, once every item and child exists.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Expanded)
            items[i]->setExpanded(true);
    FitItemColumn();
}

// ---- check boxes, commands ------------------------------------------------------------------------

void TInfoFrame::ElTreeItemChecked(QTreeWidgetItem* item)
{
    const TInfoRow* row = RowOf(item);
    if (!row || !row->Checkable)
        return;
    const bool checked = item->checkState(0) == Qt::Checked;
    // RowOf gives a const pointer, so the row is written back through its index in m_rows.
    m_rows[static_cast<size_t>(row - m_rows.data())].Checked = checked;
    SetInfoItemChecked(m_settings, row->Data, row->Key, checked);
}

void TInfoFrame::PopupMenu1Popup()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    const TInfoRow* focused = RowOf(m_tree->currentItem());
    // A key of 0 means no row has the focus.
    const int key = focused ? focused->Key : 0;
    const bool one = selected.size() == 1 && focused;
    // Both commands need exactly one selected item with a row behind the focus. Selecting images
    // also refuses the keys -1, -3 and -4.
    SortByItem->setEnabled(one && key != 0);
    SelItem->setEnabled(one && key != 0 && key != -1 && key != -3 && key != -4);
    Copy1->setEnabled(!selected.isEmpty());
}

bool TInfoFrame::HasSelectedItem() const
{
    // Both the focused item having a row and its being selected are needed; the focus alone is not
    // enough.
    return RowOf(m_tree->currentItem()) != nullptr && m_tree->currentItem()->isSelected();
}

int TInfoFrame::SelectedTag() const
{
    const TInfoRow* r = HasSelectedItem() ? RowOf(m_tree->currentItem()) : nullptr;
    return r ? r->Key : 0;
}

QString TInfoFrame::SelectedText() const
{
    const TInfoRow* r = HasSelectedItem() ? RowOf(m_tree->currentItem()) : nullptr;
    return r ? r->Value : QString();
}

void TInfoFrame::Copy1Click()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    std::vector<const TInfoRow*> rows;
    // With one item selected, the focused row is copied. With several, all selected rows are
    // copied in tree order.
    if (selected.size() == 1) {
        if (const TInfoRow* r = RowOf(m_tree->currentItem()))
            rows.push_back(r);
    } else {
        for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::Selected); *it; ++it)
            if (const TInfoRow* r = RowOf(*it))
                rows.push_back(r);
    }
    if (!rows.empty())
        QGuiApplication::clipboard()->setText(InfoCopyText(rows));
}

void TInfoFrame::SelectAll1Click()
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        (*it)->setSelected(true);
}

QString TInfoFrame::ProposedFileName(bool csv) const
{
    const QString& path = m_entry.Path;
    // "/a/pic.jpg" gives "/a/pic.csv". In "/a/b.c/file" the dot comes before the last slash, so
    // the whole path is kept, giving "/a/b.c/file.csv".
    const int slash = static_cast<int>(path.lastIndexOf(QLatin1Char('/')));
    const int dot = static_cast<int>(path.lastIndexOf(QLatin1Char('.')));
    const QString base = dot > slash ? path.left(dot) : path;
    return base + (csv ? QStringLiteral(".csv") : QStringLiteral(".txt"));
}

void TInfoFrame::TextClick(bool csv)
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave); // asks before replacing a file
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("CSVファイル(*.csv)"), QStringLiteral("テキストファイル(*.txt)"),
                           QStringLiteral("すべてのファイル(*.*)")});
    dialog.setDefaultSuffix(csv ? QStringLiteral("csv") : QStringLiteral("txt"));
    dialog.selectFile(ProposedFileName(csv));
    // A cancelled dialog, or one with no file chosen, writes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    if (!SaveRows(fileName, csv))
        QMessageBox::warning(this, QStringLiteral("Orvi"), fileName + QStringLiteral(" に書き込めません。"));
}

bool TInfoFrame::SaveRows(const QString& fileName, bool csv) const
{
    // QSaveFile writes to a temporary file, and only commit() puts it in place under the name.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Every row is saved with its full value, not the cut cell text.
    const QByteArray bytes = csv ? InfoCsv(m_rows) : InfoText(m_rows);
    if (out.write(bytes) != bytes.size())
        return false; // the temporary file goes; a file of that name stays as it was
    return out.commit();
}

void TInfoFrame::N5Click()
{
    // A file without Exif sets no reference and leaves the mode as it was, but the page is still
    // rebuilt.
    if (m_entry.Exif) {
        m_reference = TInfoReference{m_entry.Exif, m_entry.Path};
        m_hikaku->menuAction()->setChecked(true);
    }
    Renew();
}

void TInfoFrame::N6Click()
{
    m_hikaku->menuAction()->setChecked(false);
    Renew();
}

void TInfoFrame::hikaku_infoClick()
{
    // The setting is always stored. The rows change only in compare mode, so only then is the page
    // rebuilt.
    m_settings.HikakuInfo = hikaku_info->isChecked();
    if (CompareMode())
        Renew();
}

void TInfoFrame::ViewModeClick(int mode)
{
    // The range check comes before kViewModes is indexed by the mode.
    if (mode < vmShowAll || mode > vmSelect)
        return;
    m_settings.ViewMode = mode;
    for (QAction* a : m_viewModes->actions())
        a->setChecked(a->objectName() == QLatin1String(kViewModes[mode].Name));
    Renew();
}

// ---- settings -----------------------------------------------------------------------------------

void TInfoFrame::LoadInfoSettings()
{
    TRegistry reg;
    ReadInfoSettings(reg, m_settings);
    // The menu checks are matched to the view mode just read.
    for (QAction* a : m_viewModes->actions())
        a->setChecked(a->objectName() == QLatin1String(kViewModes[m_settings.ViewMode].Name));
    hikaku_info->setChecked(m_settings.HikakuInfo);
}

void TInfoFrame::SaveInfoSettings()
{
    TRegistry reg;
    WriteInfoSettings(reg, m_settings);
    // The Hidden lists are emptied once they are written.
    for (std::vector<int>& list : m_settings.Hidden)
        list.clear();
}
