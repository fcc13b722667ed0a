// The batch file operations: the marked files copied or moved into a chosen folder, or sent to the
// trash, and the current file deleted; each runs on a worker with a progress window that can be
// cancelled between files, asks on every name collision, and names every file it could not do.
#include "viewer/form/MainForm.h"

#include "viewer/core/FileClipboard.h"
#include "viewer/frames/FileBatchRunner.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/SummaryBox.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>

#include <utility>

void TForm1::CreateBatchActions()
{
    m_batch = std::make_unique<TFileBatchRunner>();
    connect(m_batch.get(), &TFileBatchRunner::Progress, this, [this](int done, int total, const QString& current) {
        if (!m_batchProgress)
            return;
        m_batchProgress->setMaximum(std::max(1, total));
        m_batchProgress->setValue(done);
        m_batchProgress->setLabelText(current);
    });
    connect(m_batch.get(), &TFileBatchRunner::Question, this,
            [this](const TCollision& c) { m_batch->Answer(AskCollision(c)); });
    connect(m_batch.get(), &TFileBatchRunner::Finished, this, &TForm1::FileBatchFinished);
    SelCopy = AddAction("SelCopy", QStringLiteral("フォルダにコピー(&C)"));
    connect(SelCopy, &QAction::triggered, this, [this] { SelCopyMoveClick(TBatchOperation::Copy); });
    SelMove = AddAction("SelMove", QStringLiteral("フォルダに移動(&M)"));
    connect(SelMove, &QAction::triggered, this, [this] { SelCopyMoveClick(TBatchOperation::Move); });
    SelDelete = AddAction("SelDelete", QStringLiteral("一括削除(&D)"));
    connect(SelDelete, &QAction::triggered, this, &TForm1::SelDeleteClick);
    Paste1 = AddAction("Paste1", QStringLiteral("貼り付け(&P)"), QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(Paste1, &QAction::triggered, this, &TForm1::Paste1Click);
    Paste1->setShortcutContext(Qt::WidgetWithChildrenShortcut); // the file area's key, as cut and copy
    m_fileArea->addAction(Paste1);
    m_picturePage->addAction(Paste1);
    m_folderTree->addAction(Paste1); // into the folder just clicked in the tree
    // Paste is there while the clipboard offers files. Their list is read only by the paste itself.
    const auto followClipboard = [this] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        Paste1->setEnabled(data != nullptr && OffersFiles(*data));
    };
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, followClipboard);
    followClipboard();
    ShowSummary = [this](const QString& caption, const TBatchSummary& summary) {
        TSummaryBox(this, caption, summary).exec();
    };
    Delete1 = AddAction("Delete1", QStringLiteral("削除(&D)"));
    connect(Delete1, &QAction::triggered, this, &TForm1::Tool_Delete);
    AskFolder = [this](const QString& caption, const QString& title, const QString& start) {
        return AskMoveFilesFolder(this, caption, title, start);
    };
    AskCollision = [this](const TCollision& c) {
        // A read-only target is named as such, and replacing it is an answer of its own: the plain
        // "置き換える" is not offered for it, and its "for all" covers read-only targets alone.
        const bool deleting = c.Kind == TCollision::ProtectedDelete;
        const bool protectedTarget = !deleting && c.TargetProtected;
        const QString text = deleting ? c.Source + QStringLiteral(" は読み取り専用です。削除しますか?")
            : protectedTarget
            ? c.Target + QStringLiteral(" は既に存在し、読み取り専用です。\n置き換えると、保護されたファイルの内容は失われます。")
            : c.Target + QStringLiteral(" は既に存在します。");
        QMessageBox box(protectedTarget ? QMessageBox::Warning : QMessageBox::Question, QStringLiteral("確認"), text,
                        QMessageBox::NoButton, this);
        QPushButton* replace = box.addButton(deleting          ? QStringLiteral("削除")
                                             : protectedTarget ? QStringLiteral("読み取り専用のファイルを置き換える")
                                                               : QStringLiteral("置き換える"),
                                             QMessageBox::AcceptRole);
        replace->setObjectName(QStringLiteral("Replace"));
        QPushButton* both = c.Kind == TCollision::Exists
            ? box.addButton(QStringLiteral("両方残す"), QMessageBox::ActionRole)
            : nullptr;
        QPushButton* skip = box.addButton(QStringLiteral("スキップ"), QMessageBox::RejectRole);
        auto* forAll = new QCheckBox(protectedTarget ? QStringLiteral("以降の読み取り専用のファイルすべてに適用")
                                                     : QStringLiteral("以降すべてに適用"),
                                     &box);
        box.setCheckBox(forAll);
        box.setDefaultButton(skip);
        box.exec();
        TCollisionAnswer a;
        a.ForAll = forAll->isChecked();
        a.Choice = box.clickedButton() == replace ? TCollisionChoice::Replace
            : box.clickedButton() == both         ? TCollisionChoice::KeepBoth
                                                  : TCollisionChoice::Skip;
        return a;
    };
}

