// The histogram panel's exports: the picture save dialog's proposal, saving through the safe file
// layer (asking before a replacement, leaving the old file on failure), the sized renderings, the
// clipboard, and the recount that comes first when the counts are a thumbnail's.
#include "viewer/frames/HistogramFrame.h"

#include "picture/ImageIO.h"
#include "viewer/frames/SaveOptionsDialog.h"
#include "platform/SafeFile.h"
#include "tests/ReferenceTools.h"
#include "tests/viewer/gui/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QCheckBox>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

using namespace viewer_test;

namespace {

std::optional<QByteArray> ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

class HistogramFrameExportTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        m_frame = std::make_unique<THistogramFrame>();
        m_frame->resize(320, 220);
        m_frame->LoadPanelSettings();
        m_frame->show();
        THistogramFrame& f = *m_frame;
        f.m_fileName = m_dir.filePath(QStringLiteral("IMG_0001.JPG"));
        f.m_fromImage = true;
        for (int a = 0; a < 3; ++a)
            for (int i = 0; i < 256; ++i)
                f.m_histData.Array(a)[i] = std::uint32_t(i % 40 + 1);
        f.RedrawPanel();
        f.ShowError = [this](const QString& message) { m_errors << message; };
        f.AskReplace = [this](const QString& path) {
            m_asked << path;
            return m_replace;
        };
        f.AskCsvFile = [this](const QString& proposed) {
            m_proposed = proposed;
            return m_target;
        };
        f.AskImageFile = [this](const QString& proposed, int filter) {
            m_proposed = proposed;
            m_filter = filter;
            return m_target;
        };
        f.AskSaveOptions = [this](const QImage&, const QString& path, TSaveOptions&) {
            m_optionsAsked << path;
            return true;
        };
    }
    void TearDown() override
    {
        SafeFileFaultHook = nullptr;
        m_frame.reset();
        WindowTest::TearDown();
    }
    QStringList Files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<THistogramFrame> m_frame;
    QString m_target, m_proposed;
    int m_filter = -1;
    bool m_replace = false;
    QStringList m_asked, m_errors, m_optionsAsked;
};

} // namespace

TEST(HistogramFrameExport, SaveDialogProposalFollowsTheLastPictureName)
{
    const struct {
        const char* Last;
        int Filter;
        const char* Name;
    } cases[] = {{"/p/a.jpg", 1, "*.jpg"}, {"/p/a.JPEG", 1, "*.jpeg"}, {"/p/a.TIFF", 2, "*.tiff"},
                 {"/p/a.tif", 2, "*.tif"}, {"/p/a.pcx", 3, "*.pcx"},   {"/p/a.Png", 4, "*.png"},
                 {"/p/a.bmp", 5, "*.bmp"}, {"/p/a.gif", 0, ""},        {"", 0, ""}};
    for (const auto& c : cases) {
        QString name = QStringLiteral("stale");
        EXPECT_EQ(THistogramFrame::ImageFilterFor(QString::fromLatin1(c.Last), &name), c.Filter) << c.Last;
        EXPECT_EQ(name, QLatin1String(c.Name)) << c.Last;
    }
}

