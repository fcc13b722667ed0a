// The JPEG marker editor: the current file's or every marked JPEG file's JFIF, ICC and comment
// segments rewritten without touching the picture, each file replaced safely (its unedited form sent
// to the trash on request), and the current file's embedded profile saved as a file.
#include "viewer/form/MainForm.h"

#include "formats/ExifReader.h"
#include "formats/ExifThumbnailRebuild.h"
#include "metadata/EmbeddedData.h"
#include "metadata/ExifFile.h"
#include "platform/SafeFile.h"
#include "viewer/core/FileSteps.h"
#include "viewer/core/InfoItems.h"
#include "viewer/core/JpegMarkers.h"
#include "viewer/frames/EditMakerDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <unistd.h>

namespace {

// The comment the dialog starts with: the entry's, or, while the thumbnail pass has not read the
// file yet, the file's own (an empty box must never stand for a comment that was not read).
QString commentForDialog(const QString& path, bool entryRead, bool hasComment, const QString& comment)
{
    if (entryRead)
        return hasComment ? comment : QString();
    TExifData exif;
    QImage thumb;
    TResourceBlock block;
    ReadExifData(path, thumb, block, exif);
    return exif.HasComment ? exif.Comment : QString();
}

} // namespace

void TForm1::CreateMarkerActions()
{
    MarkerEditButton = AddAction("ToolButton8", QStringLiteral("JPEG マーカー編集"));
    connect(MarkerEditButton, &QAction::triggered, this, &TForm1::Tool_ICC);
    connect(MarkerEditTools, &QAction::triggered, this, &TForm1::Tool_ICC);
    MarkerEditBatch = AddAction("JPEG2", QStringLiteral("&JPEGマーカー編集"));
    connect(MarkerEditBatch, &QAction::triggered, this, &TForm1::JPEG2Click);
}

// The dialog with the settings' switches and the page shown last.
void TForm1::PrepareMarkerDialog(TEditMakerDialog& d)
{
    d.time->setChecked(m_settings.setup_app_time);
    d.Conform->setChecked(m_settings.setup_app_noconf);
    d.Trash->setChecked(!m_settings.setup_app_notrash);
    d.Pages->setCurrentIndex(m_markerPage);
    d.ExportEmbeddedIcc = [this](const QString& path) { ExportEmbeddedIcc(path); };
}

// Opens the dialog with nothing changed yet and the comment as it stands; when it is accepted, keeps
// its switches and asks before the files named by Subject are replaced. True when the edit goes ahead.
bool TForm1::RunMarkerDialog(TEditMakerDialog& d, const QString& subject)
{
    d.noEditExif->setChecked(true);
    d.noEdit->setChecked(true);
    // The file's comment whole; what the box shows of it counts as left as it was.
    d.ShowComment(d.InitialComment);
    const bool accepted = RunDialog(d);
    m_markerPage = d.Pages->currentIndex();
    if (!accepted)
        return false;
    m_settings.setup_app_time = d.time->isChecked();
    m_settings.setup_app_noconf = d.Conform->isChecked();
    m_settings.setup_app_notrash = !d.Trash->isChecked();
    return ConfirmReplace(!d.Trash->isChecked() && !d.Conform->isChecked(), QStringLiteral("マーカー編集"), subject);
}

// Rewrites one file by the dialog's choices: into a temporary file beside it, then (with the
// thumbnail rebuilt and the time kept on request) in its place, the unedited file to the trash
// when asked. Whether it was done, and what to tell the user (nothing on success; a note when it
// is done but not yet safely on the disk). A thumbnail that cannot be rebuilt is told; the other
// edits are still saved (with none, the file is left alone).
TFileStep TForm1::RewriteMarkersOf(const QString& path, const TEditMakerDialog& d)
{
    const QString failure = QStringLiteral("処理しようとした ") + path + QStringLiteral(" のマーカー編集に失敗しました。");
    TTempFile temp;
    if (const TSafeResult made = CreateTempBeside(path, QStringLiteral("RETAG"), temp); !made.Ok())
        return {false, failure + QLatin1Char('\n') + made.Message};
    ::close(temp.Fd);
    TJpegMarkerOptions options;
    options.ConvertToJfif = d.convJFIF->isChecked();
    options.Icc = d.addICC->isChecked() ? TIccEdit::Add : d.DelICC->isChecked() ? TIccEdit::Remove : TIccEdit::Keep;
    options.IccProfilePath = d.ChosenProfile();
    options.Comment = d.comment->toPlainText();
    options.InitialComment = d.InitialComment;
    const TJpegMarkerResult rewritten = RewriteMarkers(path, temp.Path, options);
    if (!rewritten.Ok) {
        QFile::remove(temp.Path);
        return {false, failure + (rewritten.Message.isEmpty() ? QString() : QLatin1Char('\n') + rewritten.Message)};
    }
    // Converting to JFIF drops the Exif data and its thumbnail with it: nothing to rebuild.
    QString thumbFailed;
    if (d.isThumb->isChecked() && !options.ConvertToJfif && !RebuildExifThumbnail(temp.Path)) {
        thumbFailed = QStringLiteral("処理しようとした ") + path + QStringLiteral(" のサムネイル再構築に失敗しました。");
        if (options.Icc == TIccEdit::Keep && options.Comment == options.InitialComment) {
            QFile::remove(temp.Path);
            return {false, thumbFailed + QStringLiteral("ファイルは変更していません。")};
        }
        thumbFailed += QStringLiteral("サムネイル以外の編集は保存しました。");
    }
    TSafeOptions safe;
    safe.KeepModificationTime = d.time->isChecked();
    const TSafeResult placed =
        d.Trash->isChecked() ? TrashAndReplaceWithTemp(temp.Path, path, safe) : ReplaceWithTemp(temp.Path, path, safe);
    if (!placed.Ok()) {
        if (!placed.Holds(temp.Path)) // never the file the layer names as holding the original
            QFile::remove(temp.Path);
        return {false, failure + QLatin1Char('\n') + placed.Message};
    }
    // done; a note when it is not yet safely on the disk
    if (thumbFailed.isEmpty() || placed.Message.isEmpty())
        return {true, thumbFailed + placed.Message};
    return {true, thumbFailed + QLatin1Char('\n') + placed.Message};
}

