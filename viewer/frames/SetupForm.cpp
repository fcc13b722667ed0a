/*
 * Builds the viewer's option dialog with six tabs in the constructor, fills them from a
 * TViewerSettings with ShowSettings, and writes the controls back with StoreSettings. The tool
 * list is edited in Applications, a copy taken by ShowSettings. Adding, editing, deleting and
 * dropping files change it, set Changed and rebuild the tool tab through ElTabSheet5Show. The
 * folder picker, the tool dialog's run and the warning messages go through the replaceable
 * function members set in the constructor. ShowSettings should come before the dialog runs, since
 * it resets Applications and Changed.
 */
#include "viewer/frames/SetupForm.h"

#include "viewer/frames/AppInputDialog.h"
#include "viewer/frames/AskUser.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Tab index of "ツール": tabs are added in the order 基本設定 0, マウス 1, 詳細動作 2, 高速化 3, メディア監視 4, ツール 5,
// so reordering the tabs must update this.
constexpr int kToolPage = 5;

// The items of "詳細動作" and the settings they edit, in order.
struct TDetailItem {
    const char* Text;
    // A pointer to member lets ShowSettings and StoreSettings read and write every detail flag
    // through this one table.
    bool TViewerSettings::*Setting;
};
// Entry i drives the check box Detail1[i], so the order here fixes kNoAuto and kNoAutoSmall below.
const TDetailItem kDetails[9] = {
    {"Exif内の回転情報を利用しない", &TViewerSettings::setup_NoUseRolate},
    {"ヒストグラムの自動再計算を行う", &TViewerSettings::setup_autorecalc},
    {"ファイル選択時のフォルダ変更を警告", &TViewerSettings::setup_warnselect},
    {"XPスタイルメニューを利用", &TViewerSettings::DisableXPMenu},
    {"フォルダを選択で自動展開 (フォルダビュー)", &TViewerSettings::setup_AutoExpand},
    {"画像表示時に自動調整を行わない", &TViewerSettings::setup_noauto},
    {"画面より小さいサイズの場合は等倍表示", &TViewerSettings::setup_noautosmall},
    {"画像表示時の閉じるボタンで戻る", &TViewerSettings::setup_noexit},
    {"画像表示時の先頭・最終の問い合わせを行わない", &TViewerSettings::setup_moveconfirm},
};
// Positions in kDetails: 5 is "画像表示時に自動調整を行わない" and 6 is "画面より小さいサイズの場合は等倍表示", the pair that
// Detail1Click ties together.
constexpr int kNoAuto = 5;
constexpr int kNoAutoSmall = 6;

// An item's position in its list is the number stored in s.wheel for that combo box.
const char* const kWheelItems[] = {"なし", "画像ズーム", "画像切り替え(即時)", "画像切り替え(サムネイル)", "上下移動", "左右移動"};
const char* const kClickItems[] = {"なし(ズーム)", "サイズ自動調整", "サムネイル画面に戻る", "次の画像"};
const char* const kRightClickItems[] = {"コンテキストメニュー", "サイズ自動調整", "サムネイル画面に戻る", "前の画像"};

// N is deduced from the array, so each item list is converted whole, in order.
template <std::size_t N>
QStringList Texts(const char* const (&items)[N])
{
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

// Once added with addTab the page belongs to the tab widget; the return value is not used by the
// constructor.
QWidget* Page(QTabWidget* pages, const QString& caption, QLayout* layout)
{
    auto* page = new QWidget;
    page->setLayout(layout);
    pages->addTab(page, caption);
    return page;
}

} // namespace

