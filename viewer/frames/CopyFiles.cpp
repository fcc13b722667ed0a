#include "viewer/frames/CopyFiles.h"

#include "platform/Volumes.h"
#include "viewer/core/MediaWatch.h"
#include "viewer/frames/AskUser.h"
#include "viewer/frames/ImportRunner.h"
#include "viewer/frames/MoveFilesDialog.h"
#include "viewer/frames/SummaryBox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QShowEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
constexpr int kRowRole = Qt::UserRole + 1; // the plan's row of a list item
enum { kColName, kColFolder, kColSource, kColSourceFolder, kColStatus };

QString WithSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The source field. Its text is red while the source is on no removable medium; opening the
// drop-down (the media on offer) makes it black again.
class TSourceCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    void SetNotRemovable(bool on)
    {
        QPalette p = lineEdit() ? lineEdit()->palette() : palette();
        p.setColor(QPalette::Text, on ? QColor(Qt::red) : QApplication::palette(this).color(QPalette::Text));
        if (lineEdit())
            lineEdit()->setPalette(p);
    }
    void showPopup() override
    {
        SetNotRemovable(false);
        QComboBox::showPopup();
    }
};

void StrikeOut(QTreeWidgetItem* item)
{
    QFont f = item->font(0);
    f.setStrikeOut(true);
    for (int c = 0; c < item->columnCount(); ++c)
        item->setFont(c, f);
}
} // namespace

