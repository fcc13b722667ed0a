// The exports through the main window: the image-information CSV of the marked entries in its three
// modes, and the L*a*b* export of the current picture and of the marked ones, which runs on a worker
// while the window keeps answering, asks before replacing a file and reports what it could not do.
#include "tests/viewer/gui/MainWindowTest.h"
#include "tests/TestFile.h"
#include "tests/viewer/CsvReading.h"
#include "viewer/frames/OutputCSV.h"
#include "viewer/frames/OutputLab.h"

#include <QDir>
#include <QRadioButton>

using namespace viewer_test;

namespace {

class ExportWindowTest : public MainWindowTest {
protected:
    // The dialogs answered OK with the CSV mode or the depth given.
    void ChooseInDialogs(TForm1& f, int csvMode, bool bits16)
    {
        f.RunDialog = [=, this](QDialog& d) {
            ++m_dialogs;
            if (auto* csv = qobject_cast<TOutputCSV*>(&d))
                csv->SetMode(csvMode);
            if (auto* lab = qobject_cast<TOutputLab*>(&d)) {
                m_bits16WhenShown = lab->Bits16();
                (bits16 ? lab->bit16 : lab->bit8)->setChecked(true);
            }
            return true;
        };
    }
    static int IndexOf(TForm1& f, const QString& name)
    {
        for (int i = 0; i < f.GetFileCount(); ++i)
            if (FileNameOf(LockEntry(f.FileList(), i)->Path) == name)
                return i;
        return -1;
    }
    // The depth and size a PSD's header gives: bits, width, height.
    static std::array<int, 3> PsdFacts(const QByteArray& psd)
    {
        if (psd.size() < 40 || !psd.startsWith("8BPS"))
            return {0, 0, 0};
        const auto big = [&](int at, int n) {
            int v = 0;
            for (int i = 0; i < n; ++i)
                v = (v << 8) | std::uint8_t(psd[at + i]);
            return v;
        };
        return {big(22, 2), big(18, 4), big(14, 4)};
    }

    QTemporaryDir m_out;
    int m_dialogs = 0;
    bool m_bits16WhenShown = false;
};

// Names with a comma, quotes and Japanese, the GPS fixture whose latitude text holds a double quote:
// every mode's file reads back with the strict reader and Python's csv module, one row per marked
// entry, each with the header's columns.
TEST_F(ExportWindowTest, CsvOfTheMarkedEntriesReadsBackInEveryMode)
{
    CopyFixture("GPS.jpg");
    ASSERT_TRUE(QFile::rename(m_dir.filePath(QStringLiteral("GPS.jpg")), m_dir.filePath(QStringLiteral("写真,\"1\".jpg"))));
    Write(QStringLiteral("b.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    Write(QStringLiteral("c.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    for (const char* name : {"写真,\"1\".jpg", "c.jpg"}) // b.jpg stays unmarked
        LockEntry(f->FileList(), IndexOf(*f, QString::fromUtf8(name)))->Marked = 1;
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    const QString csv = m_out.filePath(QStringLiteral("情報.csv"));
    f->AskExportFile = [&](const QString&, const QString& filter, const QString& suffix) {
        EXPECT_TRUE(filter.startsWith(QStringLiteral("CSVファイル(*.csv)")));
        EXPECT_EQ(suffix, QStringLiteral("csv"));
        return csv;
    };
    const struct {
        int Mode;
        QStringList Extra;
        QStringList GpsExtra;
    } cases[] = {
        {0, {}, {}},
        {1, {QStringLiteral("機種名")}, {QStringLiteral("FinePixS1Pro")}},
        {2, {QStringLiteral("緯度"), QStringLiteral("経度"), QString()}, // the header ends in a comma
         {QStringLiteral("N54ﾟ 59.38 [DM]   54ﾟ 59' 22.80\" [DMS]"), QStringLiteral("W1ﾟ 54.85 [DM]   1ﾟ 54' 51.00\" [DMS]")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        ChooseInDialogs(*f, c.Mode, false);
        f->FindAction(QStringLiteral("CSVC1"))->trigger();
        const QByteArray bytes = ReadTestFile(csv);
        const std::optional<csv_test::TRows> rows = csv_test::ReadStrictCsv(bytes);
        ASSERT_TRUE(rows.has_value());
        ASSERT_EQ(rows->size(), 3u) << "the header and the two marked entries";
        EXPECT_EQ((*rows)[0].mid(12), c.Extra);
        EXPECT_EQ((*rows)[0].size(), 12 + c.Extra.size());
        QStringList names;
        for (std::size_t r = 1; r < rows->size(); ++r) {
            names << (*rows)[r][0];
            if ((*rows)[r][0] == QStringLiteral("写真,\"1\".jpg")) {
                EXPECT_EQ((*rows)[r].size(), 12 + c.GpsExtra.size());
                EXPECT_EQ((*rows)[r].mid(12), c.GpsExtra);
            }
        }
        EXPECT_TRUE(names.contains(QStringLiteral("写真,\"1\".jpg")));
        EXPECT_TRUE(names.contains(QStringLiteral("c.jpg")));
        const std::optional<csv_test::TRows> python = csv_test::ReadPythonCsv(csv);
        ASSERT_TRUE(python.has_value()) << "python3 is not installed";
        EXPECT_EQ(*python, *rows);
    }
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();

    // A file that cannot be written is reported; cancelling writes nothing.
    f->AskExportFile = [&](const QString&, const QString&, const QString&) {
        return m_out.filePath(QStringLiteral("none/info.csv"));
    };
    f->FindAction(QStringLiteral("CSVC1"))->trigger();
    EXPECT_TRUE(reported.startsWith(m_out.filePath(QStringLiteral("none/info.csv")))) << reported.toStdString();
    QFile::remove(csv);
    f->AskExportFile = [&](const QString&, const QString&, const QString&) { return QString(); };
    f->FindAction(QStringLiteral("CSVC1"))->trigger();
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files), QStringList());
}

// The current picture through the tools menu's item and the file popup's: the chosen depth is kept
// for the next time, the window answers while the worker converts, and the task label names the
// work until it ends.
TEST_F(ExportWindowTest, CurrentPictureAtTheChosenDepth)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(640, 480), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    CopyFixture("ExifTool.tif");
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 2);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    QString proposed;
    f->AskExportFile = [&](const QString& p, const QString& filter, const QString& suffix) {
        proposed = p;
        EXPECT_EQ(filter, QStringLiteral("Photoshop Image(*.psd)"));
        EXPECT_EQ(suffix, QStringLiteral("psd"));
        return m_out.filePath(QStringLiteral("a.psd"));
    };
    const struct {
        const char* Action;
        bool Bits16;
    } cases[] = {{"Lab1", true}, {"Lab3", false}};
    bool keptBits16 = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action);
        ChooseInDialogs(*f, 0, c.Bits16);
        f->SelectIndex(IndexOf(*f, QStringLiteral("a.jpg")));
        f->FindAction(QString::fromLatin1(c.Action))->trigger();
        EXPECT_EQ(m_bits16WhenShown, keptBits16);
        keptBits16 = c.Bits16;
        EXPECT_EQ(f->TaskText(), QStringLiteral("L*a*b*出力"));
        ASSERT_TRUE(SpinUntil([&] { return !f->LabExportBusy(); }));
        EXPECT_EQ(f->TaskText(), QString());
        EXPECT_EQ(proposed, m_dir.filePath(QStringLiteral("a.psd")));
        EXPECT_EQ(PsdFacts(ReadTestFile(m_out.filePath(QStringLiteral("a.psd")))),
                  (std::array<int, 3>{c.Bits16 ? 16 : 8, 640, 480}));
    }
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();

    // A TIFF is no picture for it: nothing is asked.
    const int dialogs = m_dialogs;
    f->SelectIndex(IndexOf(*f, QStringLiteral("ExifTool.tif")));
    f->Tool_LAB();
    EXPECT_EQ(m_dialogs, dialogs);
    EXPECT_FALSE(f->LabExportBusy());
}

