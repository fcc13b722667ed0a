// The image-information CSV of the marked entries, and the L*a*b* export of the current JPEG or of
// every marked one. The CSV is composed at once from the entries' detail-list texts; the L*a*b*
// conversion runs on a worker under the status bar's task label and gauge, and asks the window
// where each picture goes.
#include "viewer/form/MainForm.h"

#include "viewer/core/ImageInfoCsv.h"
#include "viewer/frames/LabExporter.h"
#include "viewer/frames/MoveFilesDialog.h"
#include "viewer/frames/OutputCSV.h"
#include "viewer/frames/OutputLab.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>

#include <mutex>

void TForm1::CreateExportActions()
{
    CSVC1 = AddAction("CSVC1", QStringLiteral("画像情報CSV出力(&I)"));
    connect(CSVC1, &QAction::triggered, this, &TForm1::CSVC1Click);
    LabExportBatch = AddAction("Lab2", QStringLiteral("L&*a*b* 画像出力"));
    connect(LabExportBatch, &QAction::triggered, this, &TForm1::Lab2Click);
    // The tools menu's item; the file popup's LabExportPopup triggers it.
    connect(LabExportTools, &QAction::triggered, this, &TForm1::Tool_LAB);

    m_labExport = std::make_unique<TLabExporter>();
    connect(m_labExport.get(), &TLabExporter::Progress, this, [this](int percent) { m_task->SetGauge(percent, 100); });
    connect(m_labExport.get(), &TLabExporter::Question, this, &TForm1::LabExportQuestion);
    connect(m_labExport.get(), &TLabExporter::Finished, this, &TForm1::LabExportFinished);

    AskExportFile = [this](const QString& proposed, const QString& filter, const QString& suffix) {
        QFileDialog d(this);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setNameFilter(filter);
        d.setDefaultSuffix(suffix);
        if (QFileInfo(proposed).isDir()) {
            d.setDirectory(proposed);
        } else {
            d.setDirectory(QFileInfo(proposed).path());
            d.selectFile(QFileInfo(proposed).fileName());
        }
        return d.exec() == QDialog::Accepted ? d.selectedFiles().value(0) : QString();
    };
    AskExportFolder = [this](const QString& caption, const QString& title, const QString& start) {
        return AskMoveFilesFolder(this, caption, title, start, false).Path;
    };
}

bool TForm1::LabExportBusy() const { return m_labExport->Busy(); }

void TForm1::CSVC1Click()
{
    TOutputCSV dialog(this);
    if (!RunDialog(dialog))
        return;
    const int mode = dialog.Mode();
    const QString name = AskExportFile(
        m_openFolderPath, QStringLiteral("CSVファイル(*.csv);;テキストファイル(*.txt);;すべてのファイル(*)"),
        QStringLiteral("csv"));
    if (name.isEmpty())
        return;
    const QByteArray csv = ImageInfoCsv(*m_fileList, m_columns, mode);
    // The save dialog has asked before an existing file is replaced.
    const TSafeResult r = WriteFileSafely(name, csv, QFileInfo::exists(name));
    if (!r.Ok()) {
        AskTrim(QStringLiteral("画像情報CSV出力"), name + QStringLiteral(" に書き込めませんでした。\n") + r.Message,
                QMessageBox::Ok);
        return;
    }
    ShowDoneLine(QStringLiteral("画像情報を %1 に出力しました").arg(name));
    if (!r.Message.isEmpty()) // written, but not yet safely on the disk
        AskTrim(QStringLiteral("画像情報CSV出力"), r.Message, QMessageBox::Ok);
}

void TForm1::Tool_LAB()
{
    if (m_shown.Loading() || m_labExport->Busy())
        return;
    QString path;
    {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e || !IsJpegKind(e->Kind))
            return;
        path = e->Path;
    }
    TOutputLab dialog(this);
    if (!RunDialog(dialog))
        return;
    TLabExportRequest request;
    request.Sources = {path};
    request.Bits16 = dialog.Bits16();
    StartLabExport(request);
}

// Every marked JPEG file in list order into one chosen folder; other kinds are passed over.
void TForm1::Lab2Click()
{
    if (m_labExport->Busy())
        return;
    TLabExportRequest request;
    int marked = 0;
    {
        std::lock_guard lock(m_fileList->Lock);
        for (const auto& e : m_fileList->Items)
            if (e->Marked == 1) {
                ++marked;
                if (IsJpegKind(e->Kind))
                    request.Sources << e->Path;
            }
    }
    // Nothing to convert: nothing is asked, the status bar says why.
    if (request.Sources.isEmpty()) {
        SayNothingMarked(marked > 0);
        return;
    }
    TOutputLab dialog(this);
    if (!RunDialog(dialog))
        return;
    request.Bits16 = dialog.Bits16();
    request.Batch = true;
    request.Folder =
        AskExportFolder(QStringLiteral("L*a*b*画像一括出力"), QStringLiteral("保存先を指定してください"), m_openFolderPath);
    if (request.Folder.isEmpty())
        return;
    StartLabExport(request);
}

void TForm1::StartLabExport(const TLabExportRequest& request)
{
    m_task->SetText(QStringLiteral("L*a*b*出力"), true);
    m_task->SetGauge(0, 100);
    m_labExport->Start(request);
}

// The worker asks where a picture goes: the save dialog for the current picture, the question
// before an existing file is replaced in a batch.
void TForm1::LabExportQuestion(const TLabQuestion& question)
{
    if (!question.Batch) {
        const QString name =
            AskExportFile(question.Proposed, QStringLiteral("Photoshop Image(*.psd)"), QStringLiteral("psd"));
        m_labExport->Answer({name, true}); // the dialog has asked before replacing
        return;
    }
    const bool replace = AskTrim(QStringLiteral("確認"), question.Proposed + QStringLiteral(" は既に存在します。上書きしますか？"),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
    m_labExport->Answer(replace ? TLabTarget{question.Proposed, true} : TLabTarget{});
}

// The run ends at a failure: the line and the message say so, why, and what was left.
void TForm1::LabExportFinished(const TLabExportRequest&, const TLabExportReport& report)
{
    m_task->Clear();
    if (!report.Failure.isEmpty()) {
        ShowDoneLine(QStringLiteral("L*a*b* 画像出力は失敗のため中止しました（%1 個のファイルを出力）：%2")
                         .arg(report.Written)
                         .arg(QString(report.Failure).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        QString text = report.Failure + QStringLiteral("\nここで出力を中止しました。");
        if (report.NotReached > 0)
            text += QStringLiteral("残りの %1 個のファイルは出力していません。").arg(report.NotReached);
        AskTrim(QStringLiteral("L*a*b* 画像出力"), text, QMessageBox::Ok);
        return;
    }
    ShowDoneLine(report.Stopped ? QStringLiteral("L*a*b* 画像出力を中止しました（%1 個のファイルを出力）").arg(report.Written)
                                : QStringLiteral("%1 個の L*a*b* 画像を出力しました").arg(report.Written));
}
