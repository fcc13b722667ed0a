// The import window over a fake card, and the main window's media watch handing cards to it.
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/core/CopySettings.h"
#include "viewer/core/ViewerSettings.h"
#include "viewer/frames/CopyFiles.h"
#include "viewer/frames/MoveFilesDialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>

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
    // Import settings as the settings dialog writes them; Moves picks the move mode.
    static void WriteImportSettings(bool moves = false)
    {
        TCopySettings s;
        s.file_copysel = moves ? 1 : 0;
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
    EXPECT_EQ(w.StatusText(), QStringLiteral("コピー完了しました"));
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
    ASSERT_TRUE(SpinUntil([&] { return w.StatusText() == QStringLiteral("コピー完了しました"); }))
        << w.StatusText().toStdString();
    EXPECT_FALSE(w.StopShown());
    EXPECT_TRUE(QDir(m_card + QStringLiteral("/DCIM/100ABCDE")).isEmpty());
    EXPECT_TRUE(QFile::exists(m_dest + QStringLiteral("/101ABCDE/a.jpg")));
    EXPECT_EQ(Status(w, 2), QStringLiteral("移動成功"));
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