TCopyFiles::TCopyFiles(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ファイル取り込み"));
    resize(760, 480);
    auto* layout = new QVBoxLayout(this);

    auto* bar = new QToolBar(this);
    const auto button = [&](const char* name, const QString& caption, const QString& hint) {
        QAction* a = bar->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint.isEmpty() ? caption : hint);
        return a;
    };
    DoCopyB = button("DoCopyB", QStringLiteral("実行"), QStringLiteral("取り込みを開始"));
    Reflesh = button("Reflesh", QStringLiteral("更新"), QStringLiteral("最新の情報に更新"));
    EjectButton = button("ToolButton8", QStringLiteral("イジェクト"), QStringLiteral("メディアを取り出す"));
    RemoveButton = button("ToolButton9", QStringLiteral("取り外し"), QString());
    SetupButton = button("ToolButton10", QStringLiteral("設定"), QStringLiteral("取り込みの設定"));
    StopButton = button("ToolButton5", QStringLiteral("中止"), QString());
    StopButton->setVisible(false);
    layout->addWidget(bar);

    auto* from = new QHBoxLayout;
    from->addWidget(new QLabel(QStringLiteral("転送元"), this));
    SourceCombo = new TSourceCombo(this);
    SourceCombo->setObjectName(QStringLiteral("PTShellCombo1"));
    SourceCombo->setEditable(true);
    // A typed path is the source as typed: the cards in the list are offered below the field, and
    // only one the user picks replaces the text (the combo's own completion would have made a typed
    // ".../card" into the listed ".../card2"). Paths differ by case, and typed ones stay out of the list.
    SourceCombo->setInsertPolicy(QComboBox::NoInsert);
    auto* completer = new QCompleter(SourceCombo->model(), SourceCombo);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    SourceCombo->setCompleter(completer);
    from->addWidget(SourceCombo, 1);
    BrowseSourceButton = new QPushButton(QStringLiteral("参照"), this);
    BrowseSourceButton->setToolTip(QStringLiteral("フォルダ選択"));
    from->addWidget(BrowseSourceButton);
    layout->addLayout(from);
    auto* to = new QHBoxLayout;
    to->addWidget(new QLabel(QStringLiteral("転送先"), this));
    DestFolLabel = new QPushButton(this); // the destination; a click picks another
    DestFolLabel->setObjectName(QStringLiteral("DestFolLabel"));
    DestFolLabel->setFlat(true);
    DestFolLabel->setStyleSheet(QStringLiteral("text-align: left"));
    to->addWidget(DestFolLabel, 1);
    BrowseTargetButton = new QPushButton(QStringLiteral("参照"), this);
    BrowseTargetButton->setToolTip(QStringLiteral("フォルダ選択"));
    to->addWidget(BrowseTargetButton);
    layout->addLayout(to);

    FileList = new QTreeWidget(this);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setRootIsDecorated(false);
    FileList->setUniformRowHeights(true);
    FileList->setHeaderLabels({QStringLiteral("コピー先ファイル名"), QStringLiteral("コピー先サブフォルダ"),
                               QStringLiteral("コピー元ファイル名"), QStringLiteral("コピー元フォルダ"),
                               QStringLiteral("ステータス")});
    FileList->header()->resizeSection(kColName, 200);
    FileList->header()->resizeSection(kColFolder, 160);
    FileList->header()->resizeSection(kColSource, 120);
    FileList->header()->resizeSection(kColSourceFolder, 160);
    FileList->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FileList, 1);

    auto* bottom = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Status"));
    bottom->addWidget(m_status, 1);
    m_progress = new QProgressBar(this);
    m_progress->setVisible(false);
    bottom->addWidget(m_progress);
    layout->addLayout(bottom);

    m_popup = new QMenu(this);
    const auto item = [&](const QString& caption, const QKeySequence& key, auto handler) {
        QAction* a = m_popup->addAction(caption);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, handler);
        m_popupItems << a;
    };
    item(QStringLiteral("実行(&S)"), QKeySequence(Qt::CTRL | Qt::Key_S), &TCopyFiles::DoCopy);
    item(QStringLiteral("更新(&F)"), QKeySequence(Qt::CTRL | Qt::Key_F), &TCopyFiles::RefleshClick);
    item(QStringLiteral("すべて選択(&A)"), QKeySequence(Qt::CTRL | Qt::Key_A), &TCopyFiles::SelectAllClick);
    item(QStringLiteral("すべて解除(&U)"), QKeySequence(), &TCopyFiles::N1Click);
    connect(FileList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_popup->popup(FileList->viewport()->mapToGlobal(p)); });

    for (QPushButton* b : {BrowseSourceButton, BrowseTargetButton, DestFolLabel})
        b->setAutoDefault(false); // Enter in the source field builds the list, nothing more
    connect(DoCopyB, &QAction::triggered, this, &TCopyFiles::DoCopy);
    connect(Reflesh, &QAction::triggered, this, &TCopyFiles::RefleshClick);
    connect(EjectButton, &QAction::triggered, this, &TCopyFiles::ToolButton8Click);
    connect(RemoveButton, &QAction::triggered, this, &TCopyFiles::ToolButton9Click);
    connect(SetupButton, &QAction::triggered, this, &TCopyFiles::ToolButton10Click);
    connect(StopButton, &QAction::triggered, this, &TCopyFiles::ToolButton5Click);
    connect(BrowseSourceButton, &QPushButton::clicked, this, &TCopyFiles::SpeedButton1Click);
    connect(BrowseTargetButton, &QPushButton::clicked, this, &TCopyFiles::SpeedButton2Click);
    connect(DestFolLabel, &QPushButton::clicked, this, &TCopyFiles::SpeedButton2Click);
    connect(SourceCombo, &QComboBox::activated, this, [this] { RefleshClick(); });
    connect(SourceCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] { RefleshClick(); });

    m_tim.setInterval(1000);
    connect(&m_tim, &QTimer::timeout, this, &TCopyFiles::timTimer);

    m_devices = new TDeviceRunner(TDeviceLayer::System(), this);
    connect(m_devices, &TDeviceRunner::Step, this, &TCopyFiles::DeviceStep);
    connect(m_devices, &TDeviceRunner::Finished, this, &TCopyFiles::DeviceFinished);

    m_runner = new TImportRunner(this);
    connect(m_runner, &TImportRunner::Status, this, &TCopyFiles::ImportStatus);
    connect(m_runner, &TImportRunner::Question, this, [this](const TImportQuestion& q) {
        ShowJob(q.Index); // the file asked about
        m_runner->Answer(Ask(QStringLiteral("確認"), q.Text, QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry
                             ? TImportAnswer::Retry
                             : TImportAnswer::Cancel);
    });
    connect(m_runner, &TImportRunner::Finished, this,
            [this](const TImportRequest&, const TImportReport& report) { ImportFinished(report); });

    Ask = [this](const QString& caption, const QString& text, QMessageBox::StandardButtons buttons) {
        return int(AskUser(this, caption, text, buttons));
    };
    ShowSummary = [this](const QString& caption, const TBatchSummary& summary) {
        TSummaryBox(this, caption, summary).exec();
    };
    AskFolder = [this](const QString& caption, const QString& title, const QString& start, bool withDefault) {
        return AskMoveFilesFolder(this, caption, title, start, withDefault);
    };
}

