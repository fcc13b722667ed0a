/*
 * A dialog for one external tool, with a title field, a program field with a browse button, and OK
 * and cancel buttons. Browsing calls AskProgram, starting at the typed path. A chosen file marks
 * the dialog as browsed and fills the program field; for a desktop entry, ReadToolFileInfo then
 * replaces the field with the entry's program and sets the title. OK fills an empty title from the
 * program path before accepting. ToolIcon stands apart and gives the icon of an existing program
 * file.
 */
#include "viewer/frames/AppInputDialog.h"

#include "viewer/core/ApplicationList.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAppInputDialog::TAppInputDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ツール設定"));
    Edit1 = new QLineEdit(this);
    edit2 = new QLineEdit(this);
    FolBtn = new QPushButton(QStringLiteral("参照"), this);
    bo = new QPushButton(QStringLiteral("&OK"), this);
    bc = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
    bo->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("名前"), Edit1);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edit2, 1);
    pathRow->addWidget(FolBtn);
    form->addRow(QStringLiteral("プログラム"), pathRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bo);
    buttons->addWidget(bc);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The width is fixed at 420 and the height is taken from the layout's hint.
    resize(420, sizeHint().height());

    AskProgram = [this](const QString& start) {
        return QFileDialog::getOpenFileName(this, QString(), start,
                                            QStringLiteral("実行形式ファイル (*);;*.desktop (*.desktop)"));
    };
    connect(FolBtn, &QPushButton::clicked, this, &TAppInputDialog::ElGraphicButton3Click);
    connect(bo, &QPushButton::clicked, this, &TAppInputDialog::boClick);
    connect(bc, &QPushButton::clicked, this, &QDialog::reject);
}

void TAppInputDialog::ElGraphicButton3Click()
{
    const QString file = AskProgram(edit2->text());
    // An empty answer means the dialog was cancelled, so the field and the browsed flag stay as
    // they were.
    if (file.isEmpty())
        return;
    m_browsed = true;
    edit2->setText(file);
    ReadToolFileInfo(file);
}

void TAppInputDialog::boClick()
{
    if (Edit1->text().isEmpty())
        Edit1->setText(QFileInfo(edit2->text()).fileName());
    accept();
}

// A desktop entry names its program and gives its title; a plain program says nothing of itself, so
// the title stays as typed (an empty one becomes the file name at OK).
void TAppInputDialog::ReadToolFileInfo(const QString& path)
{
    if (!IsDesktopEntryPath(path))
        return;
    if (const std::optional<TDesktopEntry> entry = ReadDesktopEntry(path)) {
        edit2->setText(entry->Program);
        // Without a Name, the file's base name is used, e.g. editor.desktop gives editor.
        Edit1->setText(entry->Name.isEmpty() ? QFileInfo(path).completeBaseName() : entry->Name);
    }
}

QIcon ToolIcon(const QString& path)
{
    const QFileInfo info(path);
    // An empty path or a missing file gives a null icon.
    if (path.isEmpty() || !info.exists())
        return {};
    return QFileIconProvider().icon(info);
}