TSetupForm::TSetupForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("オプション"));
    setAcceptDrops(true);
    PageControl = new QTabWidget(this);

    // "基本設定"
    auto* basic = new QVBoxLayout;
    useFolder = new QCheckBox(QStringLiteral("起動時に既定をフォルダを開く"));
    FolEdit = new QLineEdit;
    FolBtn = new QPushButton(QStringLiteral("参照"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(FolEdit, 1);
    folderRow->addWidget(FolBtn);
    basic->addWidget(useFolder);
    basic->addLayout(folderRow);
    basic->addStretch(1);
    Page(PageControl, QStringLiteral("基本設定"), basic);

    // "マウス": wheel2 and wheel3 offer wheel1's items, wheel5 those of wheel4.
    auto* mouse = new QFormLayout;
    const QStringList wheelItems = Texts(kWheelItems);
    const QStringList clickItems = Texts(kClickItems);
    // Order matches s.wheel and Wheels(): entry i is wheel(i+1). A null Items means the
    // right-click list, which only wheel6 uses.
    const struct {
        QComboBox** Combo;
        const char* Name;
        const char* Label;
        const QStringList* Items;
    } wheels[6] = {
        {&wheel1, "wheel1", "ホイールの機能", &wheelItems},
        {&wheel2, "wheel2", "[CTRL]  + ホイールの機能", &wheelItems},
        {&wheel3, "wheel3", "[SHIFT] + ホイールの機能", &wheelItems},
        {&wheel4, "wheel4", "左ダブルクリックの機能", &clickItems},
        {&wheel5, "wheel5", "[CTRL] + 左クリックの機能", &clickItems},
        {&wheel6, "wheel6", "[CTRL] + 右クリックの機能", nullptr},
    };
    const QStringList rightClickItems = Texts(kRightClickItems);
    for (const auto& w : wheels) {
        *w.Combo = new QComboBox;
        (*w.Combo)->setObjectName(QString::fromLatin1(w.Name));
        (*w.Combo)->addItems(w.Items ? *w.Items : rightClickItems);
        mouse->addRow(QString::fromUtf8(w.Label), *w.Combo);
    }
    Page(PageControl, QStringLiteral("マウス"), mouse);

    // "詳細動作"
    auto* detail = new QVBoxLayout;
    auto* detailGroup = new QGroupBox;
    detailGroup->setObjectName(QStringLiteral("Detail1"));
    auto* dl = new QVBoxLayout(detailGroup);
    // Clicked fires only on user clicks, not on setChecked, so ShowSettings calls Detail1Click
    // itself.
    for (int i = 0; i < 9; ++i) {
        Detail1[size_t(i)] = new QCheckBox(QString::fromUtf8(kDetails[i].Text), detailGroup);
        dl->addWidget(Detail1[size_t(i)]);
        connect(Detail1[size_t(i)], &QCheckBox::clicked, this, &TSetupForm::Detail1Click);
    }
    detail->addWidget(detailGroup);
    detail->addStretch(1);
    Page(PageControl, QStringLiteral("詳細動作"), detail);

    // "高速化"
    auto* speed = new QVBoxLayout;
    real = new QCheckBox(QStringLiteral("実画像を開く際のリアルタイムプレビューを無効にする"));
    useintel = new QCheckBox(QStringLiteral("Intel(R) JPEG Library を利用する"));
    prioriy = new QSlider(Qt::Horizontal);
    // Five steps, 0 low to 4 high; the position is stored in setup_prioriy as it is.
    prioriy->setRange(0, 4);
    prioriy->setPageStep(1);
    prioriy->setTickPosition(QSlider::TicksBelow);
    auto* priorityBox = new QGroupBox(QStringLiteral("サムネイル作成のCPU優先度"));
    auto* pl = new QHBoxLayout(priorityBox);
    pl->addWidget(new QLabel(QStringLiteral("低")));
    pl->addWidget(prioriy, 1);
    pl->addWidget(new QLabel(QStringLiteral("高")));
    speed->addWidget(real);
    speed->addWidget(useintel);
    speed->addWidget(priorityBox);
    speed->addStretch(1);
    Page(PageControl, QStringLiteral("高速化"), speed);

    // "メディア監視"
    auto* media = new QVBoxLayout;
    remove_check = new QCheckBox(QStringLiteral("リムーバブルメディアを監視"));
    remove_dcf = new QCheckBox(QStringLiteral("DCFメディア以外も監視"));
    remove_openfolder = new QRadioButton(QStringLiteral("対象フォルダを開く"));
    remove_opencopy = new QRadioButton(QStringLiteral("取り込み画面を表示"));
    // The group keeps the two radio buttons exclusive; it is parented to the dialog, which owns
    // it.
    auto* mediaAction = new QButtonGroup(this);
    mediaAction->addButton(remove_openfolder);
    mediaAction->addButton(remove_opencopy);
    remove_autostart = new QCheckBox(QStringLiteral("自動開始"));
    remove_autosec = new QSpinBox;
    // QSpinBox clamps a stored value outside 5 to 30 into that range when it is shown.
    remove_autosec->setRange(5, 30);
    auto* autoRow = new QHBoxLayout;
    autoRow->addWidget(remove_autostart);
    autoRow->addWidget(remove_autosec);
    autoRow->addWidget(new QLabel(QStringLiteral("秒後に処理開始")));
    autoRow->addStretch(1);
    media->addWidget(remove_check);
    media->addWidget(remove_dcf);
    media->addWidget(remove_openfolder);
    media->addWidget(remove_opencopy);
    media->addLayout(autoRow);
    media->addStretch(1);
    Page(PageControl, QStringLiteral("メディア監視"), media);

    // "ツール"
    auto* tools = new QVBoxLayout;
    lst = new QTreeWidget;
    lst->setHeaderHidden(true);
    lst->setRootIsDecorated(false);
    lst->setColumnCount(1);
    add = new QPushButton(QStringLiteral("追加"));
    del = new QPushButton(QStringLiteral("削除"));
    edit = new QPushButton(QStringLiteral("編集"));
    auto* toolButtons = new QVBoxLayout;
    toolButtons->addWidget(add);
    toolButtons->addWidget(del);
    toolButtons->addWidget(edit);
    toolButtons->addStretch(1);
    auto* toolRow = new QHBoxLayout;
    toolRow->addWidget(lst, 1);
    toolRow->addLayout(toolButtons);
    photoshop = new QCheckBox(QStringLiteral("Photoshop自動連携を有効にする"));
    tools->addLayout(toolRow, 1);
    tools->addWidget(photoshop);
    Page(PageControl, QStringLiteral("ツール"), tools);

    bok = new QPushButton(QStringLiteral("&OK"));
    bcancel = new QPushButton(QStringLiteral("キャンセル(&C)"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bok);
    buttons->addWidget(bcancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);
    // Enter belongs to the dialog wherever the focus is: no button takes it for itself.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    // With the tab fixed here, the constructor's later connect does not fire for page 0.
    PageControl->setCurrentIndex(0);
    // The width is fixed at 460; the height is whatever the layout asks for.
    resize(460, sizeHint().height());

    AskFolder = [this](const QString& caption, const QString& title, const QString& start) {
        return AskMoveFilesFolder(this, caption, title, start, false);
    };
    // True only when the dialog ends through accept.
    RunAppInput = [](TAppInputDialog& d) { return d.exec() == QDialog::Accepted; };
    ShowMessage = [this](const QString& text) {
        AskUser(this, windowTitle(), text, QMessageBox::Ok, QMessageBox::Warning);
    };

    connect(FolBtn, &QPushButton::clicked, this, &TSetupForm::FileEditButtonClick);
    connect(add, &QPushButton::clicked, this, &TSetupForm::addClick);
    connect(del, &QPushButton::clicked, this, &TSetupForm::delClick);
    connect(edit, &QPushButton::clicked, this, &TSetupForm::editClick);
    connect(lst, &QTreeWidget::itemDoubleClicked, this, &TSetupForm::editClick);
    // Showing the tool tab rebuilds its list from Applications.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == kToolPage)
            ElTabSheet5Show();
    });
    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSetupForm::ShowSettings(const TViewerSettings& s, bool realtimePreviewOff)
{
    // Each call starts from the given tool list and an unchanged flag, discarding earlier unsaved
    // edits.
    Applications = s.Applications;
    Changed = false;
    useFolder->setChecked(s.setup_useFolder);
    FolEdit->setText(s.setup_Folder);
    const auto wheels = Wheels();
    for (size_t i = 0; i < wheels.size(); ++i)
        wheels[i]->setCurrentIndex(s.wheel[i] >= 0 && s.wheel[i] < wheels[i]->count() ? s.wheel[i] : -1);
    for (int i = 0; i < 9; ++i)
        Detail1[size_t(i)]->setChecked(s.*kDetails[i].Setting);
    // Applies the enabling rule to the restored states, since setChecked does not emit clicked.
    Detail1Click();
    // This option has no field in S, and StoreSettings does not write it.
    real->setChecked(realtimePreviewOff);
    useintel->setChecked(s.setup_useIntel);
    prioriy->setValue(s.setup_prioriy);
    remove_check->setChecked(s.setup_RemovableDisk);
    remove_dcf->setChecked(s.setup_remove_dcf);
    // Of the two media actions one is always chosen: opening the folder unless the other is on.
    remove_openfolder->setChecked(!s.setup_remove_opencopy);
    remove_opencopy->setChecked(s.setup_remove_opencopy);
    remove_autostart->setChecked(s.setup_remove_autostart);
    remove_autosec->setValue(s.setup_remove_autosec);
    photoshop->setChecked(s.setup_photoshop);
    PageControl->setCurrentIndex(0);
    // The tool tab is rebuilt here because the tab index may already be 0 and then no
    // currentChanged is emitted.
    ElTabSheet5Show();
}

void TSetupForm::StoreSettings(TViewerSettings& s) const
{
    s.setup_useFolder = useFolder->isChecked();
    s.setup_Folder = FolEdit->text();
    const auto wheels = Wheels();
    for (size_t i = 0; i < wheels.size(); ++i)
        if (wheels[i]->currentIndex() >= 0)
            s.wheel[i] = wheels[i]->currentIndex();
    for (int i = 0; i < 9; ++i)
        s.*kDetails[i].Setting = Detail1[size_t(i)]->isChecked();
    s.setup_useIntel = useintel->isChecked();
    s.setup_prioriy = prioriy->value();
    s.setup_RemovableDisk = remove_check->isChecked();
    s.setup_remove_dcf = remove_dcf->isChecked();
    // Both radio fields are written, so the stored pair always matches the exclusive buttons.
    s.setup_remove_openfolder = remove_openfolder->isChecked();
    s.setup_remove_opencopy = remove_opencopy->isChecked();
    s.setup_remove_autostart = remove_autostart->isChecked();
    s.setup_remove_autosec = remove_autosec->value();
    s.setup_photoshop = photoshop->isChecked();
}

// Enter confirms and Esc cancels even while a line edit or list has focus; other keys go to
// QDialog.
void TSetupForm::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: accept(); break;
    case Qt::Key_Escape: reject(); break;
    default: QDialog::keyPressEvent(e); break;
    }
}