TCopyFiles::~TCopyFiles() = default; // the runners, children, abort and join their workers

QString TCopyFiles::Source() const { return SourceCombo->currentText().trimmed(); }

void TCopyFiles::SetSource(const QString& folder) { SourceCombo->setEditText(folder); }

void TCopyFiles::SetDestination(const QString& folder)
{
    m_destination = folder;
    DestFolLabel->setText(QStringLiteral(" ") + folder);
    DestFolLabel->setToolTip(folder);
}

bool TCopyFiles::StopShown() const { return StopButton->isVisible(); }
bool TCopyFiles::Busy() const { return m_runner->Busy(); }
bool TCopyFiles::DeviceBusy() const { return m_devices->Busy(); }
void TCopyFiles::SetDeviceLayer(TDeviceLayer layer) { m_devices->SetLayer(std::move(layer)); }
int TCopyFiles::RowCount() const { return FileList->topLevelItemCount(); }
QString TCopyFiles::StatusText() const { return m_status->text(); }

void TCopyFiles::SetStatus(const QString& text, bool error)
{
    m_status->setText(text);
    m_status->setStyleSheet(error ? QStringLiteral("color: red") : QString());
}

bool TCopyFiles::ReadSettingClick()
{
    TRegistry reg;
    const bool complete = ::ReadSettingClick(reg, m_settings);
    setWindowTitle(CopyCaption(m_settings));
    return complete;
}

void TCopyFiles::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (e->spontaneous())
        return;
    if (!ReadSettingClick() && RunSetup) {
        RunSetup(true);
        ReadSettingClick();
    }
    // The drop-down offers the cards in place.
    for (const TVolume& v : RemovableMedia())
        SourceCombo->addItem(v.Root);
    TRegistry reg;
    SetSource(!m_callerSource.isEmpty() ? m_callerSource : ReadLastSource(reg));
    QString destination = m_destination;
    if (!m_callerDestination.isEmpty())
        destination = m_callerDestination;
    else
        ReadDefaultFolder(reg, destination);
    SetDestination(destination);
    RefleshClick();
}

void TCopyFiles::done(int result)
{
    if (m_runner->Busy()) {
        // The files under way are finished first; the window closes with the import's end.
        ToolButton5Click();
        connect(this, &TCopyFiles::ImportEnded, this, [this, result] { done(result); }, Qt::SingleShotConnection);
        return;
    }
    if (m_devices->Busy()) {
        // A udisks2 call cannot be broken off: the window closes once it has answered.
        m_closing = true;
        m_devices->Abort();
        SetStatus(QStringLiteral("デバイスの応答を待っています..."));
        connect(m_devices, &TDeviceRunner::Finished, this, [this, result] { done(result); }, Qt::SingleShotConnection);
        return;
    }
    m_tim.stop();
    TRegistry reg;
    WriteLastFolders(reg, Source(), m_destination);
    QDialog::done(result);
}

// ---- the list ----------------------------------------------------------------------------------

void TCopyFiles::RefleshClick() { Rebuild(QString(), false); }

