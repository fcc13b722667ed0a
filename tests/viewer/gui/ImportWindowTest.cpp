// The import window over a fake card, and the main window's media watch handing cards to it.
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/core/CopySettings.h"
#include "viewer/core/ViewerSettings.h"
#include "viewer/frames/CopyFiles.h"
#include "viewer/frames/MoveFilesDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QSemaphore>
#include <QStatusBar>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <atomic>
#include <mutex>

using namespace viewer_test;

namespace {
// Writes Bytes to Path, making its folders.
bool Put(const QString& path, const QByteArray& bytes)
{
    return QDir().mkpath(QFileInfo(path).path()) && WriteTestFile(path, bytes);
}

class ImportWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        m_card = m_dir.filePath(QStringLiteral("card"));
        m_dest = m_dir.filePath(QStringLiteral("dest"));
        QDir().mkpath(m_dest);
        const QByteArray jpeg = JpegOf(QuartersPicture(QSize(16, 12), {Qt::red, Qt::green, Qt::blue, Qt::white}));
        for (const char* name : {"DCIM/100ABCDE/a.jpg", "DCIM/100ABCDE/b.jpg", "DCIM/101ABCDE/a.jpg"})
            ASSERT_TRUE(Put(m_card + QLatin1Char('/') + QLatin1String(name), jpeg + name));
        ASSERT_TRUE(Put(m_card + QStringLiteral("/DCIM/101ABCDE/clip.mov"), "movie"));
    }
    // Import settings as the settings dialog writes them; Moves picks the move mode, Eject and Stop
    // what happens to the card after an import.
    static void WriteImportSettings(bool moves = false, bool eject = false, bool stop = false)
    {
        TCopySettings s;
        s.file_copysel = moves ? 1 : 0;
        s.file_mediaoff = eject;
        s.file_hardoff = stop;
        TRegistry reg;
        WriteCopySettings(reg, s);
    }
    static QByteArray Hash(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
    }
    static QString Status(TCopyFiles& w, int row) { return w.FileList->topLevelItem(row)->text(4); }
    QString m_card, m_dest;
};

// A card reader in place of udisks2: the card's folder counts as a removable volume whose drive can
// be stopped. Every call is recorded with the thread it ran on; the first EjectFailures ejects fail;
// with Gated each call waits for a Release (at most 30 s, so a failing test cannot hang).
struct FakeDevices {
    std::mutex Lock;
    QStringList Calls;
    bool OnWindowThread = false;
    int EjectFailures = 0;
    bool Gated = false;
    QSemaphore Gate;
    std::atomic<int> Entered{0}; // calls begun

    void Release() { Gate.release(); }
    QStringList TakeCalls()
    {
        std::lock_guard lock(Lock);
        return std::exchange(Calls, {});
    }
    TDeviceLayer Layer(const QString& card)
    {
        TDeviceLayer layer;
        layer.EjectPauseMs = 1;
        layer.VolumeOf = [card](const QString& path) {
            return path.startsWith(card) ? TVolume{card, QStringLiteral("CARD"), QStringLiteral("/dev/fake1"), true} : TVolume{};
        };
        const auto call = [this](const QString& what) {
            ++Entered;
            if (Gated)
                Gate.tryAcquire(1, 30000);
            std::lock_guard lock(Lock);
            Calls << what;
            OnWindowThread = OnWindowThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        layer.Probe = [call](const TVolume&) {
            call(QStringLiteral("probe"));
            return TDeviceResult{true, QStringLiteral("Fake Reader"), QString(), QStringLiteral("/drives/reader")};
        };
        layer.Eject = [this, call](const TVolume& v) {
            call(QStringLiteral("eject ") + v.Device);
            std::lock_guard lock(Lock);
            const bool ok = EjectFailures-- <= 0;
            return TDeviceResult{ok, QString(), ok ? QString() : QStringLiteral("busy"), QStringLiteral("/drives/reader")};
        };
        layer.Stop = [call](const TVolume&, const QString& drive) {
            call(QStringLiteral("stop ") + drive);
            return TDeviceResult{true, QString(), QString(), drive};
        };
        return layer;
    }
};
} // namespace

