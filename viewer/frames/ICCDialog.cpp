/*
 * Builds the colour-management settings dialog: four check boxes, the matching-method list, and
 * one group each for the input and the monitor profile. Each group's browse button pops up a menu
 * of profile files, built-in profiles and installed profiles. A pick goes through openicmfile or
 * openicmfile2, which fill the group's title and description and record the name that Settings
 * returns. SetSettings routes its stored names through the same two functions, so the groups show
 * what was loaded.
 */
#include "viewer/frames/ICCDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Adds one action per profile that ListProfiles returns for Mask and Folders, with the description
// as its text and the path as tooltip and status tip. An empty list adds nothing. The menu is the
// connection's context, so the click handler lives as long as the menu.
void BuildProfileMenu(QMenu* menu, std::uint8_t mask, const std::function<void(const QString& path)>& onClick,
                      const QStringList& folders)
{
    for (const TProfileEntry& p : ListProfiles(mask, folders)) {
        QAction* a = menu->addAction(p.Description);
        a->setToolTip(p.Path);
        a->setStatusTip(p.Path);
        QObject::connect(a, &QAction::triggered, menu, [onClick, path = p.Path] { onClick(path); });
    }
}

namespace {

// A group of one profile: the browse button with its menu, the title and the description.
QGroupBox* ProfileGroup(QWidget* parent, const QString& caption, QToolButton*& button, QLineEdit*& title,
                        QLineEdit*& description)
{
    auto* box = new QGroupBox(caption, parent);
    auto* form = new QFormLayout(box);
    button = new QToolButton(box);
    button->setText(QStringLiteral("参照(&M)"));
    button->setToolTip(QStringLiteral("ICCファイルの参照"));
    title = new QLineEdit(box);
    title->setReadOnly(true);
    description = new QLineEdit(box);
    description->setReadOnly(true);
    form->addRow(QStringLiteral("タイトル"), title);
    form->addRow(QStringLiteral("概要"), description);
    form->addRow(QString(), button);
    return box;
}

} // namespace

TICCDialog::TICCDialog(QWidget* parent, const QStringList& folders) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("色管理の設定"));
    auto* layout = new QVBoxLayout(this);
    enableicm = new QCheckBox(QStringLiteral("カラーマネジメントを常に有効にする"), this);
    useicc = new QCheckBox(QStringLiteral("ファイルに含まれるICCプロファイルを利用する"), this);
    UseMaker = new QCheckBox(QStringLiteral("メーカー固有情報に含まれる色空間情報を利用する"), this);
    UseWB = new QCheckBox(QStringLiteral("白黒点補正"), this);
    for (QCheckBox* c : {enableicm, useicc, UseMaker, UseWB})
        layout->addWidget(c);
    auto* matchRow = new QHBoxLayout;
    matchRow->addWidget(new QLabel(QStringLiteral("マッチング方法"), this));
    ICCMatch = new QComboBox(this);
    ICCMatch->addItems({QStringLiteral("知覚的(画像)"), QStringLiteral("相対色域を維持"),
                        QStringLiteral("彩度(グラフィックス)"), QStringLiteral("絶対色域を維持")});
    matchRow->addWidget(ICCMatch, 1);
    layout->addLayout(matchRow);
    layout->addWidget(ProfileGroup(this, QStringLiteral("入力画像のプロファイル"), InputProfileButton, title1, desc1));
    layout->addWidget(ProfileGroup(this, QStringLiteral("モニターのプロファイル"), OutputProfileButton, title2, desc2));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル(&C)"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The file dialog starts in the first system colour folder, or with no folder when that list
    // is empty. A cancelled dialog returns an empty name, which the menu handlers below ignore
    // rather than take as the built-in sRGB.
    OpenICM = [this] {
        return QFileDialog::getOpenFileName(this, QString(), SystemColourFolders().value(0),
                                            QStringLiteral("ICC Profile(*.icm *.icc);;すべてのファイル(*.*)"));
    };
    // The input pop-up: a file, the built-in profiles, then the scanner and colour-space profiles.
    input = new QMenu(this);
    connect(input->addAction(QStringLiteral("ファイルを指定(&O)")), &QAction::triggered, this, [this] {
        if (const QString f = OpenICM(); !f.isEmpty())
            openicmfile(f);
    });
    input->addSeparator();
    // The empty name stands for the built-in sRGB profile. "NTSC" and "AdobeRGB" are the other
    // built-in names that openicmfile recognises.
    connect(input->addAction(QStringLiteral("sRGB 内蔵プロファイル")), &QAction::triggered, this,
            [this] { openicmfile(QString()); });
    connect(input->addAction(QStringLiteral("NTSC 内蔵プロファイル")), &QAction::triggered, this,
            [this] { openicmfile(QStringLiteral("NTSC")); });
    connect(input->addAction(QStringLiteral("AdobeRGB 内蔵プロファイル")), &QAction::triggered, this,
            [this] { openicmfile(QStringLiteral("AdobeRGB")); });
    input->addSeparator();
    BuildProfileMenu(input, dcInput | dcColourSpace, [this](const QString& p) { openicmfile(p); }, folders);
    // The monitor pop-up: a file, the built-in sRGB, then the display and printer profiles.
    output = new QMenu(this);
    connect(output->addAction(QStringLiteral("ファイルを指定(&O)")), &QAction::triggered, this, [this] {
        if (const QString f = OpenICM(); !f.isEmpty())
            openicmfile2(f);
    });
    output->addSeparator();
    connect(output->addAction(QStringLiteral("sRGB内蔵プロファイル")), &QAction::triggered, this,
            [this] { openicmfile2(QString()); });
    BuildProfileMenu(output, dcDisplay | dcOutput, [this](const QString& p) { openicmfile2(p); }, folders);
    // Both pop-ups open at the mouse position rather than under the button.
    connect(InputProfileButton, &QToolButton::clicked, this, [this] { input->popup(QCursor::pos()); });
    connect(OutputProfileButton, &QToolButton::clicked, this, [this] { output->popup(QCursor::pos()); });
}