// Builds the list anew: the source's device is probed first (on the worker; the list follows its
// answer), then the source is scanned. Note goes in front of the new status (a device's outcome).
void TCopyFiles::Rebuild(const QString& note, bool noteIsError)
{
    if (m_runner->Busy() || (m_devices->Busy() && !m_probing))
        return; // an eject or a stop rebuilds the list itself when it ends
    m_note = note;
    m_noteIsError = noteIsError;
    SetStatus(note, noteIsError);
    m_tim.stop();
    StopButton->setVisible(false);
    m_used = false;
    m_probing = false;
    FileList->clear();
    m_plan = {};
    RestoreControls();
    EjectButton->setEnabled(false);
    RemoveButton->setEnabled(false);
    RemoveButton->setToolTip(QStringLiteral("取り外し"));
    m_drive.clear();
    m_canStop = false;
    const QString source = Source();
    m_volume = source.isEmpty() ? TVolume{} : m_devices->Layer().VolumeOf(source);
    static_cast<TSourceCombo*>(SourceCombo)->SetNotRemovable(!source.isEmpty() && m_volume.Root.isEmpty());
    if (source.isEmpty()) {
        m_note.clear();
        return;
    }
    if (m_volume.Root.isEmpty()) {
        BuildList(); // on no removable drive: nothing to ask udisks2
        return;
    }
    m_probing = true;
    RestoreControls(); // 実行 waits for the list
    SetStatus(QStringLiteral("　ハードウェア調査中..."));
    TDeviceJob job;
    job.Probe = true;
    job.Volume = m_volume;
    m_devices->Start(job);
}

void TCopyFiles::BuildList()
{
    const QString note = std::exchange(m_note, QString());
    const bool noteIsError = std::exchange(m_noteIsError, false) && !note.isEmpty();
    const QString source = Source();
    SetStatus(QStringLiteral("ファイル検索中..."));
    m_plan = PlanImport(m_settings, WithSlash(source), m_destination);
    SetStatus(QStringLiteral("　確認処理中"));
    FillList();
    QString status = ScanStatusText(m_plan);
    if (m_plan.Unreadable > 0)
        status += QStringLiteral("  (名前が UTF-8 でないファイル %1 個は取り込めません)").arg(m_plan.Unreadable);
    SetStatus(note.isEmpty() ? status : note + QStringLiteral("　") + status.trimmed(), noteIsError);
    if (m_countdown > 0 && !m_plan.Rows.empty()) {
        m_tim.start();
        StopButton->setVisible(true);
    }
}

// The controls as the list's state has them: a used list takes only 更新 until it is built anew;
// a list that waits for the probe cannot be imported yet.
void TCopyFiles::RestoreControls()
{
    EnableControls(true);
    const bool importable = !m_used && !m_probing;
    DoCopyB->setEnabled(importable);
    m_popupItems[0]->setEnabled(importable); // 実行(&S)
    m_popupItems[2]->setEnabled(!m_used);    // すべて選択(&A)
    m_popupItems[3]->setEnabled(!m_used);    // すべて解除(&U)
}

void TCopyFiles::FillList()
{
    FileList->setUpdatesEnabled(false);
    for (int i = 0; i < int(m_plan.Rows.size()); ++i) {
        TImportRow& row = m_plan.Rows[size_t(i)];
        // A row still there keeps the user's check mark.
        if (const auto kept = m_keptChecks.constFind(row.SourcePath); kept != m_keptChecks.constEnd())
            row.Checked = *kept;
        // A file whose target is taken waits for the user's word: it starts unchecked.
        if (row.Clash != TImportClash::None)
            row.Checked = false;
        auto* item = new QTreeWidgetItem(FileList, {row.NewName, row.SubFolder, row.SourceName, row.SourceFolder,
                                                    row.Status});
        item->setData(0, kRowRole, i);
        item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
    }
    m_keptChecks.clear();
    FileList->setUpdatesEnabled(true);
}

QTreeWidgetItem* TCopyFiles::RowItem(int row) const { return FileList->topLevelItem(row); }

// Checks or unchecks every row whose check box is still open.
void TCopyFiles::CheckAll(bool checked)
{
    for (int i = 0; i < RowCount(); ++i)
        if (RowItem(i)->flags() & Qt::ItemIsUserCheckable)
            RowItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TCopyFiles::SelectAllClick()
{
    CheckAll(true);
    SetStatus(QStringLiteral("すべてのファイルを選択"));
}

void TCopyFiles::N1Click()
{
    CheckAll(false);
    SetStatus(QStringLiteral("すべてのファイルを解除"));
}

void TCopyFiles::timTimer()
{
    --m_countdown;
    SetStatus(QStringLiteral(" ") + QString::number(m_countdown) + QStringLiteral("秒後に自動実行します。"));
    if (m_countdown < 1) {
        m_tim.stop();
        DoCopy();
    }
}

void TCopyFiles::ToolButton5Click()
{
    m_countdown = 0;
    m_tim.stop();
    SetStatus(QStringLiteral("キャンセルされました"));
    if (m_runner->Busy())
        m_runner->Abort();
    StopButton->setVisible(false);
}

// ---- the import --------------------------------------------------------------------------------

void TCopyFiles::EnableControls(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{BrowseSourceButton, BrowseTargetButton, SourceCombo, DestFolLabel})
        w->setEnabled(on);
    Reflesh->setEnabled(on);
    SetupButton->setEnabled(on);
    for (QAction* a : m_popupItems)
        a->setEnabled(on);
}