// Missing settings ask for the settings dialog (with Cancel disabled) first; the list holds the
// pictures with their targets; the import copies the checked files with the same bytes, and a second
// start without a new list is refused.
TEST_F(ImportWindowTest, ListsImportsAndRefusesAUsedList)
{
    TCopyFiles w;
    int setups = 0;
    w.RunSetup = [&](bool cancelDisabled) {
        EXPECT_TRUE(cancelDisabled);
        ++setups;
        WriteImportSettings();
        return true;
    };
    QStringList asked;
    w.Ask = [&](const QString&, const QString& text, QMessageBox::StandardButtons) {
        asked << text;
        return int(QMessageBox::Cancel);
    };
    w.SetCallerSource(m_card);
    w.SetCallerDestination(m_dest);
    w.show();
    EXPECT_EQ(setups, 1);
    ASSERT_EQ(w.RowCount(), 3) << "the movie is no picture";
    EXPECT_EQ(w.StatusText(), QStringLiteral("  3個のファイルが見つかりました"));
    // The kept structure without "DCIM": two files named a.jpg in their own folders.
    QStringList targets;
    for (const TImportRow& r : w.Plan().Rows)
        targets << r.TargetPath.mid(m_dest.size());
    EXPECT_EQ(targets, (QStringList{QStringLiteral("/100ABCDE/a.jpg"), QStringLiteral("/100ABCDE/b.jpg"),
                                    QStringLiteral("/101ABCDE/a.jpg")}));
    w.FileList->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    w.DoCopy();
    ASSERT_TRUE(SpinUntil([&] { return !w.Busy(); }));
    EXPECT_EQ(w.StatusText(), QStringLiteral("2 個のファイルをコピーしました　1 個のファイルは取り込まれていません（未選択 1 個）"));
    EXPECT_TRUE(asked.isEmpty()) << asked.join('\n').toStdString();
    for (const QString& f : {QStringLiteral("100ABCDE/a.jpg"), QStringLiteral("101ABCDE/a.jpg")})
        EXPECT_EQ(Hash(m_dest + QLatin1Char('/') + f), Hash(m_card + QStringLiteral("/DCIM/") + f)) << f.toStdString();
    EXPECT_FALSE(QFile::exists(m_dest + QStringLiteral("/100ABCDE/b.jpg"))) << "unchecked";
    EXPECT_EQ(Status(w, 0), QStringLiteral("コピー完了"));
    EXPECT_EQ(Status(w, 1), QString());
    EXPECT_TRUE(QFile::exists(m_card + QStringLiteral("/DCIM/100ABCDE/a.jpg"))) << "a copy keeps the card's files";
    EXPECT_FALSE(w.FileList->topLevelItem(1)->flags() & Qt::ItemIsUserCheckable) << "passed rows are done with";

    w.DoCopy();
    EXPECT_EQ(w.StatusText(), QStringLiteral("ファイルリストを更新してください。"));

    // Built anew: the files already there are marked and start unchecked; only b.jpg is left to do.
    w.RefleshClick();
    ASSERT_EQ(w.RowCount(), 3);
    EXPECT_EQ(w.FileList->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Status(w, 0), QString::fromUtf8(kImportNameTaken));
    EXPECT_EQ(w.FileList->topLevelItem(1)->checkState(0), Qt::Checked);
    w.FileList->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    w.DoCopy();
    EXPECT_EQ(w.StatusText(), QStringLiteral("コピーするファイルがありません。"));
    w.close();
    TRegistry reg;
    EXPECT_EQ(ReadLastSource(reg), m_card);
}

// A countdown starts the import by itself; in move mode the card's files go once they are copied.
TEST_F(ImportWindowTest, CountdownStartsAMove)
{
    WriteImportSettings(true);
    TCopyFiles w;
    w.SetCallerSource(m_card);
    w.SetCallerDestination(m_dest);
    w.SetCountdown(1);
    w.show();
    ASSERT_EQ(w.RowCount(), 3);
    EXPECT_TRUE(w.StopShown());
    ASSERT_TRUE(SpinUntil([&] { return w.StatusText() == QStringLiteral("移動完了しました"); }))
        << w.StatusText().toStdString();
    EXPECT_FALSE(w.StopShown());
    EXPECT_TRUE(QDir(m_card + QStringLiteral("/DCIM/100ABCDE")).isEmpty());
    EXPECT_TRUE(QFile::exists(m_dest + QStringLiteral("/101ABCDE/a.jpg")));
    EXPECT_EQ(Status(w, 2), QStringLiteral("移動成功"));
}

