/*
 * Collects the settings for rendering comparison sheets and drives a TSheetRunner that does the
 * work. Start builds a request from the controls and the current pane paths. The runner's signals
 * then feed the log, the gauge and the preview, and its questions about existing files are
 * answered through AskReplace. Finished comes back to RunEnded, which re-enables Start and emits
 * RunFinished. The output folder is read from the settings key when the dialog is built and
 * written back in done. Ending the dialog, or destroying it, while a run is busy aborts the run
 * and waits for it.
 */
#include "compare/frames/PrintDialog.h"

#include "compare/core/SheetPage.h"
#include "picture/PictureView.h"
#include "platform/RegKey.h"
#include "viewer/frames/AskUser.h"
#include "viewer/frames/MoveFilesDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The key holding the output folder: FormCreate reads it and FormClose writes it.
const QString kSettingsKey = QStringLiteral("\\SOFTWARE\\TOVAN\\MIVELA");
const QString kCaption = QStringLiteral("比較画像の生成");

} // namespace

// The pane paths come from a callback called at each start, so a request takes the files the panes
// hold at that moment, not at construction.
TPrintDIalog::TPrintDIalog(TPanePaths panePaths, QWidget* parent)
    : QDialog(parent), m_panePaths(std::move(panePaths)), m_runner(new TSheetRunner(this))
{
    setWindowTitle(kCaption);
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);

    Label1 = new QLabel(QStringLiteral("画像出力先フォルダ"), this);
    Folder = new QLineEdit(this);
    Button1 = new QPushButton(QStringLiteral("参照..."), this);
    Label2 = new QLabel(QStringLiteral("出力ファイル名の頭文字"), this);
    FileHeader = new QLineEdit(this);
    Label3 = new QLabel(QStringLiteral("出力段数"), this);
    ElSpinEdit1 = new QSpinBox(this);
    ElSpinEdit1->setRange(0, 100);
    ElSpinEdit1->setSingleStep(1); // Page Up and Page Down step by 10
    ElSpinEdit1->setValue(0);
    RadioGroup1 = new QGroupBox(QStringLiteral("出力方法"), this);
    // The items side by side, each as wide as its caption needs in the font the locale picks.
    auto* formats = new QHBoxLayout(RadioGroup1);
    // One radio button per sheet format, with the first one checked; only the second one's state
    // reaches the request.
    for (int k = 0; k < kSheetFormatCount; ++k) {
        FormatButtons[std::size_t(k)] = new QRadioButton(SheetFormat(k).Name, RadioGroup1);
        formats->addWidget(FormatButtons[std::size_t(k)]);
    }
    formats->addStretch(1);
    FormatButtons[0]->setChecked(true);
    Label4 = new QLabel(QStringLiteral("AdobeRGB処理の対象とする列"), this);
    CheckListBox1 = new QListWidget(this);
    // Eight checkable columns; item c-1 maps to request.Adobe[c-1] in Request.
    for (int c = 1; c <= 8; ++c) {
        auto* item = new QListWidgetItem(QString::number(c) + QStringLiteral("列目"), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    Label5 = new QLabel(QStringLiteral("飛び画像の背景の明るさ"), this);
    Label6 = new QLabel(QStringLiteral("原画のまま"), this);
    Label7 = new QLabel(QStringLiteral("明るく"), this);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    // The brightness runs from 0 to 255 and starts at 50; Request passes it on as it is.
    TrackBar1->setRange(0, 255);
    TrackBar1->setValue(50);
    TrackBar1->setTickInterval(10);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    Button2 = new QPushButton(QStringLiteral("処理開始"), this);
    StopButton = new QPushButton(QStringLiteral("中止"), this);
    Gauge = new QProgressBar(this);
    MemoText = new QPlainTextEdit(this);
    MemoText->setReadOnly(true);
    MemoText->setPlainText(QStringLiteral("動作ログ..."));
    PreviewView = new TPictureView(this);
    PreviewView->SetMouseInteract(TPictureView::miZoom | TPictureView::miScroll | TPictureView::miSelect);

    auto* settings = new QGridLayout;
    settings->addWidget(Label1, 0, 0, 1, 2);
    settings->addWidget(Folder, 1, 0);
    settings->addWidget(Button1, 1, 1);
    settings->addWidget(Label2, 2, 0, 1, 2);
    settings->addWidget(FileHeader, 3, 0, 1, 2);
    auto* rows = new QHBoxLayout;
    rows->addWidget(Label3);
    rows->addWidget(ElSpinEdit1);
    rows->addStretch(1);
    settings->addLayout(rows, 4, 0, 1, 2);
    settings->addWidget(RadioGroup1, 5, 0, 1, 2);
    settings->addWidget(Label4, 6, 0, 1, 2);
    settings->addWidget(CheckListBox1, 7, 0, 1, 2);
    settings->addWidget(Label5, 8, 0, 1, 2);
    settings->addWidget(TrackBar1, 9, 0, 1, 2);
    auto* ends = new QHBoxLayout;
    ends->addWidget(Label6);
    ends->addStretch(1);
    ends->addWidget(Label7);
    settings->addLayout(ends, 10, 0, 1, 2);
    auto* run = new QHBoxLayout;
    run->addWidget(Button2);
    run->addWidget(StopButton);
    settings->addLayout(run, 11, 0, 1, 2);
    settings->addWidget(Gauge, 12, 0, 1, 2);

    auto* right = new QVBoxLayout;
    right->addWidget(PreviewView, 3);
    right->addWidget(MemoText, 2);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(settings, 0);
    layout->addLayout(right, 1);
    // The window's fixed size, or what its controls need in a font whose lines are taller (the
    // Japanese fonts): a control is never squeezed below the size it shows whole at.
    setFixedSize(QSize(684, 466).expandedTo(layout->minimumSize()));

    connect(Button1, &QPushButton::clicked, this, &TPrintDIalog::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TPrintDIalog::Button2Click);
    connect(StopButton, &QPushButton::clicked, this, &TPrintDIalog::StopClick);
    connect(m_runner, &TSheetRunner::Log, this, &TPrintDIalog::LogLine);
    // max(1, total) keeps a valid range when the total is 0; a QProgressBar with an empty range
    // shows a busy indicator instead.
    connect(m_runner, &TSheetRunner::Progress, this, [this](int done, int total) {
        Gauge->setRange(0, std::max(1, total));
        Gauge->setValue(done);
    });
    connect(m_runner, &TSheetRunner::PageWritten, this, [this](const QString&, const QImage& page) {
        // The whole page at a glance; the mouse zooms into it.
        PreviewView->SetBitmap(page);
        PreviewView->Fit();
    });
    // When the runner asks about an existing file, it is answered through AskReplace, or with Stop
    // when no AskReplace is set.
    connect(m_runner, &TSheetRunner::Question, this, [this](const QString& path) {
        m_runner->Answer(AskReplace ? AskReplace(path) : TSheetReplace::Stop);
    });
    connect(m_runner, &TSheetRunner::Finished, this, &TPrintDIalog::RunEnded);

    // Yes gives Replace and Yes to All gives ReplaceAll; No, or closing the box, gives Stop.
    AskReplace = [this](const QString& path) {
        switch (AskUser(this, kCaption, path + QStringLiteral(" は既に存在します。置き換えますか?"),
                        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No)) {
        case QMessageBox::Yes: return TSheetReplace::Replace;
        case QMessageBox::YesToAll: return TSheetReplace::ReplaceAll;
        default: return TSheetReplace::Stop;
        }
    };
    ShowError = [this](const QString& text) { AskUser(this, kCaption, text, QMessageBox::Ok, QMessageBox::Warning); };

    // Start is enabled and Stop disabled until a run begins.
    SetRunning(false);
    FormCreate();
}

TPrintDIalog::~TPrintDIalog()
{
    // Aborting and then waiting makes sure no run outlives the dialog that receives its signals.
    m_runner->Abort();
    m_runner->Wait();
}

void TPrintDIalog::FormCreate()
{
    TRegistry reg;
    // When the key cannot be opened for reading, the folder field stays empty.
    if (reg.OpenKey(kSettingsKey, false))
        Folder->setText(reg.ReadString(QStringLiteral("folder")));
}

void TPrintDIalog::FormClose()
{
    TRegistry reg;
    if (reg.OpenKey(kSettingsKey, true))
        reg.WriteString(QStringLiteral("folder"), Folder->text());
}

// Both accept and reject end here. A busy run is aborted and waited on before the folder is saved,
// so the folder is stored whichever way the dialog ends.
void TPrintDIalog::done(int result)
{
    if (m_runner->Busy()) {
        m_runner->Abort();
        m_runner->Wait();
    }
    FormClose();
    QDialog::done(result);
}

void TPrintDIalog::Button1Click()
{
    // The picker starts at the field's folder; one not made yet starts it at the nearest folder above
    // it that is there, not at the home folder.
    QString start = QDir::cleanPath(Folder->text().trimmed());
    // Walks up to the nearest existing folder. For example, with only "/a" existing, "/a/b/c"
    // becomes "/a/b" and then "/a". The walk stops at "/", and a relative path is never walked.
    while (QDir::isAbsolutePath(start) && !QFileInfo(start).isDir() && start != QLatin1String("/"))
        start = QFileInfo(start).path();
    const TFolderChoice choice = AskMoveFilesFolder(this, QStringLiteral("フォルダの参照"), Label1->text(),
                                                    Folder->text().trimmed().isEmpty() ? QString() : start, false);
    if (!choice.Path.isEmpty())
        Folder->setText(choice.Path);
}

TSheetRequest TPrintDIalog::Request() const
{
    TSheetRequest request;
    // Without a callback the request carries no paths.
    if (m_panePaths)
        request.Paths = m_panePaths();
    request.Folder = Folder->text();
    request.Prefix = FileHeader->text();
    request.RowLimit = ElSpinEdit1->value();
    // Format is 1 when the second button is checked, otherwise 0.
    request.Format = FormatButtons[1]->isChecked() ? 1 : 0;
    // The loop is bounded by both the list and the Adobe array, so a size mismatch between them
    // cannot overrun either.
    for (int c = 0; c < CheckListBox1->count() && c < int(request.Adobe.size()); ++c)
        request.Adobe[std::size_t(c)] = CheckListBox1->item(c)->checkState() == Qt::Checked;
    request.Brightness = TrackBar1->value();
    return request;
}

void TPrintDIalog::Button2Click()
{
    // A second click while a run is busy is ignored.
    if (m_runner->Busy())
        return;
    if (Folder->text().trimmed().isEmpty()) {
        if (ShowError)
            ShowError(QStringLiteral("画像出力先フォルダを指定してください。"));
        return;
    }
    // The slash goes into the field itself, so the folder saved in done keeps it; for example,
    // "out" becomes "out/".
    if (!Folder->text().endsWith(QLatin1Char('/')))
        Folder->setText(Folder->text() + QLatin1Char('/'));
    // When Start refuses, the gauge and the buttons are left as they were.
    if (m_runner->Start(Request())) {
        Gauge->setRange(0, 1);
        Gauge->setValue(0);
        SetRunning(true);
    }
}

// Only asks the runner to stop; the buttons come back when Finished reaches RunEnded.
void TPrintDIalog::StopClick() { m_runner->Abort(); }

void TPrintDIalog::LogLine(const QString& text) { MemoText->appendPlainText(text); }

void TPrintDIalog::SetRunning(bool running)
{
    Button2->setEnabled(!running);
    StopButton->setEnabled(running);
}

void TPrintDIalog::RunEnded(const TSheetReport& report)
{
    SetRunning(false);
    // An error is logged and shown, while a stopped run is only logged; a run that completed
    // normally logs nothing here.
    if (!report.Error.isEmpty()) {
        LogLine(report.Error);
        if (ShowError)
            ShowError(report.Error);
    } else if (report.Stopped)
        LogLine(QStringLiteral("処理を中止しました"));
    // Emitted for every ending: completed, stopped or failed.
    emit RunFinished(report);
}
