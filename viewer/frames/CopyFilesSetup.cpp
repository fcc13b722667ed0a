/*
 * Presents the import settings in a four-tab dialog and stores them back. The constructor builds
 * the widgets, loads the stored settings into a TCopySettings, hands them to ShowSettings and only
 * then connects the handlers. Settings() reads the widgets back into a TCopySettings, and
 * WriteSettings stores it; this happens on OK, and on any close while Cancel is disabled. The
 * handlers keep the enabled states and the two read-only previews in step with the choices.
 * FolderuseClick is the shared refresh, reaching FolderComboChange, folderlistClick and
 * Button1Click. m_manualext keeps the user's own extension list while another file choice shows
 * fixed text.
 */
#include "viewer/frames/CopyFilesSetup.h"

#include "platform/RegKey.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// One entry per level code, so a code indexes the table directly; entry 0 is padding. Every lookup
// by a stored code passes through IsLevel first.
struct TLevelText {
    const char* Name;   // in the combo and the list
    const char* Sample; // in the folder preview
};
// By level code, 1 to 9.
const TLevelText kLevelTexts[] = {
    {"", ""},
    {"メーカー", "VENDOR/"},
    {"機種", "MODEL/"},
    {"ファイル種別", "JPEG/"},
    {"撮影年月", "200401/"},
    {"撮影日", "01/"},
    {"撮影年月日", "20040101/"},
    {"撮影期間", "20040101-05/"},
    {"取り込み日時", "20040102_1715/"},
    {"取り込み日", "20040102/"},
};

// Guards each index into kLevelTexts taken from stored or list data, so a code outside the range
// is skipped rather than read past the table.
bool IsLevel(int code) { return code >= flMaker && code <= flJobDate; }

// A group box of radio buttons with ids 0, 1, ... in a row or a column.
QButtonGroup* RadioGroup(QWidget* parent, QLayout* into, const QString& caption, const QStringList& items,
                         bool row)
{
    // The group is parented to the box, so the box owns it. No button starts checked, and
    // checkedId() stays -1 until ShowSettings checks one.
    auto* box = new QGroupBox(caption, parent);
    // The cast gives both branches of the conditional one pointer type; without it the two layout
    // types do not combine.
    QBoxLayout* layout = row ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box);
        group->addButton(b, i);
        layout->addWidget(b);
    }
    // Only a row gets a trailing stretch, which keeps its buttons packed to the left.
    if (row)
        layout->addStretch(1);
    into->addWidget(box);
    return group;
}

// A read-only field shows the dialog's face colour, an editable one the window colour.
void SetFieldEditable(QLineEdit* edit, bool editable)
{
    edit->setReadOnly(!editable);
    QPalette p = edit->palette();
    // Base is the edit field's background. An editable field takes the application's base colour
    // for this widget, and a read-only one takes its own window colour.
    p.setBrush(QPalette::Base, editable ? QApplication::palette(edit).base() : p.window());
    edit->setPalette(p);
}

} // namespace