// A countdown import that leaves rows out (their names are taken in the destination) says how many
// files were not imported and leaves the card in, though eject and stop are set; an import of every
// row ejects the medium (again after failed tries) and then stops the device, both.
TEST_F(ImportWindowTest, OnlyACompleteImportEjectsAndStopsTheCard)
{
    WriteImportSettings(false, true, true);
    FakeDevices devices;
    {
        ASSERT_TRUE(Put(m_dest + QStringLiteral("/100ABCDE/a.jpg"), "an earlier picture"));
        ASSERT_TRUE(Put(m_dest + QStringLiteral("/101ABCDE/a.jpg"), "an earlier picture"));
        TCopyFiles w;
        w.SetDeviceLayer(devices.Layer(m_card));
        w.SetCallerSource(m_card);
        w.SetCallerDestination(m_dest);
        w.SetCountdown(1);
        w.show();
        ASSERT_TRUE(SpinUntil([&] { return w.RowCount() == 3 && !w.DeviceBusy(); }));
        EXPECT_EQ(w.FileList->topLevelItem(0)->checkState(0), Qt::Unchecked);
        ASSERT_TRUE(SpinUntil([&] { return w.StatusText().contains(QStringLiteral("取り込まれていません")); }, 10000))
            << w.StatusText().toStdString();
        ASSERT_FALSE(w.DeviceBusy());
        EXPECT_EQ(w.StatusText(),
                  QStringLiteral("1 個のファイルをコピーしました　2 個のファイルは取り込まれていません（同名ファイルあり 2 個）"));
        EXPECT_EQ(devices.TakeCalls(), QStringList{QStringLiteral("probe")}) << "the card stays in";
        w.close();
    }
    for (const char* taken : {"/100ABCDE/a.jpg", "/100ABCDE/b.jpg", "/101ABCDE/a.jpg"})
        QFile::remove(m_dest + QLatin1String(taken));
    devices.EjectFailures = 2;
    TCopyFiles w;
    w.SetDeviceLayer(devices.Layer(m_card));
    w.SetCallerSource(m_card);
    w.SetCallerDestination(m_dest);
    w.show();
    ASSERT_TRUE(SpinUntil([&] { return w.RowCount() == 3 && !w.DeviceBusy(); }));
    // A row the user unchecked is the user's choice: it does not keep the card in.
    w.FileList->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    w.DoCopy();
    // The list is built anew after the card went (here it is still there: the probe comes again).
    const auto calls = [&] {
        std::lock_guard lock(devices.Lock);
        return devices.Calls.size();
    };
    ASSERT_TRUE(SpinUntil([&] { return !w.Busy() && !w.DeviceBusy() && calls() >= 6 && w.RowCount() == 3; }));
    EXPECT_EQ(devices.TakeCalls(), (QStringList{QStringLiteral("probe"), QStringLiteral("eject /dev/fake1"),
                                                QStringLiteral("eject /dev/fake1"), QStringLiteral("eject /dev/fake1"),
                                                QStringLiteral("stop /drives/reader"), QStringLiteral("probe")}));
    EXPECT_TRUE(w.StatusText().startsWith(QStringLiteral("イジェクト成功　ハードウェアの停止に成功　"))) << w.StatusText().toStdString();
    EXPECT_FALSE(devices.OnWindowThread);
}