// For example, checking box 5 disables box 6 but keeps its check mark, and unchecking 5 enables it
// again.
void TSetupForm::Detail1Click() { Detail1[kNoAutoSmall]->setEnabled(!Detail1[kNoAuto]->isChecked()); }

void TSetupForm::FileEditButtonClick()
{
    const TFolderChoice choice = AskFolder(QStringLiteral("既定のフォルダ"), QStringLiteral("起動時に開くフォルダを指定してください"),
                                           FolEdit->text());
    // An empty path means the picker was cancelled; the field keeps its text.
    if (!choice.Path.isEmpty())
        FolEdit->setText(choice.Path);
}

void TSetupForm::ElTabSheet5Show()
{
    // The list is rebuilt from scratch, so row i is Applications.Items[i], which delClick and
    // editClick rely on.
    lst->clear();
    for (const TApplicationData& tool : Applications.Items) {
        auto* item = new QTreeWidgetItem(lst, {tool.Name});
        item->setIcon(0, ToolIcon(tool.Path));
    }
}

bool TSetupForm::RoomForTool()
{
    if (!Applications.Full())
        return true;
    // Warns through ShowMessage instead of adding.
    ShowMessage(QStringLiteral("ツールは %1 個まで登録できます。").arg(MaxApplications));
    return false;
}

