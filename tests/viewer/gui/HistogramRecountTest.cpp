// Histogram recounts driven through the main window: the full picture's count after an open, a
// selected region's count, a failed read, the automatic count after the thumbnail pass, and the batch
// over marked entries with its window.
#include "viewer/form/MainForm.h"
#include "tests/TestFile.h"

#include "picture/ImageIO.h"
#include "picture/PictureView.h"
#include "platform/RegKey.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/frames/HistProgress.h"
#include "viewer/frames/HistogramRecounter.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace viewer_test;

namespace {

class HistogramRecountTest : public MainWindowTest {
protected:
    void WritePictures(int count, QSize size = QSize(96, 64))
    {
        for (int i = 0; i < count; ++i)
            Write(QStringLiteral("p%1.jpg").arg(i),
                  HalvesJpeg(size, QColor::fromHsv(i * 50 % 360, 220, 180), QColor(20, 240, 90)));
    }
    static THistogramData FileCount(const QString& path)
    {
        QImage bitmap;
        EXPECT_TRUE(LoadImageFile(path, bitmap));
        THistogramData data;
        CalcHistogram(bitmap, data);
        return data;
    }
    static bool Same(const THistogramData& a, const THistogramData& b)
    {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    static bool Cached(TForm1& f, int index, THistogramData* data = nullptr)
    {
        THistogramData scratch;
        TEntryLock e = LockEntry(f.FileList(), index);
        return e && ReadCachedHistogram(*f.CacheStream(), *e, data ? *data : scratch);
    }
    static QString PathOf(TForm1& f, int index)
    {
        TEntryLock e = LockEntry(f.FileList(), index);
        return e ? e->Path : QString();
    }
    static bool Counting(TForm1& f) { return f.TaskText() == u"ヒストグラム再計算"; }
};

} // namespace

// The information side shown in the picture view (F2) counts the shown picture: the panel ends with
// the whole picture's histogram, not the thumbnail's it was first drawn from.
TEST_F(HistogramRecountTest, InformationShownBesideThePictureCountsIt)
{
    WritePictures(1);
    auto f = OpenWindow();
    Open(*f, 0);
    ASSERT_TRUE(f->PictureShown());
    if (f->HistogramFrame()->isVisibleTo(f.get()))
        f->FindAction(QStringLiteral("InfoPanel2"))->trigger();
    ASSERT_FALSE(f->HistogramFrame()->isVisibleTo(f.get()));
    ASSERT_TRUE(SpinUntil([&] { return !Counting(*f); }));
    f->FindAction(QStringLiteral("InfoPanel2"))->trigger();
    ASSERT_TRUE(f->HistogramFrame()->isVisibleTo(f.get()));
    const THistogramData whole = FileCount(PathOf(*f, 0));
    EXPECT_TRUE(SpinUntil([&] { return f->HistogramFrame()->m_fromImage && Same(f->HistogramFrame()->m_histData, whole); }));
}

// After an open the panel and the cache hold the full picture's histogram; a selection shows the
// region's in the panel but leaves the cached whole; a file that cannot be read caches nothing.
TEST_F(HistogramRecountTest, OpenSelectionAndFailedRead)
{
    WritePictures(2);
    Write(QStringLiteral("p2.jpg"), QByteArray("\xFF\xD8\xFF\xE0 broken", 12));
    auto f = OpenWindow();
    Open(*f, 0);
    ASSERT_TRUE(f->PictureShown());
    if (!f->HistogramFrame()->isVisibleTo(f.get()))
        f->FindAction(QStringLiteral("InfoPanel2"))->trigger(); // the information beside the picture
    ASSERT_TRUE(f->HistogramFrame()->isVisibleTo(f.get()));
    Open(*f, 0);
    ASSERT_TRUE(SpinUntil([&] { return Cached(*f, 0); }));
    THistogramData cached;
    ASSERT_TRUE(Cached(*f, 0, &cached));
    const THistogramData whole = FileCount(PathOf(*f, 0));
    EXPECT_TRUE(Same(cached, whole));
    EXPECT_TRUE(Same(f->HistogramFrame()->m_histData, whole));
    EXPECT_TRUE(f->HistogramFrame()->m_fromImage);

    // The left half of the shown picture.
    TPictureView& view = *f->PicturePage()->View();
    view.SetSelection(QRect(0, 0, 48, 64));
    f->FindAction(QStringLiteral("H1"))->trigger();
    THistogramData region;
    CalcHistogramRect(view.Bitmap(), region, 0, 0, 48, 64);
    ASSERT_TRUE(SpinUntil([&] { return Same(f->HistogramFrame()->m_histData, region); }));
    ASSERT_TRUE(SpinUntil([&] { return !Counting(*f); }));
    ASSERT_TRUE(Cached(*f, 0, &cached));
    EXPECT_TRUE(Same(cached, whole)) << "a region's count does not replace the entry's";

    // In the browser the file is read: one that cannot be read leaves no block.
    f->ReturnFromPicture();
    f->SelectIndex(2);
    f->FindAction(QStringLiteral("H1"))->trigger();
    EXPECT_TRUE(Counting(*f));
    ASSERT_TRUE(SpinUntil([&] { return !Counting(*f); }));
    EXPECT_FALSE(Cached(*f, 2));
}

// The automatic count waits while the thumbnail pass is named in the task area and starts on the
// first tick after it.
TEST_F(HistogramRecountTest, AutomaticCountWaitsForThePass)
{
    WritePictures(2);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("Other")), true));
        for (const char* name : {"setup_thumbmode", "setup_warnselect", "setup_NoUseRolate", "setup_useFolder"})
            reg.WriteString(QString::fromLatin1(name), QStringLiteral("0"));
        reg.WriteString(QStringLiteral("DefaultFolder"), QString());
        reg.WriteString(QStringLiteral("setup_autorecalc"), QStringLiteral("1"));
        reg.WriteString(QStringLiteral("setup_Folder"), QString());
    }
    auto f = OpenWindow();
    ASSERT_TRUE(f->Settings().setup_autorecalc);
    QTest::qWait(200); // the pass's end has reached the task area
    f->SetTaskText(QStringLiteral("サムネイル作成"));
    f->SelectIndex(1);
    QTest::qWait(2300);
    EXPECT_FALSE(Cached(*f, 1)) << "the pass is still named";
    f->SetTaskText(QString());
    ASSERT_TRUE(SpinUntil([&] { return Cached(*f, 1); }));
    THistogramData cached;
    ASSERT_TRUE(Cached(*f, 1, &cached));
    EXPECT_TRUE(Same(cached, FileCount(PathOf(*f, 1))));
}