// The probe, the eject and the stop run on a worker: while one waits the window answers, says what
// it waits for and takes no import; a close waits for the device's answer.
TEST_F(ImportWindowTest, DeviceCallsWaitOffTheWindowThread)
{
    WriteImportSettings();
    FakeDevices devices;
    devices.Gated = true;
    devices.EjectFailures = 5;
    TCopyFiles w;
    w.SetDeviceLayer(devices.Layer(m_card));
    w.SetCallerSource(m_card);
    w.SetCallerDestination(m_dest);
    w.show();
    EXPECT_EQ(w.StatusText(), QStringLiteral("　ハードウェア調査中..."));
    bool ticked = false;
    QTimer::singleShot(0, &w, [&] { ticked = true; });
    EXPECT_TRUE(SpinUntil([&] { return ticked; })) << "the window's events wait for the probe";
    EXPECT_EQ(w.RowCount(), 0);
    w.DoCopy();
    EXPECT_FALSE(w.Busy()) << "no import before the list";
    devices.Release();
    ASSERT_TRUE(SpinUntil([&] { return w.RowCount() == 3 && !w.DeviceBusy(); }));
    EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("ToolButton9"))->toolTip(), QStringLiteral("Fake Reader を取り外す"));

    // Five failed tries, each waited for on the worker.
    w.ToolButton8Click();
    EXPECT_TRUE(SpinUntil([&] { return w.StatusText() == QStringLiteral("イジェクト中.."); }));
    for (int i = 2; i <= 5; ++i) {
        devices.Release();
        EXPECT_TRUE(SpinUntil([&] { return w.StatusText() == QStringLiteral("イジェクト中.. (%1 回目)").arg(i); }))
            << w.StatusText().toStdString();
    }
    devices.Release();
    ASSERT_TRUE(SpinUntil([&] { return !w.DeviceBusy(); }));
    EXPECT_EQ(w.StatusText(), QStringLiteral("イジェクトできません"));
    EXPECT_EQ(w.RowCount(), 3) << "the list stays";

    // A close while the stop waits: the window stays until the device has answered.
    const int entered = devices.Entered;
    w.ToolButton9Click();
    EXPECT_EQ(w.StatusText(), QStringLiteral("ハードウェア停止中.."));
    ASSERT_TRUE(SpinUntil([&] { return devices.Entered > entered; }));
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.StatusText(), QStringLiteral("デバイスの応答を待っています..."));
    devices.Release();
    EXPECT_TRUE(SpinUntil([&] { return !w.isVisible(); }));
    EXPECT_EQ(devices.TakeCalls().filter(QStringLiteral("stop")), QStringList{QStringLiteral("stop /drives/reader")});
    EXPECT_FALSE(devices.OnWindowThread);
}

// A destination chosen with 参照 plans the list anew as 更新 does: the rows whose names are taken
// there start unchecked, a row unchecked only because its name was taken in the last destination is
// checked again where the name is free, rows unchecked by hand stay so, and the import asks nothing.
TEST_F(ImportWindowTest, AnotherDestinationIsPlannedAnew)
{
    WriteImportSettings();
    const QString other = m_dir.filePath(QStringLiteral("other")), third = m_dir.filePath(QStringLiteral("third"));
    ASSERT_TRUE(Put(other + QStringLiteral("/100ABCDE/b.jpg"), "an earlier picture"));
    ASSERT_TRUE(QDir().mkpath(third));
    TCopyFiles w;
    QStringList asked;
    w.Ask = [&](const QString&, const QString& text, QMessageBox::StandardButtons) {
        asked << text;
        return int(QMessageBox::Cancel);
    };
    QString chosen = other;
    w.AskFolder = [&](const QString&, const QString&, const QString&, bool) { return TFolderChoice{chosen, false}; };
    w.SetCallerSource(m_card);
    w.SetCallerDestination(m_dest);
    w.show();
    ASSERT_EQ(w.RowCount(), 3);
    EXPECT_EQ(w.FileList->topLevelItem(1)->checkState(0), Qt::Checked);
    w.FileList->topLevelItem(2)->setCheckState(0, Qt::Unchecked); // by hand: kept over the new plan
    const QString unchecked = w.Plan().Rows[2].SourcePath;
    w.SpeedButton2Click();
    EXPECT_EQ(w.Destination(), other);
    ASSERT_EQ(w.RowCount(), 3);
    EXPECT_EQ(Status(w, 1), QString::fromUtf8(kImportNameTaken));
    EXPECT_EQ(w.FileList->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(w.FileList->topLevelItem(0)->checkState(0), Qt::Checked);
    ASSERT_EQ(w.Plan().Rows[2].SourcePath, unchecked);
    EXPECT_EQ(w.FileList->topLevelItem(2)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Status(w, 0), QString());

    chosen = third;
    w.SpeedButton2Click();
    EXPECT_EQ(w.Destination(), third);
    ASSERT_EQ(w.RowCount(), 3);
    EXPECT_EQ(Status(w, 1), QString());
    EXPECT_EQ(w.FileList->topLevelItem(1)->checkState(0), Qt::Checked) << "its name is free here";
    EXPECT_EQ(w.FileList->topLevelItem(2)->checkState(0), Qt::Unchecked) << "unchecked by hand";
    w.DoCopy();
    ASSERT_TRUE(SpinUntil([&] { return !w.Busy(); }));
    EXPECT_TRUE(asked.isEmpty()) << asked.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(third + QStringLiteral("/100ABCDE/a.jpg")));
    EXPECT_TRUE(QFile::exists(third + QStringLiteral("/100ABCDE/b.jpg")));
    EXPECT_FALSE(QFile::exists(third + QStringLiteral("/101ABCDE/a.jpg"))) << "the unchecked row stays out";
    EXPECT_EQ(w.StatusText(), QStringLiteral("2 個のファイルをコピーしました　1 個のファイルは取り込まれていません（未選択 1 個）"));
    EXPECT_EQ(Hash(other + QStringLiteral("/100ABCDE/b.jpg")), QCryptographicHash::hash("an earlier picture", QCryptographicHash::Sha256));
}