void TForm1::Tool_ICC()
{
    const int index = GetCurrentIndex();
    if (m_shown.Loading() || index < 0)
        return;
    TEditMakerDialog d(this);
    PrepareMarkerDialog(d);
    QString path, comment;
    bool entryRead = false, hasComment = false;
    {
        TEntryLock e = LockEntry(*m_fileList, index);
        if (!e || !IsJpegKind(e->Kind))
            return;
        path = e->Path;
        const bool profile = e->IccOffset != 0;
        d.DelICC->setEnabled(profile);
        d.outbtn->setEnabled(profile);
        d.noEdit->setText(profile ? QStringLiteral("変更しない (内蔵)") : QStringLiteral("変更しない (なし)"));
        const bool exif = e->Exif != nullptr && e->Kind == fkExifJpeg;
        d.noEditExif->setText(exif ? QStringLiteral("変更しない (EXIF)") : QStringLiteral("変更しない (JFIF)"));
        d.convJFIF->setEnabled(exif);
        d.isThumb->setEnabled(exif && e->Exif->ThumbOffset != 0);
        entryRead = e->ThumbDone == 10;
        hasComment = e->HasComment != 0;
        comment = e->Comment;
    }
    d.InitialComment = commentForDialog(path, entryRead, hasComment, comment);
    if (!RunMarkerDialog(d, path))
        return;
    if (const TFileStep step = RewriteMarkersOf(path, d); !step.Message.isEmpty())
        AskTrim(QStringLiteral("マーカー編集"), step.Message, QMessageBox::Ok);
    ForgetFileDate(*m_fileList, path);
    Refresh1Click();
}

// Every marked JPEG file by one set of choices; the marked files that are not JPEGs are unmarked.
// A file that fails is reported at the end; the others are done.
void TForm1::JPEG2Click()
{
    QStringList files;
    bool anyMarked = false;
    {
        std::lock_guard lock(m_fileList->Lock);
        for (int i = 0; i < m_fileList->Count(); ++i) {
            TImageCache& e = *m_fileList->Items[std::size_t(i)];
            if (e.Marked != 1)
                continue;
            anyMarked = true;
            if (!IsJpegKind(e.Kind)) {
                e.Marked = 0;
                RepaintItem(i);
                continue;
            }
            files << e.Path;
        }
    }
    if (files.isEmpty()) {
        SayNothingMarked(anyMarked);
        return;
    }
    TEditMakerDialog d(this);
    PrepareMarkerDialog(d);
    d.setWindowTitle(d.windowTitle() + QStringLiteral(" (一括処理)"));
    d.noEdit->setText(QStringLiteral("変更しない"));
    d.outbtn->setEnabled(false);
    d.isThumb->setEnabled(true);
    QString path, comment;
    bool entryRead = false, hasComment = false;
    if (TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex())) {
        path = e->Path;
        entryRead = e->ThumbDone == 10;
        hasComment = e->HasComment != 0;
        comment = e->Comment;
    }
    if (!path.isEmpty())
        d.InitialComment = commentForDialog(path, entryRead, hasComment, comment);
    if (!RunMarkerDialog(d, QString::number(files.size()) + QStringLiteral(" 個のファイル")))
        return;
    std::vector<TFileStep> steps;
    for (const QString& path : files) {
        steps.push_back(RewriteMarkersOf(path, d));
        ForgetFileDate(*m_fileList, path);
    }
    if (const TBatchSummary summary = FileStepsSummary(steps, QStringLiteral("のマーカーを編集しました")); summary.Failure)
        ShowSummary(QStringLiteral("マーカー編集"), summary);
    Refresh1Click();
}

// The current file's embedded profile as a file of its own.
void TForm1::ExportEmbeddedIcc(const QString& destPath)
{
    QByteArray profile;
    if (TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex()); e && e->IccOffset != 0)
        profile = ReadEntryProfile(*e);
    const bool done = !profile.isEmpty() && WriteFileSafely(destPath, profile, QFileInfo::exists(destPath)).Ok();
    if (!done)
        AskTrim(QStringLiteral("マーカー編集"), QStringLiteral("プロファイル書き出しに失敗しました。"), QMessageBox::Ok);
}
