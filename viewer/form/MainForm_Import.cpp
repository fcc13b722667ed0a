// The camera-media import from the main window: the commands that open the import window and its
// settings, the removable-media watch that hands a newly inserted card to the import window or opens
// its picture folder, and the search for a card already in place.
#include "viewer/form/MainForm.h"

#include "viewer/core/ImportPlan.h"
#include "viewer/frames/CopyFiles.h"
#include "viewer/frames/CopyFilesSetup.h"
#include "viewer/frames/FolderTree.h"

#include <QAction>
#include <QMenu>

void TForm1::CreateImportActions()
{
    m_mediaWatch = std::make_unique<TMediaWatch>();
    connect(&m_mediaTimer, &QTimer::timeout, this, [this] { MediaTimerTimer(true); });
    m_importMenu = AddMenu("N19", QStringLiteral("ファイル取り込み(&I)"));
    ImportToStandardFolder = AddAction("CopyDef1", QStringLiteral("標準設定フォルダへ(&P)"), QKeySequence(Qt::Key_Pause));
    connect(ImportToStandardFolder, &QAction::triggered, this, [this] { CopyDef(TImportStart::Standard); });
    ImportToCurrentFolder = AddAction("CopyDef2", QStringLiteral("選択したフォルダへ(&T)"));
    connect(ImportToCurrentFolder, &QAction::triggered, this, [this] { CopyDef(TImportStart::ToCurrentFolder); });
    ImportFromCurrentFolder = AddAction("CopyDef3", QStringLiteral("選択したフォルダから(&F)"));
    connect(ImportFromCurrentFolder, &QAction::triggered, this, [this] { CopyDef(TImportStart::FromCurrentFolder); });
    CopyDefButton = AddAction("CopyDefButton", QStringLiteral("ファイル取り込み"));
    connect(CopyDefButton, &QAction::triggered, this, [this] { CopyDef(TImportStart::Standard); });
    ImportSetupAction = AddAction("N20", QStringLiteral("取り込みの設定(&S)"));
    connect(ImportSetupAction, &QAction::triggered, this, &TForm1::N20Click);
    Tool_DCF1 = AddAction("Tool_DCF1", QStringLiteral("DCFメディアを検索"), QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(Tool_DCF1, &QAction::triggered, this, &TForm1::Tool_DCF);
    RunImportWindow = [](TCopyFiles& window) { window.exec(); };
    RunCopySetup = [](QWidget* parent, bool cancelDisabled) {
        TCopyFilesSetup dialog(parent);
        if (cancelDisabled)
            dialog.DisableCancel();
        return dialog.exec() == QDialog::Accepted;
    };
}

void TForm1::SetMediaProvider(TMediaProvider provider)
{
    m_mediaWatch = std::make_unique<TMediaWatch>(std::move(provider));
    m_mediaWatch->Poll(false);
}

// Switches the watch on or off; switched on, it takes in the media already present without acting.
void TForm1::StartMediaWatch(bool on)
{
    if (!on) {
        m_mediaTimer.stop();
        return;
    }
    MediaTimerTimer(false);
    m_mediaTimer.start();
}

// One import window at a time: it is shown modally and the main window keeps the reference while
// it is, so that the media watch hands new cards to it.
void TForm1::ShowImportWindow(const std::function<void(TCopyFiles&)>& prepare)
{
    if (m_copyFiles)
        return;
    TCopyFiles window(this);
    window.RunSetup = [this, &window](bool cancelDisabled) { return RunCopySetup(&window, cancelDisabled); };
    prepare(window);
    // The import's end is said in the main window's status bar too, in the import window's words.
    connect(&window, &TCopyFiles::ImportEnded, this, [this, &window] {
        ShowDoneLine(QStringLiteral("ファイル取り込み: ") + window.StatusText().trimmed());
    });
    m_copyFiles = &window;
    RunImportWindow(window);
    m_copyFiles = nullptr;
}

void TForm1::CopyDef(TImportStart start)
{
    ShowImportWindow([this, start](TCopyFiles& window) {
        if (start == TImportStart::ToCurrentFolder)
            window.SetCallerDestination(GetCurrentFolder());
        else if (start == TImportStart::FromCurrentFolder)
            window.SetCallerSource(GetCurrentFolder());
    });
}

void TForm1::N20Click()
{
    if (!m_copyFiles)
        RunCopySetup(this, false);
}

void TForm1::MediaTimerTimer(bool react)
{
    if (m_mediaAsking)
        return; // a question of the watch is open; the medium is taken up at the next tick
    for (const QString& root : m_mediaWatch->Poll(react)) {
        const QString folder = LastDcimFolder(root);
        if (folder.isEmpty() && !m_settings.setup_remove_dcf)
            continue;
        if (m_settings.setup_remove_opencopy || m_copyFiles)
            MeidaTimerAssist(root);
        else
            OpenMediaFolder(folder.isEmpty() ? root : folder);
    }
}

void TForm1::MeidaTimerAssist(const QString& root)
{
    const int countdown = m_settings.setup_remove_autostart ? m_settings.setup_remove_autosec : 0;
    if (m_importPending)
        return;
    if (!m_copyFiles) {
        // Opened once this tick has returned: the watch never runs inside a window it opened, and
        // its later ticks reach the open window afresh.
        m_importPending = true;
        QTimer::singleShot(0, this, [this, root, countdown] {
            m_importPending = false;
            ShowImportWindow([&](TCopyFiles& window) {
                window.SetCountdown(countdown);
                window.SetCallerSource(root);
            });
        });
        return;
    }
    if (m_copyFiles->StopShown())
        return; // a countdown or an import is running
    if (m_copyFiles->Source() != root && m_copyFiles->RowCount() > 0) {
        m_mediaAsking = true;
        const int answer = AskTrim(QStringLiteral("確認"),
                                   QStringLiteral("新しいメディアを検知しました。新しいメディアに切り替えますか？"),
                                   QMessageBox::Yes | QMessageBox::No);
        m_mediaAsking = false;
        if (answer != QMessageBox::Yes || !m_copyFiles)
            return;
    }
    m_copyFiles->SetSource(root);
    m_copyFiles->SetCountdown(countdown);
    m_copyFiles->RefleshClick();
}

// Opens a card's folder in the folder tree; the picture view gives way to it.
void TForm1::OpenMediaFolder(const QString& folder)
{
    Refresh1Click();
    SetCurrentFolder(folder);
    if (GetCurrentFolder() == folder && m_shown.OnFace())
        ReturnFromPicture();
}

void TForm1::Tool_DCF()
{
    for (const TVolume& v : m_mediaWatch->Media()) {
        const QString folder = LastDcimFolder(v.Root);
        if (!folder.isEmpty()) {
            OpenMediaFolder(folder);
            return;
        }
    }
    AskTrim(QStringLiteral("DCFメディアを検索"),
            QStringLiteral("DCFメディアが見つかりません。\nカードを入れてから、もう一度実行してください。"), QMessageBox::Ok);
}