// The batch counts the marked entries without a block; its bar runs over all marked ones; the window
// closes by itself at the end; with nothing to count no window opens.
TEST_F(HistogramRecountTest, BatchOverMarkedEntries)
{
    WritePictures(4);
    auto f = OpenWindow();
    f->SelectIndex(1);
    f->FindAction(QStringLiteral("N75"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return Cached(*f, 1); }));
    for (int i : {1, 3}) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = 1;
    }
    f->FindAction(QStringLiteral("N68"))->trigger();
    THistProgress* dialog = f->findChild<THistProgress*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ProgressBar1->maximum(), 2);
    QPointer<THistProgress> watch(dialog);
    ASSERT_TRUE(SpinUntil([&] { return watch.isNull(); })) << "the window closes at the end";
    EXPECT_TRUE(Cached(*f, 3));
    EXPECT_FALSE(Cached(*f, 0));
    EXPECT_FALSE(Cached(*f, 2));

    // Everything marked is cached now: no window.
    f->FindAction(QStringLiteral("N68"))->trigger();
    EXPECT_EQ(f->findChild<THistProgress*>(), nullptr);
}

// Choosing the histogram list counts the histograms it lacks in the batch window, so that its cells
// show curves rather than "No Data"; chosen again with nothing to count, no window opens and nothing
// is said.
TEST_F(HistogramRecountTest, TheHistogramListCountsWhatItLacks)
{
    WritePictures(3);
    auto f = OpenWindow();
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(Cached(*f, i));
    f->FindAction(QStringLiteral("HistgramView"))->trigger();
    EXPECT_EQ(f->ViewMode(), 1);
    THistProgress* dialog = f->findChild<THistProgress*>();
    ASSERT_NE(dialog, nullptr) << "the batch window counts the missing histograms";
    EXPECT_EQ(dialog->ProgressBar1->maximum(), 3);
    QPointer<THistProgress> watch(dialog);
    ASSERT_TRUE(SpinUntil([&] { return watch.isNull(); }));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Cached(*f, i)) << i;

    f->ChangeThumnailMode(3);
    f->statusBar()->clearMessage();
    f->FindAction(QStringLiteral("HistgramView"))->trigger();
    EXPECT_EQ(f->findChild<THistProgress*>(), nullptr);
    EXPECT_TRUE(f->statusBar()->currentMessage().isEmpty());
}

