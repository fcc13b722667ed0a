// File commands of the open folder that act on the file at once: renaming the current file,
// protecting files, and copying files or their names to the clipboard.
#include "viewer/form/MainForm.h"

#include "viewer/core/FileClipboard.h"
#include "viewer/core/FileProtect.h"
#include "viewer/core/FileSteps.h"
#include "viewer/core/FileRename.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

void TForm1::CreateFileCommandActions()
{
    Tool_Rename1 = AddAction("Tool_Rename1", QStringLiteral("ファイル名変更(&M)"));
    connect(Tool_Rename1, &QAction::triggered, this, &TForm1::Tool_Rename);
    SetProtect1 = AddAction("SetProtect1", QStringLiteral("プロテクト指定"));
    connect(SetProtect1, &QAction::triggered, this, [this] { SetMarkedProtected(true); });
    UnsetProtect1 = AddAction("UnsetProtect1", QStringLiteral("プロテクト解除"));
    connect(UnsetProtect1, &QAction::triggered, this, [this] { SetMarkedProtected(false); });
    CopyToClipboardAction = AddAction("N77", QStringLiteral("クリップボードにコピー(&B)"));
    connect(CopyToClipboardAction, &QAction::triggered, this, &TForm1::N77Click);
    Cut1 = AddAction("Cut1", QStringLiteral("切り取り(&T)"), QKeySequence(Qt::CTRL | Qt::Key_X));
    connect(Cut1, &QAction::triggered, this, [this] { CutClick(true); });
    CopyFilesAction = AddAction("F1", QStringLiteral("コピー(&C)"), QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(CopyFilesAction, &QAction::triggered, this, [this] { CutClick(false); });
    CopyAsFilename1 = AddAction("CopyAsFilename1", QStringLiteral("ファイル名としてコピー(&F)"));
    connect(CopyAsFilename1, &QAction::triggered, this, &TForm1::CopyAsFilename);
    CopyFolderNameAction = AddAction("F4", QStringLiteral("フォルダ名としてコピー(&O)"));
    connect(CopyFolderNameAction, &QAction::triggered, this, &TForm1::F4Click);
    // Cutting and copying files are the keys of the file area and the picture: in the information
    // panels Ctrl+C copies what the panel shows.
    for (QAction* a : {Cut1, CopyFilesAction}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_fileArea->addAction(a);
        m_picturePage->addAction(a);
    }
    Tool_NewFolder1 = AddAction("Tool_NewFolder1", QStringLiteral("フォルダ新規作成(&C)"));
    connect(Tool_NewFolder1, &QAction::triggered, this, &TForm1::Tool_NewFolder);
    Tool_GOUP1 = AddAction("Tool_GOUP1", QStringLiteral("上のフォルダへ(&U)"));
    connect(Tool_GOUP1, &QAction::triggered, this, &TForm1::Tool_GOUP);
    NewFolderButton = AddAction("NewFolderButton", QStringLiteral("フォルダ新規作成"));
    connect(NewFolderButton, &QAction::triggered, this, &TForm1::Tool_NewFolder);
    UpButton = AddAction("UpButton", QStringLiteral("上へ"));
    connect(UpButton, &QAction::triggered, this, &TForm1::Tool_GOUP);
    m_folderTree->ShowError = [this](const QString& text) {
        AskTrim(QStringLiteral("フォルダ新規作成"), text, QMessageBox::Ok);
    };
    AskFileName = [this](const QString& caption, const QString& prompt, QString& name) {
        return InputFileName(caption, prompt, name);
    };
}

// The small name dialog: the prompt, the name with the part before its extension selected, OK and
// キャンセル. True after OK, Name then holding the edited text.
bool TForm1::InputFileName(const QString& caption, const QString& prompt, QString& name)
{
    QDialog d(this);
    d.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLabel(prompt, &d));
    auto* edit = new QLineEdit(name, &d);
    edit->setMaxLength(255);
    const QString extension = FileNameExtension(name);
    edit->setSelection(0, int(name.size() - extension.size()));
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(&d);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addWidget(buttons);
    if (d.exec() != QDialog::Accepted)
        return false;
    name = edit->text();
    return true;
}