void TICCDialog::SetSettings(const TCmsSettings& s)
{
    enableicm->setChecked(s.EnableICM);
    useicc->setChecked(s.UseICC);
    UseMaker->setChecked(s.UseMaker);
    UseWB->setChecked(s.UseWB);
    // The index is clamped to the four matching methods: a stored 7 selects 3, and -1 selects 0.
    ICCMatch->setCurrentIndex(std::clamp(s.ICCMatch, 0, 3));
    // Passing the names through openicmfile and openicmfile2 both fills the groups' text and sets
    // the names that Settings returns.
    openicmfile(s.InputProfileName);
    openicmfile2(s.OutputProfileName);
}

TCmsSettings TICCDialog::Settings() const
{
    TCmsSettings s;
    s.InputProfileName = m_inputProfileName;
    s.OutputProfileName = m_outputProfileName;
    s.EnableICM = enableicm->isChecked();
    s.UseICC = useicc->isChecked();
    s.UseMaker = UseMaker->isChecked();
    s.UseWB = UseWB->isChecked();
    s.ICCMatch = ICCMatch->currentIndex();
    return s;
}

void TICCDialog::openicmfile(const QString& name)
{
    // Built-in names are shown without reading any file: empty shows "sRGB 内蔵プロファイル", and "NTSC"
    // shows "NTSC 内蔵プロファイル". Their description is cleared.
    if (name.isEmpty() || name == QLatin1String("NTSC") || name == QLatin1String("AdobeRGB")) {
        title1->setText(name.isEmpty() ? QStringLiteral("sRGB 内蔵プロファイル") : name + QStringLiteral(" 内蔵プロファイル"));
        desc1->clear();
    } else {
        QString title, description;
        // When the profile's title and description cannot be read, the fields keep their earlier
        // text. The name is still stored below.
        if (ProfileTitleAndDescription(name, title, description)) {
            title1->setText(title);
            desc1->setText(description);
        }
    }
    m_inputProfileName = name;
}

void TICCDialog::openicmfile2(const QString& name)
{
    // Only the empty name counts as built-in here. Any other name, "NTSC" included, is read as a
    // profile file.
    if (name.isEmpty()) {
        title2->setText(QStringLiteral("sRGB 内蔵プロファイル"));
        desc2->clear();
    } else {
        QString title, description;
        if (ProfileTitleAndDescription(name, title, description)) {
            title2->setText(title);
            desc2->setText(description);
        }
    }
    m_outputProfileName = name;
}