QStringList TForm1::MarkedPaths()
{
    QStringList paths;
    std::lock_guard lock(m_fileList->Lock);
    for (const auto& e : m_fileList->Items)
        if (e->Marked == 1)
            paths << e->Path;
    return paths;
}

void TForm1::StartFileBatch(const TBatchRequest& request)
{
    if (!m_batch->Start(request))
        return;
    m_batchProgress = new QProgressDialog(QString(), QStringLiteral("キャンセル"), 0, std::max<int>(1, int(request.Sources.size())), this);
    m_batchProgress->setWindowTitle(request.Operation == TBatchOperation::Copy   ? QStringLiteral("コピー")
                                    : request.Operation == TBatchOperation::Move ? QStringLiteral("移動")
                                                                                 : QStringLiteral("削除"));
    m_batchProgress->setAttribute(Qt::WA_DeleteOnClose);
    m_batchProgress->setMinimumDuration(300);
    m_batchProgress->setAutoClose(false);
    m_batchProgress->setAutoReset(false);
    connect(m_batchProgress, &QProgressDialog::canceled, this, [this] { m_batch->Cancel(); });
    // Escape closes the box without its cancel signal: the batch stops all the same.
    connect(m_batchProgress, &QDialog::rejected, this, [this] { m_batch->Cancel(); });
}

void TForm1::SelCopyMoveClick(TBatchOperation operation)
{
    if (m_batch->Busy())
        return;
    SetMarkDrawMode(true);
    const QStringList paths = MarkedPaths();
    const bool copy = operation == TBatchOperation::Copy;
    if (paths.isEmpty()) {
        SetMarkDrawMode(false);
        SayNothingMarked();
        return;
    }
    const TFolderChoice dest =
        AskFolder(copy ? QStringLiteral("一括コピー") : QStringLiteral("一括移動"),
                  copy ? QStringLiteral("一括コピー先を指定してください") : QStringLiteral("一括移動先を指定してください"),
                  m_settings.DefaultFolder);
    if (dest.Path.isEmpty()) {
        SetMarkDrawMode(false);
        return;
    }
    TBatchRequest request;
    request.Operation = operation;
    request.Sources = paths;
    request.Destination = dest.Path;
    StartFileBatch(request);
    if (dest.MakeDefault)
        m_settings.DefaultFolder = dest.Path; // kept with the other settings when the window closes
}

void TForm1::SelDeleteClick()
{
    if (m_batch->Busy())
        return;
    SetMarkDrawMode(true);
    const QStringList paths = MarkedPaths();
    if (paths.isEmpty()) {
        SetMarkDrawMode(false);
        SayNothingMarked();
        return;
    }
    if (!ConfirmTrash(paths)) {
        SetMarkDrawMode(false);
        return;
    }
    TBatchRequest request;
    request.Operation = TBatchOperation::Delete;
    request.Sources = paths;
    StartFileBatch(request);
}