// Cancelling stops after the entry being counted; every entry counted keeps its block and the rest
// have none.
TEST_F(HistogramRecountTest, CancelKeepsWhatWasCounted)
{
    WritePictures(12, QSize(1200, 900));
    auto f = OpenWindow();
    f->FindAction(QStringLiteral("N68"))->trigger();
    THistProgress* dialog = f->findChild<THistProgress*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return dialog->ProgressBar1->value() >= 1; }));
    QPointer<THistProgress> watch(dialog);
    dialog->close(); // the close box during the run stops it first
    ASSERT_TRUE(SpinUntil([&] { return watch.isNull(); }));
    QTest::qWait(100);
    int cached = 0;
    for (int i = 0; i < f->GetFileCount(); ++i) {
        THistogramData data;
        if (Cached(*f, i, &data)) {
            ++cached;
            EXPECT_TRUE(Same(data, FileCount(PathOf(*f, i)))) << i;
        }
    }
    EXPECT_GE(cached, 1);
    EXPECT_LT(cached, 12);
}

// A file's count made while it is read (a JPEG's rows through the ring of bands, a PNG whole) is the
// count of the whole decoded picture; an aborted or unreadable read gives none.
TEST(CountHistogramOfFile, SameAsTheWholePicture)
{
    QTemporaryDir dir;
    const QImage picture = QuartersPicture(QSize(1000, 777), {QColor(250, 10, 10), QColor(10, 250, 10),
                                                              QColor(10, 10, 250), QColor(128, 64, 32)});
    const QString jpeg = dir.filePath(QStringLiteral("a.jpg")), png = dir.filePath(QStringLiteral("b.png"));
    ASSERT_TRUE(WriteTestFile(jpeg, JpegOf(picture)));
    ASSERT_TRUE(picture.save(png));
    const std::atomic<bool> go{false}, stop{true};
    for (const QString& path : {jpeg, png}) {
        QImage whole;
        ASSERT_TRUE(LoadImageFile(path, whole));
        THistogramData want;
        CalcHistogram(whole, want);
        int lastPercent = -1;
        const THistogramBlock got = CountHistogramOfFile(path, go, [&](int p) { lastPercent = p; });
        ASSERT_TRUE(got) << path.toStdString();
        EXPECT_EQ(std::memcmp(got.get(), &want, sizeof want), 0) << path.toStdString();
        EXPECT_EQ(lastPercent, 100);
        EXPECT_FALSE(CountHistogramOfFile(path, stop));
    }
    EXPECT_FALSE(CountHistogramOfFile(dir.filePath(QStringLiteral("gone.jpg")), go));
}

namespace {

// A picture of smooth ramps with a little noise (so that a large one still holds data for its
// blocks), as a PPM file for cjpeg and convert.
QString WriteRampPpm(const QString& path, int width, int height)
{
    QByteArray ppm = QByteArrayLiteral("P6\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
    const qsizetype header = ppm.size();
    ppm.resize(header + qsizetype(width) * height * 3);
    auto* p = reinterpret_cast<std::uint8_t*>(ppm.data() + header);
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 7) - 3;
            *p++ = std::uint8_t(x * 255 / (width - 1));
            *p++ = std::uint8_t(y * 255 / (height - 1));
            *p++ = std::uint8_t(128 + noise);
        }
    EXPECT_TRUE(WriteTestFile(path, ppm));
    return path;
}

