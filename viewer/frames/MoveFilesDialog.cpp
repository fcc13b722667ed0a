/*
 * Builds the folder picker around a TFolderTree and keeps OK, Enter and closing in step with the
 * tree. Each change of the tree's current item runs FolderTreeChange, which enables OK only while
 * SelectedPath is non-empty; showEvent runs the same check once when the dialog appears. Enter on
 * the tree is handled in eventFilter: a press made while the tree itself has focus arms
 * m_enterDown, and the matching release accepts when OK is enabled. Every close goes through done,
 * which first hands the tree any name still being typed. AskMoveFilesFolder sets the caption,
 * check box and start folder, runs the dialog modally and reads the result.
 */
#include "viewer/frames/MoveFilesDialog.h"

#include "viewer/frames/AskUser.h"
#include "viewer/frames/FolderTree.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool IsEnter(const QEvent* e)
{
    // The cast holds only because eventFilter checks for KeyPress or KeyRelease before calling
    // this; the && stops any other event from reaching it.
    const int key = static_cast<const QKeyEvent*>(e)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

TMoveFiles::TMoveFiles(QWidget* parent) : QDialog(parent)
{
    resize(348, 318);
    Title = new QLabel(this);
    ElGraphicButton1 = new QPushButton(QStringLiteral("新規フォルダ(&N)"), this);
    FolderTree = new TFolderTree(this);
    ElCheckBox1 = new QCheckBox(QStringLiteral("このフォルダを規定値に設定"), this);
    bok = new QPushButton(QStringLiteral("&OK"), this);
    bcancel = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
    SetCaption(QStringLiteral("一括移動"), QStringLiteral("一括移動先を指定してください"));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Title, 1);
    top->addWidget(ElGraphicButton1);
    layout->addLayout(top);
    layout->addWidget(FolderTree, 1);
    layout->addWidget(ElCheckBox1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bok);
    buttons->addWidget(bcancel);
    layout->addLayout(buttons);
    // Enter belongs to the tree (released there it is OK) and to a name being edited, never to a
    // default button.
    for (QPushButton* b : {ElGraphicButton1, bok, bcancel})
        b->setAutoDefault(false);
    // OK starts disabled; FolderTreeChange turns it on once a folder is selected.
    bok->setEnabled(false);

    QFileSystemModel* model = FolderTree->FileSystemModel();
    // Hidden folders are added to the model's existing filter rather than replacing it.
    model->setFilter(model->filter() | QDir::Hidden);
    // Lets eventFilter see the tree's Enter key events before the tree handles them.
    FolderTree->installEventFilter(this);
    connect(FolderTree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TMoveFiles::FolderTreeChange);
    connect(ElGraphicButton1, &QPushButton::clicked, this, &TMoveFiles::ElGraphicButton1Click);
    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);
    ShowError = [this](const QString& text) {
        AskUser(this, windowTitle(), text, QMessageBox::Ok, QMessageBox::Warning);
    };
    // The tree's failures are passed on through ShowError as it stands at call time, so replacing
    // ShowError later still takes effect, and an empty one shows nothing.
    FolderTree->ShowError = [this](const QString& text) {
        if (ShowError)
            ShowError(text);
    };
}

void TMoveFiles::SetCaption(const QString& caption, const QString& title)
{
    setWindowTitle(caption);
    Title->setText(title);
}

bool TMoveFiles::SetFolder(const QString& path)
{
    // SetCurrentFolder runs only for a non-empty existing directory; when it refuses that path
    // too, the home folder is selected and false is returned.
    if (!path.isEmpty() && QFileInfo(path).isDir() && FolderTree->SetCurrentFolder(path))
        return true;
    FolderTree->SetCurrentFolder(QDir::homePath());
    return false;
}

QString TMoveFiles::SelectedPath() const { return FolderTree->SelectedFolder(); }

bool TMoveFiles::MakeDefault() const { return ElCheckBox1->isChecked(); }

void TMoveFiles::SetMakeDefaultEnabled(bool enabled) { ElCheckBox1->setEnabled(enabled); }

void TMoveFiles::FolderTreeChange() { bok->setEnabled(!SelectedPath().isEmpty()); }

void TMoveFiles::ElGraphicButton1Click() { FolderTree->NewFolder(); }

void TMoveFiles::done(int result)
{
    // Closed while a new name was typed: the folder gets it first; OK waits when it could not.
    if (!FolderTree->ApplyEditedName() && result == QDialog::Accepted)
        return;
    // Reached on Cancel even when the typed name could not be applied, so rejecting always closes.
    QDialog::done(result);
}

void TMoveFiles::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Brings OK in line with a selection made before showing, such as by SetFolder, and scrolls
    // that folder into view.
    FolderTreeChange();
    if (FolderTree->currentIndex().isValid())
        FolderTree->scrollTo(FolderTree->currentIndex());
}

bool TMoveFiles::eventFilter(QObject* o, QEvent* e)
{
    if (o == FolderTree && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && IsEnter(e)) {
        const auto* key = static_cast<const QKeyEvent*>(e);
        if (e->type() == QEvent::KeyPress) {
            // Only the first press of a held key sets m_enterDown; auto-repeated presses leave it
            // unchanged.
            if (!key->isAutoRepeat())
                m_enterDown = focusWidget() == FolderTree; // not a name editor's Enter passed up
        } else if (!key->isAutoRepeat()) {
            // The release closes only when the press was seen in the tree and OK is enabled; the
            // flag is cleared either way, so a stray release with no press does nothing. True
            // swallows the release only when accept was called.
            const bool close = m_enterDown && bok->isEnabled();
            m_enterDown = false;
            if (close)
                accept();
            return close;
        }
    }
    // Presses are never swallowed here, so the tree still receives them.
    return QDialog::eventFilter(o, e);
}

TFolderChoice AskMoveFilesFolder(QWidget* parent, const QString& caption, const QString& title, const QString& start,
                                 bool offerDefault)
{
    TMoveFiles dialog(parent);
    dialog.SetCaption(caption, title);
    dialog.SetMakeDefaultEnabled(offerDefault);
    dialog.SetFolder(start);
    TFolderChoice choice;
    // On cancel, choice keeps its defaults: an empty Path and MakeDefault false.
    if (dialog.exec() == QDialog::Accepted) {
        choice.Path = dialog.SelectedPath();
        choice.MakeDefault = dialog.MakeDefault();
    }
    return choice;
}