TCopyFilesSetup::TCopyFilesSetup(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ファイル取り込みの設定"));
    PageControl = new QTabWidget(this);

    // "基本設定"
    auto* basic = new QWidget;
    auto* bl = new QVBoxLayout(basic);
    auto* folderBox = new QGroupBox(QStringLiteral("標準取り込み先フォルダ"), basic);
    auto* fl = new QHBoxLayout(folderBox);
    Folder = new QLineEdit(folderBox);
    FolderButton = new QPushButton(QStringLiteral("参照"), folderBox);
    fl->addWidget(Folder, 1);
    fl->addWidget(FolderButton);
    bl->addWidget(folderBox);
    CopySel = RadioGroup(basic, bl, QStringLiteral("動作設定"), {QStringLiteral("コピー"), QStringLiteral("移動")}, true);
    extSel = RadioGroup(basic, bl, QStringLiteral("対象ファイル"),
                        {QStringLiteral("画像ファイル"), QStringLiteral("すべてのファイル"), QStringLiteral("指定した拡張子")},
                        false);
    auto* extBox = new QGroupBox(QStringLiteral("対象拡張子"), basic);
    auto* el = new QVBoxLayout(extBox);
    extset = new QLineEdit(extBox);
    el->addWidget(extset);
    bl->addWidget(extBox);
    bl->addStretch(1);
    PageControl->addTab(basic, QStringLiteral("基本設定"));

    // "フォルダ分類"
    auto* levels = new QWidget;
    auto* ll = new QVBoxLayout(levels);
    Folderuse = new QCheckBox(QStringLiteral("フォルダ分類機能を利用する"), levels);
    ll->addWidget(Folderuse);
    auto* comboRow = new QHBoxLayout;
    FolderCombo = new QComboBox(levels);
    // Each entry carries its level code as data, which folder_addClick copies into the list item.
    for (int code = flMaker; code <= flJobDate; ++code)
        FolderCombo->addItem(QString::fromUtf8(kLevelTexts[code].Name), code);
    // With no entry selected, FolderComboChange keeps 追加 disabled until the user picks a level.
    FolderCombo->setCurrentIndex(-1);
    folder_add = new QPushButton(QStringLiteral("追加(&A)"), levels);
    comboRow->addWidget(FolderCombo, 1);
    comboRow->addWidget(folder_add);
    ll->addLayout(comboRow);
    auto* listRow = new QHBoxLayout;
    folderlist = new QListWidget(levels);
    folderlist->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* listButtons = new QVBoxLayout;
    folder_delete = new QPushButton(QStringLiteral("削除(&D)"), levels);
    folder_clear = new QPushButton(QStringLiteral("クリア(&C)"), levels);
    listButtons->addWidget(folder_delete);
    listButtons->addWidget(folder_clear);
    listButtons->addStretch(1);
    listRow->addWidget(folderlist, 1);
    listRow->addLayout(listButtons);
    ll->addLayout(listRow, 1);
    folderop1 = new QCheckBox(QStringLiteral("フォルダ分類不能ファイルは第一階層にまとめる"), levels);
    folderop2 = new QCheckBox(QStringLiteral("フォルダ分類不能ファイルはデフォルトでチェックしない"), levels);
    TreeCheck = new QCheckBox(QStringLiteral("フォルダ構造を維持"), levels);
    dcim = new QCheckBox(QStringLiteral("[DCIM] フォルダは作成しない"), levels);
    // dcim goes into its own indented row because Button1Click enables it only while TreeCheck is
    // checked.
    for (QCheckBox* c : {folderop1, folderop2, TreeCheck})
        ll->addWidget(c);
    auto* dcimRow = new QHBoxLayout;
    dcimRow->addSpacing(20);
    dcimRow->addWidget(dcim);
    ll->addLayout(dcimRow);
    folderpreview = new QLineEdit(levels);
    SetFieldEditable(folderpreview, false);
    ll->addWidget(folderpreview);
    PageControl->addTab(levels, QStringLiteral("フォルダ分類"));

    // "自動リネーム"
    auto* rename = new QWidget;
    auto* rl = new QVBoxLayout(rename);
    file_use = new QCheckBox(QStringLiteral("自動リネーム機能を利用する"), rename);
    rl->addWidget(file_use);
    // The rename options share one container, so FolderuseClick can enable or disable all of them
    // with one call on file_use.
    m_renameControls = new QWidget(rename);
    auto* nl = new QVBoxLayout(m_renameControls);
    nl->setContentsMargins(20, 0, 0, 0);
    file_datetime = new QCheckBox(QStringLiteral("撮影日時"), m_renameControls);
    file_model = new QCheckBox(QStringLiteral("機種名"), m_renameControls);
    auto* parts = new QHBoxLayout;
    parts->addWidget(file_datetime);
    parts->addWidget(file_model);
    parts->addStretch(1);
    nl->addLayout(parts);
    auto* radios = new QHBoxLayout;
    file_numtype = RadioGroup(m_renameControls, radios, QStringLiteral("連番"),
                              {QStringLiteral("先頭に付加"), QStringLiteral("後ろに付加")}, false);
    file_numset = RadioGroup(m_renameControls, radios, QStringLiteral("連番方法"),
                             {QStringLiteral("毎回リセット"), QStringLiteral("最後の値を記憶")}, false);
    nl->addLayout(radios);
    auto* numbers = new QFormLayout;
    numbers->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    file_start = new QSpinBox(m_renameControls);
    // file_start is the digit count (3 to 8) and file_num the start value. file_numtypeClick pads
    // the number to that many digits.
    file_start->setRange(3, 8);
    file_num = new QSpinBox(m_renameControls);
    file_num->setRange(0, 99999);
    numbers->addRow(QStringLiteral("連番桁"), file_start);
    numbers->addRow(QStringLiteral("開始値"), file_num);
    nl->addLayout(numbers);
    ElEdit1 = new QLineEdit(m_renameControls);
    SetFieldEditable(ElEdit1, false);
    nl->addWidget(ElEdit1);
    rl->addWidget(m_renameControls);
    rl->addStretch(1);
    PageControl->addTab(rename, QStringLiteral("自動リネーム"));

    // "オプション"
    auto* options = new QWidget;
    auto* ol = new QVBoxLayout(options);
    file_hardoff = new QCheckBox(QStringLiteral("処理終了後ハードウェアを取り外し"), options);
    file_mediaoff = new QCheckBox(QStringLiteral("処理終了後メディア取り出し"), options);
    ol->addWidget(file_hardoff);
    ol->addWidget(file_mediaoff);
    ol->addStretch(1);
    PageControl->addTab(options, QStringLiteral("オプション"));

    bok = new QPushButton(QStringLiteral("&OK"), this);
    bcancel = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bok);
    buttons->addWidget(bcancel);
    layout->addLayout(buttons);
    PageControl->setCurrentIndex(0);
    // The width is fixed at 480, and the height is whatever the tabs and buttons need.
    resize(480, sizeHint().height());

    // The default picker never offers its default box; tests can replace AskFolder.
    AskFolder = [this](const QString& caption, const QString& title, const QString& start) {
        return AskMoveFilesFolder(this, caption, title, start, false);
    };

    TRegistry reg;
    TCopySettings s;
    ReadSettingClick(reg, s, TCopyReadOrder::SetupDialog); // a missing value leaves the rest at their defaults
    ShowSettings(s);

    // Connecting after ShowSettings stops the loaded values from firing handlers one by one.
    // ShowSettings runs the refreshes itself.
    connect(bok, &QPushButton::clicked, this, &TCopyFilesSetup::bokClick);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FolderButton, &QPushButton::clicked, this, &TCopyFilesSetup::FolderButtonClick);
    connect(FolderCombo, &QComboBox::currentIndexChanged, this, &TCopyFilesSetup::FolderComboChange);
    connect(folder_add, &QPushButton::clicked, this, &TCopyFilesSetup::folder_addClick);
    connect(folderlist, &QListWidget::itemSelectionChanged, this, &TCopyFilesSetup::folderlistClick);
    connect(folder_delete, &QPushButton::clicked, this, &TCopyFilesSetup::folder_deleteClick);
    connect(folder_clear, &QPushButton::clicked, this, &TCopyFilesSetup::folder_clearClick);
    connect(Folderuse, &QCheckBox::toggled, this, &TCopyFilesSetup::FolderuseClick);
    connect(file_use, &QCheckBox::toggled, this, &TCopyFilesSetup::FolderuseClick);
    connect(TreeCheck, &QCheckBox::toggled, this, &TCopyFilesSetup::Button1Click);
    connect(dcim, &QCheckBox::toggled, this, &TCopyFilesSetup::Button1Click);
    connect(file_numtype, &QButtonGroup::idClicked, this, &TCopyFilesSetup::file_numtypeClick);
    connect(file_start, &QSpinBox::valueChanged, this, &TCopyFilesSetup::file_numtypeClick);
    connect(file_num, &QSpinBox::valueChanged, this, &TCopyFilesSetup::file_numtypeClick);
    connect(file_model, &QCheckBox::toggled, this, &TCopyFilesSetup::file_numtypeClick);
    connect(file_datetime, &QCheckBox::toggled, this, &TCopyFilesSetup::file_numtypeClick);
    connect(extSel, &QButtonGroup::idClicked, this, &TCopyFilesSetup::extSelClick);
    connect(extset, &QLineEdit::textChanged, this, &TCopyFilesSetup::extsetChange);
}