bool RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// CMYK JPEGs (ImageMagick's, YCCK-coded and Adobe-inverted) and progressive ones (a camera-sized one
// too, whose coefficients pass the thumbnail decoder's output limit) get a thumbnail that shows the
// picture, a quick histogram in the panel, and the full picture's on "実画像から再計算", as baseline
// JPEGs do.
TEST_F(HistogramRecountTest, CmykAndProgressiveJpegsGetThumbnailsAndHistograms)
{
    for (const char* tool : {"cjpeg", "convert"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "needs cjpeg and convert";
    QTemporaryDir work;
    const QString small = WriteRampPpm(work.filePath(QStringLiteral("small.ppm")), 400, 300);
    const QString large = WriteRampPpm(work.filePath(QStringLiteral("large.ppm")), 4000, 3000);
    const QString dir = m_dir.path() + QLatin1Char('/');
    ASSERT_TRUE(RunTool(QStringLiteral("cjpeg"), {QStringLiteral("-outfile"), dir + QStringLiteral("a-baseline.jpg"), small}));
    ASSERT_TRUE(RunTool(QStringLiteral("cjpeg"), {QStringLiteral("-progressive"), QStringLiteral("-outfile"),
                                              dir + QStringLiteral("b-progressive.jpg"), small}));
    ASSERT_TRUE(RunTool(QStringLiteral("cjpeg"), {QStringLiteral("-progressive"), QStringLiteral("-sample"), QStringLiteral("1x1"),
                                              QStringLiteral("-outfile"), dir + QStringLiteral("c-progressive-large.jpg"),
                                              large}));
    ASSERT_TRUE(RunTool(QStringLiteral("convert"), {small, QStringLiteral("-colorspace"), QStringLiteral("CMYK"),
                                                dir + QStringLiteral("d-cmyk.jpg")}));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 4);
    if (!f->HistogramFrame()->isVisibleTo(f.get()))
        f->FindAction(QStringLiteral("InfoPanel2"))->trigger();
    THistogramFrame& h = *f->HistogramFrame();
    for (int i = 0; i < 4; ++i) {
        const QString path = PathOf(*f, i);
        SCOPED_TRACE(path.toStdString());
        QImage picture;
        ASSERT_TRUE(LoadImageFile(path, picture));
        QImage thumb;
        {
            TEntryLock e = LockEntry(f->FileList(), i);
            ASSERT_TRUE(e);
            ASSERT_GE(e->ThumbOffset, 0) << "no thumbnail";
            ASSERT_TRUE(ReadCachedThumbnail(*f->CacheStream(), e->ThumbOffset, thumb));
        }
        EXPECT_EQ(thumb.size(), QSize(160, 120));
        // Each thumbnail pixel shows the picture where it stands.
        int worst = 0;
        for (int ty = 0; ty < thumb.height(); ty += 7)
            for (int tx = 0; tx < thumb.width(); tx += 9) {
                const QColor t = thumb.pixelColor(tx, ty);
                const QColor p = picture.pixelColor(int((tx + 0.5) * picture.width() / thumb.width()),
                                                    int((ty + 0.5) * picture.height() / thumb.height()));
                worst = std::max({worst, std::abs(t.red() - p.red()), std::abs(t.green() - p.green()),
                                  std::abs(t.blue() - p.blue())});
            }
        EXPECT_LE(worst, 20);

        f->SelectIndex(i);
        ASSERT_TRUE(SpinUntil([&] { return h.m_fileName == path; }));
        std::uint64_t counted = 0;
        for (int v = 0; v < 256; ++v)
            counted += h.m_histData.Array(0)[v];
        EXPECT_EQ(counted, std::uint64_t(thumb.width()) * std::uint64_t(thumb.height())) << "the thumbnail's quick count";
        f->FindAction(QStringLiteral("H1"))->trigger();
        ASSERT_TRUE(SpinUntil([&] { return !Counting(*f); }, 20000));
        EXPECT_TRUE(h.m_fromImage);
        EXPECT_TRUE(Same(h.m_histData, FileCount(path)));
    }
}