// While a move waits on a question, the rows, the bar and the card are as if the files were moved one
// after another: the file after the one asked about has not started and is still on the card. The
// status line names the file asked about with its real target and the move; after Cancel the line
// says the move was stopped and why each file is missing, and the later row shows it was not reached.
TEST_F(ImportWindowTest, AMoveWaitingOnAQuestionStopsThere)
{
    WriteImportSettings(true);
    TCopyFiles w;
    w.SetCallerSource(m_card);
    w.SetCallerDestination(m_dest);
    w.show();
    ASSERT_EQ(w.RowCount(), 3);
    const TImportRow row = w.Plan().Rows[1], later = w.Plan().Rows[2];
    ASSERT_TRUE(Put(row.TargetPath, "appeared after the list was made"));
    QString statusAsked, lastRowAsked;
    int value = -1, maximum = -1;
    bool laterOnCard = false, laterInDestination = true;
    w.Ask = [&](const QString&, const QString&, QMessageBox::StandardButtons) {
        QTest::qWait(50); // any file started ahead would be told now
        statusAsked = w.StatusText();
        lastRowAsked = Status(w, 2);
        laterOnCard = QFile::exists(later.SourcePath);
        laterInDestination = QFile::exists(later.TargetPath);
        const auto* bar = w.findChild<QProgressBar*>();
        value = bar->value();
        maximum = bar->maximum();
        return int(QMessageBox::Cancel);
    };
    w.DoCopy();
    ASSERT_TRUE(SpinUntil([&] { return !w.Busy(); }));
    EXPECT_EQ(statusAsked, QStringLiteral("移動中: ") + row.SourcePath + QStringLiteral(" → ") + row.TargetPath);
    EXPECT_EQ(lastRowAsked, QString());
    EXPECT_TRUE(laterOnCard);
    EXPECT_FALSE(laterInDestination);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(maximum, 3);
    EXPECT_EQ(w.StatusText(), QStringLiteral("移動を中止しました　1 個のファイルを移動しました　2 個のファイルは取り込まれていません（失敗 1 個、未処理 1 個）"));
    EXPECT_TRUE(QFile::exists(row.SourcePath)) << "the file asked about stays on the card";
    EXPECT_TRUE(QFile::exists(later.SourcePath)) << "so does every file after it";
    EXPECT_FALSE(QFile::exists(later.TargetPath));
    EXPECT_EQ(Status(w, 1), QStringLiteral("(失敗)"));
    EXPECT_EQ(Status(w, 2), QStringLiteral("未処理"));
    for (const int r : {0, 1})
        EXPECT_TRUE(w.FileList->topLevelItem(r)->font(0).strikeOut()) << r;
    EXPECT_FALSE(w.FileList->topLevelItem(2)->font(0).strikeOut());
}