void TCopyFiles::DoCopy()
{
    if (m_devices->Busy())
        return; // the list waits for the probe, or the medium is on its way out
    m_countdown = 0;
    StopButton->setVisible(false);
    SetStatus(QString());
    m_tim.stop();
    if (m_runner->Busy())
        return;
    if (m_used) {
        SetStatus(QStringLiteral("ファイルリストを更新してください。"));
        return;
    }
    if (m_destination.isEmpty()) {
        SetStatus(QStringLiteral("取り込み先を指定してください"), true);
        return;
    }
    // The targets again: the destination may have changed, and files may have appeared in it.
    PlanTargets(m_plan, m_destination);
    m_request = {};
    m_request.Mode = m_settings.Moves() ? TImportMode::Move : TImportMode::Copy;
    m_request.Destination = m_destination;
    m_jobRows.clear();
    for (int i = 0; i < RowCount(); ++i) {
        QTreeWidgetItem* item = RowItem(i);
        const TImportRow& row = m_plan.Rows[size_t(item->data(0, kRowRole).toInt())];
        item->setText(kColStatus, row.Status);
        if (item->checkState(0) != Qt::Checked)
            continue;
        m_request.Jobs.push_back({row.SourcePath, row.TargetPath, row.Size});
        m_jobRows.push_back(i);
    }
    if (m_request.Jobs.empty()) {
        SetStatus(QStringLiteral("コピーするファイルがありません。"));
        return;
    }
    if (m_settings.file_use && m_settings.file_numset == 1) {
        TRegistry reg;
        WriteRunningNumber(reg, m_plan.NextNumber);
        m_settings.file_num = m_plan.NextNumber;
    }
    const TImportSpace space = ImportSpace(m_request);
    if (!space.Enough()
        && Ask(QStringLiteral("確認"), ImportSpaceQuestion(space), QMessageBox::Yes | QMessageBox::Cancel)
            != QMessageBox::Yes) {
        SetStatus(QStringLiteral("キャンセルされました"));
        return;
    }
    m_used = true;
    StopButton->setVisible(true);
    DoCopyB->setEnabled(false);
    EnableControls(false);
    m_progress->setRange(0, int(m_request.Jobs.size()));
    m_progress->setValue(0);
    m_progress->setVisible(true);
    m_started = m_settled = m_endedCount = 0;
    m_ended.assign(m_request.Jobs.size(), false);
    m_runner->Start(m_request);
}

// The status line names the file the import waits on: the command, the source and its real target.
void TCopyFiles::ShowJob(int job)
{
    if (job < 0 || job >= int(m_request.Jobs.size()))
        return;
    const TImportJob& j = m_request.Jobs[size_t(job)];
    SetStatus(QStringLiteral("%1中: %2 → %3").arg(ImportVerb(m_request.Mode), j.Source, j.Target));
}