// Every way a save can go: a new file, an existing one kept or replaced on the user's word, and
// failures at the safe layer's steps, which leave the old file (or no file) and no temporary file.
TEST_F(HistogramFrameExportTest, SaveAsksBeforeReplacingAndKeepsTheOldFileOnFailure)
{
    const QByteArray old = "old contents\r\n";
    const struct {
        const char* What;
        bool Exists, Replace;
        TSafeStep Fault;
        bool Written, Error;
    } cases[] = {
        {"new file", false, false, TSafeStep::None, true, false},
        {"existing, declined", true, false, TSafeStep::None, false, false},
        {"existing, replaced", true, true, TSafeStep::None, true, false},
        {"existing, write fails", true, true, TSafeStep::Write, false, true},
        {"existing, rename fails", true, true, TSafeStep::Rename, false, true},
        {"new file, write fails", false, false, TSafeStep::Write, false, true},
        {"new file, placing fails", false, false, TSafeStep::Rename, false, true},
        {"new file, flush fails", false, false, TSafeStep::Sync, false, true},
        {"existing, folder not flushed", true, true, TSafeStep::SyncFolder, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        m_target = m_dir.filePath(QStringLiteral("out.csv"));
        QFile::remove(m_target);
        if (c.Exists)
            Write(QStringLiteral("out.csv"), old);
        m_replace = c.Replace;
        m_asked.clear();
        m_errors.clear();
        const TSafeStep fault = c.Fault;
        SafeFileFaultHook = [fault](TSafeStep step) { return step == fault ? ENOSPC : 0; };
        m_frame->CSVD1Click(THistogramCsvLayout::Hue);
        SafeFileFaultHook = nullptr;

        EXPECT_EQ(m_proposed, m_dir.filePath(QStringLiteral("IMG_0001.csv")));
        EXPECT_EQ(m_asked, c.Exists ? QStringList{m_target} : QStringList{});
        EXPECT_EQ(m_errors.size(), c.Error ? 1 : 0);
        const std::optional<QByteArray> now = ReadAll(m_target);
        if (c.Written) {
            ASSERT_TRUE(now);
            EXPECT_TRUE(now->startsWith("\xEF\xBB\xBF" "Data,H\r\n0,0\r\n"));
            // Written, but the user hears that it is not yet safely on the disk.
            if (c.Error)
                EXPECT_TRUE(m_errors.value(0).contains(QStringLiteral("まだディスクに確実には記録されていません")))
                    << m_errors.join(u' ').toStdString();
        } else if (c.Exists) {
            EXPECT_EQ(now, old);
        } else {
            EXPECT_FALSE(now);
        }
        const QStringList expected = c.Written || c.Exists ? QStringList{QStringLiteral("out.csv")} : QStringList{};
        EXPECT_EQ(Files(), expected) << Files().join(u' ').toStdString();
    }
    // A cancelled dialog writes nothing and asks nothing.
    m_target.clear();
    m_asked.clear();
    QFile::remove(m_dir.filePath(QStringLiteral("out.csv")));
    m_frame->CSVD1Click(THistogramCsvLayout::Vertical);
    EXPECT_TRUE(m_asked.isEmpty());
    EXPECT_TRUE(Files().isEmpty());
}

// "サイズを指定して保存" saves a picture of the size entered, which the next dialog shows again;
// the picture save remembers its name for the next proposal.
TEST_F(HistogramFrameExportTest, SizedSaveAndCopyRenderTheChosenSize)
{
    THistogramFrame& f = *m_frame;
    EXPECT_EQ(f.MenuAction(QStringLiteral("SizeSave"))->text(), QStringLiteral("サイズを指定して保存"));
    std::vector<QSize> shown;
    QSize answer(2000, 100);
    f.AskSize = [&](int& width, int& height) {
        shown.emplace_back(width, height);
        if (answer.isEmpty())
            return false;
        width = answer.width();
        height = answer.height();
        return true;
    };
    m_target = m_dir.filePath(QStringLiteral("sized.png"));
    f.MenuAction(QStringLiteral("SizeSave"))->trigger();
    QImage saved;
    ASSERT_TRUE(LoadImageFile(m_target, saved));
    EXPECT_EQ(saved.size(), QSize(2000, 100));
    EXPECT_EQ(f.CustomWidth(), 2000);
    EXPECT_EQ(f.CustomHeight(), 100);
    EXPECT_EQ(f.LastFilename(), m_target);

    answer = QSize(100, 2000);
    f.MenuAction(QStringLiteral("SizeCopy"))->trigger();
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(100, 2000));
    EXPECT_EQ(qAlpha(copied.pixel(0, 0)), 255) << "copies are opaque, as the panel shows them";

    // Cancelled: nothing changes.
    answer = QSize();
    f.SizeCopyClick(true);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], QSize(300, 150));
    EXPECT_EQ(shown[1], QSize(2000, 100));
    EXPECT_EQ(shown[2], QSize(100, 2000));

    // The plain save proposes the last name's type and writes the panel's own size.
    m_target = m_dir.filePath(QStringLiteral("panel.bmp"));
    f.N1Click();
    EXPECT_EQ(m_proposed, QStringLiteral("*.png"));
    EXPECT_EQ(m_filter, 4);
    ASSERT_TRUE(LoadImageFile(m_target, saved));
    EXPECT_EQ(saved.size(), f.PanelBitmap().size());

    // A name no format belongs to is refused with a message, and nothing is written.
    m_target = m_dir.filePath(QStringLiteral("panel.gif"));
    f.N1Click();
    EXPECT_EQ(m_errors.size(), 1);
    EXPECT_FALSE(QFile::exists(m_target));
}

TEST_F(HistogramFrameExportTest, CopyPutsThePanelOnTheClipboard)
{
    m_frame->MenuAction(QStringLiteral("Copy"))->trigger();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), m_frame->PanelBitmap().size());
    const QImage shown = m_frame->PanelBitmap().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), shown);
}