void TForm1::Tool_Rename()
{
    m_notify->Stop();
    struct TRestart {
        TForm1* f;
        ~TRestart() { f->RestartFolderWatcher(); }
    } restart{this};
    const int index = GetCurrentIndex();
    QString path;
    if (TEntryLock e = LockEntry(*m_fileList, index))
        path = e->Path;
    if (path.isEmpty())
        return;
    QString name = FileNameOf(path);
    if (!AskFileName(QString::fromUtf8(kRenameCaption), QString::fromUtf8(kRenamePrompt), name))
        return;
    const TRenameResult plan = PlanRename(path, name);
    if (plan.Status == TRenameStatus::Unchanged)
        return;
    if (plan.ChangesExtension
        && AskTrim(QString::fromUtf8(kRenameExtensionCaption), QString::fromUtf8(kRenameExtensionQuestion),
                   QMessageBox::Ok | QMessageBox::Cancel)
            != QMessageBox::Ok)
        return;
    const TRenameResult done = plan.Ok() ? RenameFile(path, plan.NewPath) : plan;
    if (!done.Ok() || !done.Message.isEmpty())
        AskTrim(QString::fromUtf8(done.Ok() ? kRenameCaption : kRenameFailedCaption), done.Message, QMessageBox::Ok);
    if (!done.Ok())
        return;
    if (TEntryLock e = LockEntry(*m_fileList, index); e && e->Path == path) {
        e->Path = done.NewPath;
        e->ColumnsCached = 0;
        e->NameWidth = 0;
    }
    CurrentChanged(index);
    RepaintItem(index);
    if (m_shown.OnFace())
        ShowCaption(done.NewPath);
}

// Every marked file made read-only, or writable by its owner again; the entries whose files changed
// show it, and the files that could not be changed are named.
void TForm1::SetMarkedProtected(bool protect)
{
    const QStringList paths = MarkedPaths();
    if (paths.isEmpty()) {
        SayNothingMarked();
        return;
    }
    m_notify->Stop();
    const TProtectBatchResult r = SetFilesProtected(paths, protect);
    {
        std::lock_guard lock(m_fileList->Lock);
        for (int i = 0; i < m_fileList->Count(); ++i) {
            TImageCache& e = *m_fileList->Items[std::size_t(i)];
            if (e.Marked == 1 && !r.Failed.contains(e.Path)) {
                e.ReadOnly = protect ? -1 : 0;
                RepaintItem(i);
            }
        }
    }
    RestartFolderWatcher();
    if (r.Ok())
        return;
    std::vector<TFileStep> steps(std::size_t(paths.size() - r.Failed.size())); // the files changed
    for (const QString& message : r.Messages)
        steps.push_back({false, message});
    ShowSummary(QStringLiteral("プロテクト"),
                FileStepsSummary(steps, protect ? QStringLiteral("を読み取り専用にしました")
                                                : QStringLiteral("の読み取り専用を解除しました")));
}

// The current file made read-only, or writable by its owner again. The entry shows the file's state
// afterwards; a file that could not be changed keeps its state and is named.
void TForm1::ProtectClick()
{
    const int index = GetCurrentIndex();
    QString path;
    bool wasProtected = false;
    if (TEntryLock e = LockEntry(*m_fileList, index)) {
        path = e->Path;
        wasProtected = e->ReadOnly != 0;
    }
    if (path.isEmpty())
        return;
    const TFileOpResult r = SetFileProtected(path, !wasProtected);
    if (r.Ok)
        if (TEntryLock e = LockEntry(*m_fileList, index); e && e->Path == path)
            e->ReadOnly = wasProtected ? 0 : -1;
    RepaintItem(index);
    if (!r.Ok)
        AskTrim(QStringLiteral("プロテクト"), r.Message, QMessageBox::Ok);
}

// The files a clipboard command takes: the current one alone when it is not marked or the picture
// is shown, else every marked one.
QStringList TForm1::CommandFiles()
{
    {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e)
            return {};
        if (e->Marked != 1 || m_shown.OnFace())
            return {e->Path};
    }
    return MarkedPaths();
}

void TForm1::N77Click()
{
    const QStringList paths = MarkedPaths();
    if (paths.isEmpty()) {
        SayNothingMarked();
        return;
    }
    auto* data = new QMimeData;
    SetClipboardFiles(*data, paths, false);
    QGuiApplication::clipboard()->setMimeData(data);
}

void TForm1::CutClick(bool cut)
{
    if (GetCurrentIndex() < 0)
        return;
    const QStringList paths = CommandFiles();
    if (paths.isEmpty())
        return;
    auto* data = new QMimeData;
    SetClipboardFiles(*data, paths, cut);
    QGuiApplication::clipboard()->setMimeData(data);
}

void TForm1::CopyAsFilename()
{
    if (GetCurrentIndex() < 0)
        return;
    QGuiApplication::clipboard()->setText(CommandFiles().join(QStringLiteral("\r\n")));
}

void TForm1::F4Click() { QGuiApplication::clipboard()->setText(GetCurrentFolder()); }

// A new folder under the folder tree's selected folder, its name edited in the tree; the folder view
// comes into sight first.
void TForm1::Tool_NewFolder()
{
    // The name is edited in the browser's folder tree: the picture view makes way (opening the new
    // folder would leave it anyway).
    if (m_shown.OnFace())
        ReturnFromPicture();
    if (!m_folderPanel->isVisibleTo(this))
        ShowFolderView();
    m_folderTree->NewFolder();
}

void TForm1::Tool_GOUP()
{
    if (m_shown.OnFace())
        ReturnFromPicture();
    QDir folder(GetCurrentFolder());
    if (!folder.path().isEmpty() && folder.cdUp())
        SetCurrentFolder(folder.absolutePath());
}