// The source field's text is red while the source is on no removable medium, black for a card;
// opening the drop-down makes it black again.
TEST_F(ImportWindowTest, SourceOnNoMediumIsRed)
{
    WriteImportSettings();
    FakeDevices devices;
    TCopyFiles w;
    w.SetDeviceLayer(devices.Layer(m_card));
    w.SetCallerSource(m_dest);
    w.SetCallerDestination(m_dir.filePath(QStringLiteral("elsewhere")));
    w.show();
    auto* combo = w.findChild<QComboBox*>(QStringLiteral("PTShellCombo1"));
    ASSERT_TRUE(combo);
    const auto text = [&] { return combo->lineEdit()->palette().color(QPalette::Text); };
    EXPECT_EQ(text(), QColor(Qt::red));
    combo->showPopup();
    EXPECT_NE(text(), QColor(Qt::red));
    combo->hidePopup();
    w.SetSource(m_card);
    w.RefleshClick();
    EXPECT_NE(text(), QColor(Qt::red));
    ASSERT_TRUE(SpinUntil([&] { return !w.DeviceBusy(); }));
}

// A path typed into 転送元 is the source as typed, also when a card listed in the field begins with
// it: the list is built from the typed folder, not from the longer one the field might complete to.
TEST_F(ImportWindowTest, ATypedSourceIsTakenAsTyped)
{
    WriteImportSettings();
    const QString other = m_card + QStringLiteral("2");
    ASSERT_TRUE(Put(other + QStringLiteral("/DCIM/100XYZ/z.jpg"), "z"));
    TCopyFiles w;
    w.SetCallerSource(other);
    w.SetCallerDestination(m_dest);
    w.show();
    ASSERT_EQ(w.RowCount(), 1);
    auto* combo = w.findChild<QComboBox*>(QStringLiteral("PTShellCombo1"));
    ASSERT_TRUE(combo);
    combo->addItem(other); // the card the drop-down offers
    QApplication::setActiveWindow(&w); // the field completes only while it has the focus
    combo->lineEdit()->setFocus();
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), m_card);
    EXPECT_EQ(w.Source(), m_card) << w.Source().toStdString();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w.Source(), m_card) << w.Source().toStdString();
    EXPECT_EQ(w.RowCount(), 3) << "the typed card's pictures";
    for (const TImportRow& r : w.Plan().Rows)
        EXPECT_TRUE(r.SourcePath.startsWith(m_card + QStringLiteral("/"))) << r.SourcePath.toStdString();
}

// The window's own question box speaks Japanese: a file whose name was taken after the list was made
// is asked about with "再試行" and "キャンセル" and the reason, and the status line says what was
// done (the other files were under way and finished: the キャンセル stopped none of them).
TEST_F(ImportWindowTest, QuestionBoxIsJapanese)
{
    WriteImportSettings();
    TCopyFiles w;
    w.SetCallerSource(m_card);
    w.SetCallerDestination(m_dest);
    w.show();
    ASSERT_EQ(w.RowCount(), 3);
    const TImportRow row = w.Plan().Rows[1];
    ASSERT_TRUE(Put(row.TargetPath, "appeared after the list was made"));
    QStringList buttons, texts;
    // The real question box: its buttons are read, then it is answered with キャンセル.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        texts << box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
            cancel->click();
        else
            box->close();
    });
    poll.start(10);
    w.DoCopy();
    ASSERT_TRUE(SpinUntil([&] { return !w.Busy(); }));
    poll.stop();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("キャンセル"), QStringLiteral("再試行")}));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], row.SourcePath + QStringLiteral(" → ") + row.TargetPath
                            + QStringLiteral("\nコピーに失敗しました。\n「%1」は既に存在するため、そのままにしました").arg(row.TargetPath));
    EXPECT_EQ(w.StatusText(), QStringLiteral("コピーを中止しました　1 個のファイルをコピーしました　2 個のファイルは取り込まれていません（失敗 1 個、未処理 1 個）"));
}