// The marked pictures into a chosen folder: TIFF files passed over, an existing file replaced only
// when the user says yes.
TEST_F(ExportWindowTest, MarkedPicturesIntoAFolderAskBeforeReplacing)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(48, 32), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    Write(QStringLiteral("a.jpg"), jpeg);
    Write(QStringLiteral("b.jpg"), jpeg);
    CopyFixture("ExifTool.tif");
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    f->SelectAllClick(true);
    QString caption, title;
    f->AskExportFolder = [&](const QString& c, const QString& t, const QString&) {
        caption = c;
        title = t;
        return m_out.path();
    };
    ChooseInDialogs(*f, 0, false);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        const QString a = m_out.filePath(QStringLiteral("a.psd")), b = m_out.filePath(QStringLiteral("b.psd"));
        ASSERT_TRUE(WriteTestFile(a, "kept"));
        QFile::remove(b);
        QString question;
        f->AskTrim = [&](const QString&, const QString& text, QMessageBox::StandardButtons) {
            question = text;
            return int(yes ? QMessageBox::Yes : QMessageBox::No);
        };
        f->FindAction(QStringLiteral("Lab2"))->trigger();
        ASSERT_TRUE(SpinUntil([&] { return !f->LabExportBusy(); }));
        EXPECT_EQ(question, a + QStringLiteral(" は既に存在します。上書きしますか？"));
        EXPECT_EQ(PsdFacts(ReadTestFile(a))[1], yes ? 48 : 0);
        EXPECT_EQ(PsdFacts(ReadTestFile(b)), (std::array<int, 3>{8, 48, 32}));
        EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files), (QStringList{"a.psd", "b.psd"}));
    }
    EXPECT_EQ(caption, QStringLiteral("L*a*b*画像一括出力"));
    EXPECT_EQ(title, QStringLiteral("保存先を指定してください"));
}

// A marked file gone before the export and a folder that cannot take the files: a message that
// names the file, the run ends there, and no part of a file is left.
TEST_F(ExportWindowTest, VanishedFilesAndMissingFoldersAreReported)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(48, 32), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    Write(QStringLiteral("a.jpg"), jpeg);
    Write(QStringLiteral("b.jpg"), jpeg);
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 2);
    f->SelectAllClick(true);
    ChooseInDialogs(*f, 0, true);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    const struct {
        const char* Name;
        QString Folder;
        QString Named;
    } cases[] = {
        {"missing folder", m_out.filePath(QStringLiteral("gone")), m_out.filePath(QStringLiteral("gone/a.psd"))},
        {"vanished file", m_out.path(), m_dir.filePath(QStringLiteral("a.jpg"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Named.endsWith(QStringLiteral(".jpg"))) {
            ASSERT_TRUE(QFile::remove(c.Named));
        }
        reported.clear();
        f->AskExportFolder = [&](const QString&, const QString&, const QString&) { return c.Folder; };
        f->FindAction(QStringLiteral("Lab2"))->trigger();
        ASSERT_TRUE(SpinUntil([&] { return !f->LabExportBusy(); }));
        EXPECT_TRUE(reported.startsWith(c.Named)) << reported.toStdString();
        EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(f->TaskText(), QString());
    }
}

} // namespace