void TCopyFilesSetup::ShowSettings(const TCopySettings& s)
{
    Folder->setText(s.Folder);
    TreeCheck->setChecked(s.TreeCheck);
    Folderuse->setChecked(s.Folderuse);
    folderlist->clear();
    // Codes outside the level range are dropped, so the list only ever holds codes that
    // kLevelTexts can name.
    for (int code : s.Levels) {
        if (!IsLevel(code))
            continue;
        auto* item = new QListWidgetItem(QString::fromUtf8(kLevelTexts[code].Name), folderlist);
        item->setData(Qt::UserRole, code);
    }
    folderop1->setChecked(s.folderop1);
    folderop2->setChecked(s.folderop2);
    file_use->setChecked(s.file_use);
    file_model->setChecked(s.file_model);
    file_datetime->setChecked(s.file_datetime);
    // Each choice as the import reads it: the number goes last for any value but 0, continues only
    // for 1, only 1 moves, 1 takes all files and any other list but 0 the listed extensions.
    file_numtype->button(s.file_numtype == 0 ? 0 : 1)->setChecked(true);
    file_numset->button(s.file_numset == 1 ? 1 : 0)->setChecked(true);
    file_start->setValue(s.file_start);
    file_num->setValue(s.file_num);
    // Any stored value other than 0 or 1 selects the listed-extensions button.
    extSel->button(s.file_extsel == 0 || s.file_extsel == 1 ? s.file_extsel : 2)->setChecked(true);
    CopySel->button(s.Moves() ? 1 : 0)->setChecked(true);
    // Kept apart from the edit field, so switching to another file choice and back does not lose
    // the typed list.
    m_manualext = s.file_manualext;
    file_hardoff->setChecked(s.file_hardoff);
    dcim->setChecked(s.file_dcim);
    file_mediaoff->setChecked(s.file_mediaoff);

    // Called directly because setChecked on a box that is already in that state emits nothing.
    // These calls set the enabled states and previews whatever the loaded values are.
    FolderuseClick();
    file_numtypeClick();
    extSelClick();
}