void TSetupForm::PrepareToolDialog(TAppInputDialog& d) const
{
    // Without AskProgram the tool dialog keeps its own program chooser.
    if (AskProgram)
        d.AskProgram = AskProgram;
}

void TSetupForm::AppendTool(const TAppInputDialog& d)
{
    // New tools get kNewToolCommand as their third value; the list is redrawn so the new row
    // appears.
    Applications.Add({d.Edit1->text(), d.edit2->text(), kNewToolCommand});
    Changed = true;
    ElTabSheet5Show();
}

void TSetupForm::addClick()
{
    if (!RoomForTool())
        return;
    TAppInputDialog d(this);
    PrepareToolDialog(d);
    // The program is chosen first; the dialog runs only if one was picked, and the tool is added
    // only after its OK.
    d.ElGraphicButton3Click();
    if (d.Browsed() && RunAppInput(d))
        AppendTool(d);
}

void TSetupForm::DropFiles(const QStringList& paths)
{
    // Switching to the tool tab happens even when nothing can be added.
    PageControl->setCurrentIndex(kToolPage);
    if (paths.isEmpty() || !RoomForTool())
        return;
    TAppInputDialog d(this);
    PrepareToolDialog(d);
    // Only the first dropped path is used; the others are ignored.
    d.edit2->setText(paths.first());
    d.ReadToolFileInfo(paths.first());
    if (RunAppInput(d))
        AppendTool(d);
}

void TSetupForm::delClick()
{
    // With no selection the index is -1; when Delete returns false nothing is marked changed or
    // redrawn.
    if (!Applications.Delete(lst->indexOfTopLevelItem(lst->currentItem())))
        return;
    Changed = true;
    ElTabSheet5Show();
}

void TSetupForm::editClick() { ShowDetail(lst->indexOfTopLevelItem(lst->currentItem())); }

void TSetupForm::ShowDetail(int index)
{
    // Also rejects the -1 that editClick passes when no row is selected.
    if (index < 0 || index >= Applications.Count())
        return;
    // A reference into the list, changed only after the tool dialog's OK.
    TApplicationData& tool = Applications.Items[size_t(index)];
    TAppInputDialog d(this);
    PrepareToolDialog(d);
    d.Edit1->setText(tool.Name);
    d.edit2->setText(tool.Path);
    if (!RunAppInput(d))
        return;
    tool.Name = d.Edit1->text();
    tool.Path = d.edit2->text();
    Changed = true;
    ElTabSheet5Show();
}

void TSetupForm::dragEnterEvent(QDragEnterEvent* e)
{
    // The drag is accepted as soon as one URL is a local file; other URLs are ignored.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) {
            e->acceptProposedAction();
            return;
        }
}

void TSetupForm::dropEvent(QDropEvent* e)
{
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    // Accepted only when at least one local path was found.
    e->acceptProposedAction();
    DropFiles(paths);
}