// Counts from a thumbnail are recounted from the picture first; the export runs when the count
// arrives, and is dropped when the panel moves to another entry meanwhile.
TEST_F(HistogramFrameExportTest, ThumbnailCountsAreRecountedFirst)
{
    THistogramFrame& f = *m_frame;
    int recounts = 0;
    f.OnRecalc = [&] { ++recounts; };
    m_target = m_dir.filePath(QStringLiteral("h.csv"));
    int asks = 0;
    f.AskCsvFile = [&](const QString&) {
        ++asks;
        return m_target;
    };

    f.CSVD1Click(THistogramCsvLayout::Hue); // full-picture counts: at once
    EXPECT_EQ(recounts, 0);
    EXPECT_EQ(asks, 1);
    QFile::remove(m_target);

    f.m_fromImage = false;
    f.CSVD1Click(THistogramCsvLayout::Hue);
    EXPECT_EQ(recounts, 1);
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(f.ExportPending());
    // The main window hands over the picture's count and redraws.
    f.m_histData.Array(haHue)[0] = 4321;
    f.m_fromImage = true;
    f.RedrawPanel();
    QApplication::processEvents();
    EXPECT_EQ(asks, 2);
    EXPECT_FALSE(f.ExportPending());
    const std::optional<QByteArray> csv = ReadAll(m_target);
    ASSERT_TRUE(csv);
    EXPECT_TRUE(csv->contains("\r\n0,4321\r\n"));

    // Another entry before the count: nothing is exported.
    f.m_fromImage = false;
    f.CSVD1Click(THistogramCsvLayout::Vertical);
    EXPECT_EQ(recounts, 2);
    f.m_fileName = m_dir.filePath(QStringLiteral("other.jpg"));
    f.m_fromImage = true;
    f.RedrawPanel();
    QApplication::processEvents();
    EXPECT_EQ(asks, 2);
    EXPECT_FALSE(f.ExportPending());
}

// Both picture saves go through the save-options dialog: what is chosen there is what the file
// holds (read back by ImageMagick and exiftool), the choices are offered again next time, and a
// cancelled dialog writes nothing.
TEST_F(HistogramFrameExportTest, PictureSavesTakeTheSaveOptionsDialogsChoices)
{
    if (!HaveTools({"identify", "exiftool"}))
        GTEST_SKIP() << "needs identify and exiftool";
    THistogramFrame& f = *m_frame;
    f.AskSize = [](int& width, int& height) {
        width = 400;
        height = 200;
        return true;
    };
    // The real dialog: the first time quality 30 and progressive are chosen; later it is confirmed
    // as it opens, or cancelled.
    enum { Choose, Confirm, Cancel } answer = Choose;
    std::vector<TSaveOptions> offered;
    f.AskSaveOptions = [&](const QImage& picture, const QString& path, TSaveOptions& options) {
        offered.push_back(options);
        TfIOPreviews d(picture, FormatMaskBit(FormatOfPath(path)), options);
        d.show();
        if (answer == Cancel) {
            d.Button2->click();
        } else {
            if (answer == Choose) {
                d.TrackBar1->setValue(30);
                d.CheckBox3->setChecked(true);
            }
            d.Button1->click();
        }
        return d.result() == QDialog::Accepted;
    };
    struct TCase {
        const char* file;
        bool sized;
    } const cases[] = {{"panel.jpg", false}, {"sized.jpg", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        m_target = m_dir.filePath(QString::fromLatin1(c.file));
        if (c.sized)
            f.SizeCopyClick(true);
        else
            f.N1Click();
        ASSERT_TRUE(QFile::exists(m_target));
        EXPECT_EQ(ToolOutput(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%Q %w %h"), m_target}),
                  c.sized ? QStringLiteral("30 400 200")
                          : QStringLiteral("30 %1 %2").arg(f.PanelBitmap().width()).arg(f.PanelBitmap().height()));
        EXPECT_EQ(ToolOutput(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-EncodingProcess"), m_target}),
                  QStringLiteral("Progressive DCT, Huffman coding"));
        answer = Confirm;
    }
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].Jpeg.Quality, 30) << "the last choices are offered again";
    EXPECT_TRUE(offered[1].Jpeg.Progressive);

    answer = Cancel;
    for (bool sized : {false, true}) {
        m_target = m_dir.filePath(QStringLiteral("cancelled.png"));
        sized ? f.SizeCopyClick(true) : f.N1Click();
        EXPECT_FALSE(QFile::exists(m_target));
        EXPECT_NE(f.LastFilename(), m_target);
    }
    EXPECT_TRUE(m_errors.isEmpty());
}