TCopySettings TCopyFilesSetup::Settings() const
{
    TCopySettings s;
    s.Folder = Folder->text();
    s.TreeCheck = TreeCheck->isChecked();
    s.Folderuse = Folderuse->isChecked();
    for (int i = 0; i < folderlist->count(); ++i)
        s.Levels.push_back(folderlist->item(i)->data(Qt::UserRole).toInt());
    s.folderop1 = folderop1->isChecked();
    s.folderop2 = folderop2->isChecked();
    s.file_use = file_use->isChecked();
    s.file_model = file_model->isChecked();
    s.file_datetime = file_datetime->isChecked();
    // Choices are saved as the radio ids, so stored values come back normalised. For example, a
    // stored file_extsel of 7 is shown as button 2 and saved as 2.
    s.file_numtype = file_numtype->checkedId();
    s.file_numset = file_numset->checkedId();
    s.file_start = file_start->value();
    s.file_num = file_num->value();
    s.file_copysel = CopySel->checkedId();
    s.file_extsel = extSel->checkedId();
    s.file_manualext = m_manualext;
    s.file_hardoff = file_hardoff->isChecked();
    s.file_dcim = dcim->isChecked();
    s.file_mediaoff = file_mediaoff->isChecked();
    return s;
}

void TCopyFilesSetup::DisableCancel() { bcancel->setEnabled(false); }

void TCopyFilesSetup::WriteSettings() const
{
    TRegistry reg;
    // Settings() is read fresh from the widgets on each call, so the saved values are whatever is
    // shown at that moment.
    WriteCopySettings(reg, Settings());
}

void TCopyFilesSetup::bokClick()
{
    // Writing here and then accepting means done() sees Accepted and does not write a second time.
    WriteSettings();
    accept();
}

void TCopyFilesSetup::done(int result)
{
    // Settings that must be completed are kept however the dialog is closed.
    if (result != QDialog::Accepted && !bcancel->isEnabled())
        WriteSettings();
    // With Cancel disabled, a reject from Escape or the close box still writes the settings before
    // the dialog closes.
    QDialog::done(result);
}

void TCopyFilesSetup::FolderButtonClick()
{
    const TFolderChoice choice = AskFolder(QStringLiteral("標準取り込み先"),
                                           QStringLiteral("標準取り込み先フォルダを指定してください"), Folder->text());
    // An empty path means the picker was cancelled, and the field keeps its text.
    if (!choice.Path.isEmpty())
        Folder->setText(choice.Path);
}

void TCopyFilesSetup::FolderComboChange()
{
    // The add button needs both the feature switched on and a level chosen in the combo.
    folder_add->setEnabled(Folderuse->isChecked() && FolderCombo->currentIndex() >= 0);
}

void TCopyFilesSetup::folderlistClick()
{
    folder_delete->setEnabled(Folderuse->isChecked() && !folderlist->selectedItems().isEmpty());
}

void TCopyFilesSetup::folder_addClick()
{
    if (FolderCombo->currentIndex() < 0)
        return;
    // The list item copies both the combo's name and its code, and Settings() later reads the code
    // back from Qt::UserRole.
    auto* item = new QListWidgetItem(FolderCombo->currentText(), folderlist);
    item->setData(Qt::UserRole, FolderCombo->currentData());
    // Refreshes the clear button and the folder preview for the longer list.
    FolderuseClick();
}