// The import's end line stands in the browser's status bar; in the picture view the bar keeps the
// shown picture's summary: a line from the browser gives way when a picture opens, and an import's
// end there puts none over it.
TEST_F(ImportWindowTest, ThePictureViewKeepsItsStatusBar)
{
    Write(QStringLiteral("p.jpg"), JpegOf(QuartersPicture(QSize(16, 12), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    f->RunImportWindow = [](TCopyFiles& w) { emit w.ImportEnded(true); };
    QWidget* summary = f->findChild<QWidget*>(QStringLiteral("StatusBarIn"));
    ASSERT_TRUE(summary);
    f->FindAction(QStringLiteral("CopyDef1"))->trigger();
    EXPECT_TRUE(f->statusBar()->currentMessage().startsWith(QStringLiteral("ファイル取り込み: ")))
        << f->statusBar()->currentMessage().toStdString();
    Open(*f, 0);
    EXPECT_TRUE(f->statusBar()->currentMessage().isEmpty()) << f->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(summary->isVisible());
    f->FindAction(QStringLiteral("CopyDef1"))->trigger();
    EXPECT_TRUE(f->statusBar()->currentMessage().isEmpty()) << f->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(summary->isVisible());
    EXPECT_TRUE(f->PictureShown());
}

// The media watch: a card present at the start does nothing; an inserted one opens the import
// window once; a second card inserted while the window shows a list is offered to it; with the
// folder choice, a card opens its last picture folder.
TEST_F(ImportWindowTest, MediaWatchHandsCardsToTheWindow)
{
    WriteImportSettings();
    TViewerSettings s;
    s.setup_remove_opencopy = true;
    s.setup_RemovableDisk = false; // the test polls by hand
    {
        TRegistry reg;
        WriteSettings(reg, s);
    }
    Write(QStringLiteral("x.jpg"), JpegOf(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    QStringList mounted{m_dir.filePath(QStringLiteral("old"))};
    auto f = OpenWindow();
    f->SetMediaProvider([&] {
        QList<TVolume> v;
        for (const QString& root : mounted)
            v << TVolume{root, QString(), QString(), true};
        return v;
    });
    QStringList opened, asked;
    QString second = m_dir.filePath(QStringLiteral("card2"));
    ASSERT_TRUE(Put(second + QStringLiteral("/DCIM/100XYZ/z.jpg"), "z"));
    f->RunImportWindow = [&](TCopyFiles& w) {
        w.show();
        opened << w.Source();
        EXPECT_EQ(w.RowCount(), 3);
        // A poll with nothing new changes nothing; a second card is offered to the open window.
        f->MediaTimerTimer(true);
        mounted << second;
        f->MediaTimerTimer(true);
        EXPECT_EQ(w.Source(), second);
        EXPECT_EQ(w.RowCount(), 1);
        w.close();
    };
    f->AskTrim = [&](const QString&, const QString& text, QMessageBox::StandardButtons) {
        asked << text;
        return int(QMessageBox::Yes);
    };
    f->MediaTimerTimer(true);
    EXPECT_TRUE(opened.isEmpty()) << "a card present at the start";
    mounted << m_card;
    f->MediaTimerTimer(true);
    EXPECT_TRUE(opened.isEmpty()) << "the window opens after the tick, never inside it";
    f->MediaTimerTimer(true);
    EXPECT_TRUE(SpinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{m_card}) << "one window for one card";
    EXPECT_EQ(asked, QStringList{QStringLiteral("新しいメディアを検知しました。新しいメディアに切り替えますか？")});
    EXPECT_EQ(f->ImportWindow(), nullptr);
    f->MediaTimerTimer(true);
    EXPECT_EQ(opened.size(), 1) << "each card once";

    // The DCF search opens the last picture folder of the first card that has one.
    f->Tool_DCF();
    const QString picked = m_card + QStringLiteral("/DCIM/101ABCDE");
    EXPECT_TRUE(SpinUntil([&] { return QDir(f->OpenFolderPath()).absolutePath() == picked; }))
        << f->OpenFolderPath().toStdString();
}
