#include "viewer/frames/MoveFilesDialog.h"

#include "viewer/core/FileProtect.h"
#include "viewer/core/FileRename.h"
#include "viewer/frames/AskUser.h"
#include "viewer/frames/FolderTree.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// Hands an edited folder name to the dialog instead of letting the model rename the folder: the
// dialog checks the name and never replaces a folder that has it.
class TFolderNameDelegate : public QStyledItemDelegate {
public:
    TFolderNameDelegate(QFileSystemModel* model, std::function<void(const QString&, const QString&)> edited,
                        QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_edited(std::move(edited))
    {
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            m_edited(m_model->filePath(index), line->text());
    }

private:
    QFileSystemModel* m_model;
    std::function<void(const QString&, const QString&)> m_edited;
};

bool IsEnter(const QEvent* e)
{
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
    bok->setEnabled(false);

    QFileSystemModel* model = FolderTree->FileSystemModel();
    model->setFilter(model->filter() | QDir::Hidden);
    model->setReadOnly(false); // folder names can be edited; the delegate does the renaming
    FolderTree->setEditTriggers(QAbstractItemView::NoEditTriggers); // only a new folder is named
    FolderTree->setItemDelegate(new TFolderNameDelegate(
        model,
        [this](const QString& path, const QString& typed) {
            // Done once the editor has closed: no message box from inside its commit.
            m_pendingPath = path;
            m_pendingName = typed;
            QTimer::singleShot(0, this, &TMoveFiles::RenameEdited);
        },
        FolderTree));
    FolderTree->installEventFilter(this);
    connect(FolderTree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TMoveFiles::FolderTreeChange);
    const auto listed = [this] { QTimer::singleShot(0, this, [this] { SelectAwaited(false); }); };
    connect(model, &QAbstractItemModel::rowsInserted, this, listed);
    connect(model, &QFileSystemModel::directoryLoaded, this, listed);
    connect(ElGraphicButton1, &QPushButton::clicked, this, &TMoveFiles::ElGraphicButton1Click);
    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);
    ShowError = [this](const QString& text) {
        AskUser(this, windowTitle(), text, QMessageBox::Ok, QMessageBox::Warning);
    };
}

void TMoveFiles::SetCaption(const QString& caption, const QString& title)
{
    setWindowTitle(caption);
    Title->setText(title);
}

bool TMoveFiles::SetFolder(const QString& path)
{
    m_awaitPath.clear();
    if (!path.isEmpty() && QFileInfo(path).isDir() && FolderTree->SetCurrentFolder(path))
        return true;
    FolderTree->SetCurrentFolder(QDir::homePath());
    return false;
}

QString TMoveFiles::SelectedPath() const
{
    return m_awaitPath.isEmpty() ? FolderTree->GetCurrentFolder() : m_awaitPath;
}

bool TMoveFiles::MakeDefault() const { return ElCheckBox1->isChecked(); }

void TMoveFiles::SetMakeDefaultEnabled(bool enabled) { ElCheckBox1->setEnabled(enabled); }

void TMoveFiles::FolderTreeChange() { bok->setEnabled(!SelectedPath().isEmpty()); }

void TMoveFiles::ElGraphicButton1Click()
{
    const QString parent = SelectedPath();
    if (parent.isEmpty())
        return;
    const TNewFolderResult r = CreateNewFolder(parent);
    if (!r.Ok) {
        ShowError(r.Message);
        return;
    }
    SelectWhenListed(r.Path, true);
}

void TMoveFiles::SelectWhenListed(const QString& path, bool edit)
{
    m_awaitPath = path;
    m_awaitEdit = edit;
    QFileSystemModel* model = FolderTree->FileSystemModel();
    const QModelIndex parent = model->index(QFileInfo(path).absolutePath());
    FolderTree->expand(parent);
    if (model->canFetchMore(parent))
        model->fetchMore(parent);
    // Where the folder's changes are not reported, the tree is told after a while.
    QTimer::singleShot(1000, this, [this, path] {
        if (m_awaitPath == path)
            SelectAwaited(true);
    });
    SelectAwaited(false);
}

void TMoveFiles::SelectAwaited(bool force)
{
    if (m_awaitPath.isEmpty())
        return;
    QFileSystemModel* model = FolderTree->FileSystemModel();
    const QFileInfo wanted(m_awaitPath);
    QModelIndex found;
    if (force) {
        found = model->index(m_awaitPath);
    } else {
        const QModelIndex parent = model->index(wanted.absolutePath());
        for (int row = 0, rows = model->rowCount(parent); row < rows && !found.isValid(); ++row)
            if (const QModelIndex i = model->index(row, 0, parent); model->fileName(i) == wanted.fileName())
                found = i;
    }
    if (!found.isValid()) {
        if (force)
            m_awaitPath.clear(); // gone again: the selection stays where it is
        return;
    }
    m_awaitPath.clear();
    FolderTree->setCurrentIndex(found);
    FolderTree->scrollTo(found);
    if (m_awaitEdit)
        FolderTree->edit(found);
}

bool TMoveFiles::RenameEdited()
{
    const QString path = std::exchange(m_pendingPath, QString()), typed = std::exchange(m_pendingName, QString());
    if (path.isEmpty())
        return true;
    TRenameResult r;
    if (const QString fault = FileNameFault(typed); !fault.isEmpty()) {
        r.Status = TRenameStatus::Refused;
        r.Message = QString::fromUtf8(kRenameFailedText) + QLatin1Char('\n') + fault;
    } else {
        r = RenameFile(path, QFileInfo(path).absolutePath() + QLatin1Char('/') + typed);
    }
    if (r.Status == TRenameStatus::Unchanged)
        return true;
    if (!r.Ok()) {
        ShowError(r.Message);
        return false;
    }
    SelectWhenListed(r.NewPath, false);
    return true;
}

void TMoveFiles::done(int result)
{
    // Closed while a new name was typed: the folder gets it first; OK waits when it could not.
    if (!RenameEdited() && result == QDialog::Accepted)
        return;
    QDialog::done(result);
}

void TMoveFiles::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FolderTreeChange();
    if (FolderTree->currentIndex().isValid())
        FolderTree->scrollTo(FolderTree->currentIndex());
}

bool TMoveFiles::eventFilter(QObject* o, QEvent* e)
{
    if (o == FolderTree && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && IsEnter(e)) {
        const auto* key = static_cast<const QKeyEvent*>(e);
        if (e->type() == QEvent::KeyPress) {
            if (!key->isAutoRepeat())
                m_enterDown = focusWidget() == FolderTree; // not a name editor's Enter passed up
        } else if (!key->isAutoRepeat()) {
            const bool close = m_enterDown && bok->isEnabled();
            m_enterDown = false;
            if (close)
                accept();
            return close;
        }
    }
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
    if (dialog.exec() == QDialog::Accepted) {
        choice.Path = dialog.SelectedPath();
        choice.MakeDefault = dialog.MakeDefault();
    }
    return choice;
}