void TCopyFilesSetup::folder_deleteClick()
{
    const QList<QListWidgetItem*> selected = folderlist->selectedItems();
    if (selected.isEmpty())
        return;
    // With SingleSelection there is at most one selected item, and deleting it removes it from the
    // list.
    delete selected.front();
    // Dropping the current row and the selection lets folderlistClick, through FolderuseClick,
    // disable 削除 until another item is picked.
    folderlist->setCurrentRow(-1);
    folderlist->clearSelection();
    FolderuseClick();
}

void TCopyFilesSetup::folder_clearClick()
{
    folderlist->clear();
    FolderuseClick();
}

// The shared refresh for both feature switches and every list change. It sets the enabled states,
// then rebuilds the folder preview through Button1Click.
void TCopyFilesSetup::FolderuseClick()
{
    const bool use = Folderuse->isChecked();
    FolderCombo->setEnabled(use);
    folderlist->setEnabled(use);
    FolderComboChange();
    folderlistClick();
    // Clear is only offered while the feature is on and the list has at least one entry.
    folder_clear->setEnabled(use && folderlist->count() > 0);
    m_renameControls->setEnabled(file_use->isChecked());
    Button1Click();
}

void TCopyFilesSetup::Button1Click()
{
    // Builds the sample path from the level list, adding the DCIM part when the folder structure
    // is kept. With levels 撮影年月 and 撮影日, TreeCheck on and dcim off, it reads
    // "/取り込み先/200401/01/DCIM/100TOVAN/".
    dcim->setEnabled(TreeCheck->isChecked());
    QString text = QStringLiteral("/取り込み先/");
    // While the feature is off, the list still counts for saving but adds nothing to the preview.
    if (Folderuse->isChecked())
        for (int i = 0; i < folderlist->count(); ++i)
            if (const int code = folderlist->item(i)->data(Qt::UserRole).toInt(); IsLevel(code))
                text += QString::fromUtf8(kLevelTexts[code].Sample);
    if (TreeCheck->isChecked())
        text += dcim->isChecked() ? QStringLiteral("100TOVAN/") : QStringLiteral("DCIM/100TOVAN/");
    folderpreview->setText(text);
    folderpreview->setCursorPosition(0);
}

void TCopyFilesSetup::file_numtypeClick()
{
    // The start value is zero-padded to the digit count. file_num 12 with file_start 4 gives
    // "0012".
    const QString number = QString::number(file_num->value()).rightJustified(file_start->value(), QLatin1Char('0'));
    QStringList stem;
    if (file_datetime->isChecked())
        stem << QStringLiteral("20010730_1520");
    if (file_model->isChecked())
        stem << QStringLiteral("DC50");
    // With both parts checked the stem is "20010730_1520_DC50". Number choice 1 then gives
    // "20010730_1520_DC50_0012.jpg", and choice 0 gives "0012_20010730_1520_DC50.jpg".
    QStringList name {stem.join(QLatin1Char('_'))};
    // With neither part checked the stem would be empty, and joining it would give "_0012".
    // Clearing it leaves "0012.jpg".
    if (name.front().isEmpty())
        name.clear();
    if (file_numtype->checkedId() == 1)
        name.append(number);
    else
        name.prepend(number);
    ElEdit1->setText(name.join(QLatin1Char('_')) + QStringLiteral(".jpg"));
}

void TCopyFilesSetup::extSelClick()
{
    const int choice = extSel->checkedId();
    SetFieldEditable(extset, choice == 2);
    if (choice == 2) {
        // An empty manual list starts from the picture extensions, so the field never opens blank.
        if (m_manualext.isEmpty())
            m_manualext = QString::fromLatin1(kPictureExtensions);
        extset->setText(m_manualext);
    } else {
        // Choice 0 shows the picture extensions and choice 1 shows "*", both read-only.
        // m_manualext is left as it was.
        extset->setText(choice == 1 ? QStringLiteral("*") : QString::fromLatin1(kPictureExtensions));
    }
    extset->setCursorPosition(0);
}

void TCopyFilesSetup::extsetChange()
{
    // setText in extSelClick also emits textChanged. This check stops the fixed text of choices 0
    // and 1 from overwriting the user's list.
    if (extSel->checkedId() == 2)
        m_manualext = extset->text();
}