bool TForm1::ConfirmTrash(const QStringList& paths)
{
    const QString text = paths.size() == 1
        ? QStringLiteral("「%1」をごみ箱に移動しますか?").arg(QFileInfo(paths.front()).fileName())
        : QStringLiteral("選択された %1 個のファイルをごみ箱に移動しますか?").arg(paths.size());
    return AskTrim(QStringLiteral("ファイルの削除"), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Files on the clipboard into the open folder, or into the folder tree's folder while the tree has
// the focus: moved when they were cut, else copied. Cut files leave the clipboard with the paste, as
// in the desktop's file managers: they will not be where it says any more.
void TForm1::Paste1Click()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QString folder = m_folderTree->hasFocus() ? m_folderTree->SelectedFolder() : m_openFolderPath;
    if (data == nullptr || !OffersFiles(*data) || folder.isEmpty() || m_batch->Busy())
        return;
    const TClipboardFiles files = ClipboardFiles(*data);
    if (files.Empty()) {
        AskTrim(QStringLiteral("ファイル操作"), QStringLiteral("クリップボードに貼り付けられるファイルがありません。"),
                QMessageBox::Ok);
        return;
    }
    IntoFolder(folder, files, files.Cut);
    if (files.Cut && !files.Paths.isEmpty())
        QGuiApplication::clipboard()->clear();
}

// Files from elsewhere (pasted or dropped) copied or moved into Folder. Entries that name no file
// this program can take (another computer's, a name that is not UTF-8) are named in the batch's
// summary as not done; with nothing else, that summary is all that follows.
void TForm1::IntoFolder(const QString& folder, const TClipboardFiles& files, bool move)
{
    if (folder.isEmpty() || m_batch->Busy())
        return;
    TBatchRequest request;
    request.Operation = move ? TBatchOperation::Move : TBatchOperation::Copy;
    request.Sources = files.Paths;
    request.Destination = folder;
    for (const TEntryNotTaken& e : EntriesNotTaken(files))
        request.NotTaken.push_back({e.Entry, QString(), TFileOutcome::Failed, e.Reason});
    if (request.Sources.isEmpty())
        ReportFileBatch(request, TBatchReport());
    else
        StartFileBatch(request);
}

void TForm1::Tool_Delete()
{
    if (m_shown.Loading() || m_batch->Busy())
        return;
    QString path;
    if (TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex()))
        path = e->Path;
    if (path.isEmpty() || !ConfirmTrash({path}))
        return;
    TBatchRequest request;
    request.Operation = TBatchOperation::Delete;
    request.Sources = {path};
    StartFileBatch(request);
    if (m_batch->Busy())
        m_deletingCurrent = path;
}

// The current file is gone. When it was the list's last entry, no entry takes its place: the panels
// are cleared and the picture view returns to the browser (the rescan that follows drops the entry).
// Otherwise the rescan makes the entry that moved up to its index current and shows it.
void TForm1::CurrentFileDeleted(const QString& path)
{
    const int index = GetCurrentIndex();
    if (index < 0 || index != m_fileCount - 1)
        return;
    if (TEntryLock e = LockEntry(*m_fileList, index); !e || e->Path != path)
        return;
    SetFileCount(m_fileCount - 1);
    if (m_shown.OnFace())
        ReturnFromPicture();
    ClearPanels();
}

// A batch has ended: the files not done are named and the folder is read again.
void TForm1::FileBatchFinished(const TBatchRequest& request, const TBatchReport& report)
{
    if (m_batchProgress)
        m_batchProgress->close();
    m_batchProgress = nullptr;
    SetMarkDrawMode(false);
    if (const QString deleted = std::exchange(m_deletingCurrent, QString());
        !deleted.isEmpty() && report.Files.size() == 1 && report.Files.front().Outcome == TFileOutcome::Done)
        CurrentFileDeleted(deleted);
    ReportFileBatch(request, report);
    Refresh1Click(); // a picture view whose file went shows the entry that takes its place
}

void TForm1::ReportFileBatch(const TBatchRequest& request, const TBatchReport& report)
{
    ShowDoneLine(BatchDoneLine(request, report));
    if (!report.AllDone() || report.HasNotes() || !request.NotTaken.empty())
        ShowSummary(QStringLiteral("ファイル操作"), SummarizeBatch(request, report));
}

// A command for the marked files that has none to work on says so in the status bar and does
// nothing more; MarkedButNone: files are marked, but none of the kind the command takes (JPEG).
void TForm1::SayNothingMarked(bool markedButNone)
{
    ShowDoneLine(markedButNone ? QStringLiteral("選択されたファイルに JPEG ファイルがありません")
                               : QStringLiteral("選択されたファイルがありません"));
}

// The line stands over the entry's text for a while (the passes that follow a command use the task
// area, and a rescan rewrites the entry's text at once). In the picture view the bar is the shown
// picture's, its summary and read-out: the line is not put over them.
void TForm1::ShowDoneLine(const QString& text)
{
    if (m_shown.OnFace())
        return;
    constexpr int kShownMs = 20000;
    statusBar()->showMessage(text, kShownMs);
}

bool TForm1::FileBatchBusy() const { return m_batch->Busy(); }