void TCopyFiles::ImportStatus(int job, TImportStatus status, const QString& message)
{
    if (job < 0 || job >= int(m_jobRows.size()))
        return;
    QTreeWidgetItem* item = RowItem(m_jobRows[size_t(job)]);
    item->setText(kColStatus, ImportStatusText(status));
    if (!message.isEmpty())
        item->setToolTip(kColStatus, message);
    if (status == TImportStatus::Processing) {
        // The file whose turn came: the bar and the status line follow it.
        m_started = std::max(m_started, job + 1);
        if (job == m_settled) {
            FileList->scrollToItem(item);
            FileList->setCurrentItem(item);
            ShowJob(job);
        }
        return;
    }
    // The bar counts the files ended, and the line follows the first that has not.
    // A file in the destination is struck out, and so is one that failed: the import is done with it.
    if (status == TImportStatus::Copied || status == TImportStatus::Moved || status == TImportStatus::SourceNotDeleted
        || status == TImportStatus::Failed)
        StrikeOut(item);
    else if (status == TImportStatus::NotReached)
        item->setText(kColStatus, QStringLiteral("未処理"));
    if (!m_ended[size_t(job)]) {
        m_ended[size_t(job)] = true;
        m_progress->setValue(++m_endedCount);
    }
    const int first = m_settled;
    while (m_settled < int(m_ended.size()) && m_ended[size_t(m_settled)])
        ++m_settled;
    if (m_settled != first && m_settled < m_started) {
        QTreeWidgetItem* next = RowItem(m_jobRows[size_t(m_settled)]);
        FileList->scrollToItem(next);
        FileList->setCurrentItem(next);
        ShowJob(m_settled);
    }
}

void TCopyFiles::ImportFinished(const TImportReport& report)
{
    // Every row has been passed: its check box is done with. Every row that was not imported is
    // counted, whatever kept it out.
    TImportTally tally;
    tally.Rows = RowCount();
    for (int i = 0; i < RowCount(); ++i) {
        QTreeWidgetItem* item = RowItem(i);
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        if (item->checkState(0) == Qt::Checked)
            continue;
        const TImportRow& row = m_plan.Rows[size_t(item->data(0, kRowRole).toInt())];
        ++(row.Clash == TImportClash::None ? tally.Unchecked : tally.Taken);
    }
    TallyReport(tally, report);
    for (std::size_t j = 0; j < std::min(report.Jobs.size(), m_jobRows.size()); ++j)
        if (report.Jobs[j].Status == TImportStatus::NotReached)
            RowItem(m_jobRows[j])->setText(kColStatus, QStringLiteral("未処理"));
    StopButton->setVisible(false);
    m_progress->setVisible(false);
    RestoreControls();
    SetStatus(ImportEndText(m_request.Mode, tally), !tally.MayEject());
    if (const TBatchSummary summary = ImportSummary(m_request, report);
        !report.Aborted && (!report.Success() || !summary.Lines.isEmpty()))
        ShowSummary(QStringLiteral("ファイル取り込み"), summary);
    // The medium goes only when every file of the list is in the destination, or left out by the
    // user's own choice.
    if (tally.MayEject())
        StartDeviceJob(EjectButton->isEnabled() && m_settings.file_mediaoff,
                       RemoveButton->isEnabled() && m_settings.file_hardoff);
    emit ImportEnded(report.Success());
}

// ---- the medium --------------------------------------------------------------------------------

// Ejects the source's medium, trying up to five times 300 ms apart (a card reader may still be busy
// flushing); the list is then built anew.
void TCopyFiles::ToolButton8Click()
{
    RequestDevice(QString(), QStringLiteral("イジェクトできません"), true, false);
}

void TCopyFiles::ToolButton9Click()
{
    RequestDevice(QStringLiteral("ハードウェア停止中.."), QStringLiteral("ハードウェアの停止に失敗"), false, true);
}

// The eject and stop buttons: the countdown ends, and the source's device (found now when it was not
// yet) gets the request on the device worker; without a device the failure is shown.
void TCopyFiles::RequestDevice(const QString& status, const QString& failure, bool eject, bool stop)
{
    SetStatus(status);
    m_countdown = 0;
    m_tim.stop();
    if (m_devices->Busy() || m_runner->Busy())
        return;
    if (m_volume.Root.isEmpty())
        m_volume = m_devices->Layer().VolumeOf(Source());
    if (m_volume.Root.isEmpty()) {
        SetStatus(failure, true);
        return;
    }
    StartDeviceJob(eject, stop);
}

void TCopyFiles::StartDeviceJob(bool eject, bool stop)
{
    if (!eject && !stop)
        return;
    StopButton->setVisible(false);
    EnableControls(false);
    DoCopyB->setEnabled(false);
    EjectButton->setEnabled(false);
    RemoveButton->setEnabled(false);
    TDeviceJob job;
    job.Eject = eject;
    job.Stop = stop;
    job.Volume = m_volume;
    job.Drive = m_drive;
    m_devices->Start(job);
}

void TCopyFiles::DeviceStep(TDeviceStep step, int attempt)
{
    if (m_closing)
        return;
    switch (step) {
    case TDeviceStep::Probe: SetStatus(QStringLiteral("　ハードウェア調査中...")); break;
    case TDeviceStep::Eject:
        SetStatus(attempt > 1 ? QStringLiteral("イジェクト中.. (%1 回目)").arg(attempt) : QStringLiteral("イジェクト中.."));
        break;
    case TDeviceStep::Stop: SetStatus(QStringLiteral("ハードウェア停止中..")); break;
    }
}

void TCopyFiles::DeviceFinished(const TDeviceReport& report)
{
    if (report.Job.Probe) {
        m_probing = false;
        m_drive = report.Probe.Drive;
        m_canStop = report.Probe.Ok;
        EjectButton->setEnabled(!m_volume.Root.isEmpty());
        RemoveButton->setEnabled(report.Probe.Ok);
        RemoveButton->setToolTip(report.Probe.Ok ? report.Probe.Description + QStringLiteral(" を取り外す")
                                                : QStringLiteral("取り外し"));
        RestoreControls();
        if (!m_closing)
            BuildList();
        return;
    }
    QStringList said, why;
    bool done = false, failed = false;
    if (report.Job.Eject) {
        said << (report.Eject.Ok ? QStringLiteral("イジェクト成功") : QStringLiteral("イジェクトできません"));
        if (!report.Eject.Error.isEmpty())
            why << report.Eject.Error;
        done = done || report.Eject.Ok;
        failed = failed || !report.Eject.Ok;
    }
    if (report.Job.Stop) {
        said << (report.Stop.Ok ? QStringLiteral("ハードウェアの停止に成功") : QStringLiteral("ハードウェアの停止に失敗"));
        if (!report.Stop.Error.isEmpty())
            why << report.Stop.Error;
        done = done || report.Stop.Ok;
        failed = failed || !report.Stop.Ok;
    }
    RestoreControls();
    EjectButton->setEnabled(!m_volume.Root.isEmpty());
    RemoveButton->setEnabled(m_canStop);
    if (m_closing)
        return;
    const QString note = said.join(QStringLiteral("　"));
    m_status->setToolTip(why.join(QLatin1Char('\n')));
    if (done) {
        // The medium or the device went (at least in part): the list is built anew behind the outcome.
        FileList->clear();
        Rebuild(note, failed);
    } else {
        SetStatus(note, true);
    }
}

// ---- settings and folders ----------------------------------------------------------------------

void TCopyFiles::ToolButton10Click()
{
    m_countdown = 0;
    m_tim.stop();
    StopButton->setVisible(false);
    if (RunSetup && RunSetup(false)) {
        ReadSettingClick();
        RefleshClick();
    }
}

void TCopyFiles::SpeedButton1Click()
{
    const TFolderChoice c = AskFolder(QStringLiteral("取り込み元フォルダ"), QStringLiteral("取り込み元を指定してください"),
                                      Source(), false);
    if (c.Path.isEmpty())
        return;
    SetSource(c.Path);
    RefleshClick();
}

void TCopyFiles::SpeedButton2Click()
{
    const TFolderChoice c = AskFolder(QStringLiteral("取り込み先フォルダ"), QStringLiteral("取り込み先を指定してください"),
                                      m_destination, true);
    if (c.Path.isEmpty())
        return;
    SetDestination(c.Path);
    if (c.MakeDefault) {
        TRegistry reg;
        WriteDefaultFolder(reg, c.Path);
    }
    // A new destination is a new list: its taken names start unchecked, as after 更新; the other
    // rows keep the check marks the user gave them. A row left unchecked because its name was taken
    // in the old destination is checked again against the new one.
    m_keptChecks.clear();
    if (!m_used)
        for (int i = 0; i < RowCount(); ++i) {
            const TImportRow& row = m_plan.Rows[size_t(RowItem(i)->data(0, kRowRole).toInt())];
            const bool checked = RowItem(i)->checkState(0) == Qt::Checked;
            if (checked || row.Clash == TImportClash::None)
                m_keptChecks.insert(row.SourcePath, checked);
        }
    RefleshClick();
}
