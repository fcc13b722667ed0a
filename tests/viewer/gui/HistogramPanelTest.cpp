// The main window's side of the histogram panel: the current entry's histogram comes from its
// cached block, else from its cached thumbnail, and the histogram list draws each entry's block.
#include "viewer/frames/HistogramFrame.h"
#include "viewer/form/MainForm.h"

#include "colour/Histogram.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/WindowTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

using namespace viewer_test;

namespace {
class HistogramPanelTest : public viewer_test::WindowTest {
protected:

    // A 640×480 picture in red and blue halves; its embedded thumbnail is green and white.
    void WritePictures()
    {
        const QByteArray thumb = HalvesJpeg(QSize(160, 120), QColor(0, 200, 0), Qt::white);
        Write(QStringLiteral("a.jpg"), ExifJpeg(HalvesJpeg(QSize(640, 480), Qt::red, Qt::blue), 1, thumb));
        Write(QStringLiteral("b.jpg"), ExifJpeg(HalvesJpeg(QSize(640, 480), Qt::red, Qt::blue), 1, thumb));
        Write(QStringLiteral("c.jpg"), QByteArray(100, 'x')); // no picture, so no thumbnail
    }
    static bool SameBlock(const THistogramData& a, const THistogramData& b)
    {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};
} // namespace

TEST_F(HistogramPanelTest, CurrentEntryFeedsThePanel)
{
    WritePictures();
    TForm1 f({m_dir.path()});
    f.show();
    ASSERT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning(); }));
    THistogramFrame& h = *f.HistogramFrame();

    // An entry with only a thumbnail: the quick count of that thumbnail, not from the full picture.
    f.SelectIndex(0);
    QImage thumb;
    std::int64_t blockOffset = -1;
    {
        TEntryLock e = LockEntry(f.FileList(), 0);
        ASSERT_TRUE(e);
        EXPECT_EQ(h.m_fileName, e->Path);
        ASSERT_TRUE(ReadCachedThumbnail(*f.CacheStream(), e->ThumbOffset, thumb));
    }
    THistogramData expected;
    CalcHistogram(thumb, expected);
    EXPECT_TRUE(SameBlock(h.m_histData, expected));
    EXPECT_GT(h.m_histData.Array(haGreen)[kHistPeakSlot], 0u);
    EXPECT_FALSE(h.m_fromImage);

    // A cached block is shown as it is, as counted from the full picture.
    THistogramData cached;
    cached.Array(haRed)[100] = 7;
    cached.Array(haRed)[kHistPeakSlot] = 7;
    blockOffset = f.CacheStream()->Append(&cached, sizeof cached);
    ASSERT_GE(blockOffset, 0);
    {
        TEntryLock e = LockEntry(f.FileList(), 1);
        e->HistCached = 10;
        e->HistOffset = blockOffset;
    }
    f.SelectIndex(1);
    EXPECT_TRUE(SameBlock(h.m_histData, cached));
    EXPECT_TRUE(h.m_fromImage);

    // No thumbnail: the panel is empty.
    f.SelectIndex(2);
    EXPECT_TRUE(h.m_fileName.isEmpty());
    EXPECT_TRUE(SameBlock(h.m_histData, THistogramData{}));
}

// The histogram list draws "No Data" in the strip of an entry without a block and the block's curve
// for one with a block.
TEST_F(HistogramPanelTest, HistogramListDrawsEachEntrysBlock)
{
    WritePictures();
    TForm1 f({m_dir.path()});
    f.resize(900, 600);
    f.show();
    ASSERT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning(); }));
    THistogramData cached;
    for (int i = 1; i < 255; ++i)
        cached.Array(haRed)[i] = 1000;
    cached.Array(haRed)[kHistPeakSlot] = 1000;
    const std::int64_t offset = f.CacheStream()->Append(&cached, sizeof cached);
    {
        TEntryLock e = LockEntry(f.FileList(), 1);
        e->HistCached = 10;
        e->HistOffset = offset;
        e->Marked = 1; // the histograms the list counts are the marked entries': none is missing
    }
    f.ChangeThumnailMode(10);
    ASSERT_EQ(f.ViewMode(), 1);
    TResizeDrawGrid* grid = f.DrawGrid();
    ASSERT_EQ(grid->ColCount(), 1);
    const QImage shot = grid->viewport()->grab().toImage();
    const int rowHeight = grid->DefaultRowHeight();
    auto countIn = [&](int row, const std::function<bool(QRgb)>& match) {
        int n = 0;
        for (int y = row * rowHeight; y < (row + 1) * rowHeight && y < shot.height(); ++y)
            for (int x = 170; x < shot.width() - 20; ++x)
                n += match(shot.pixel(x, y));
        return n;
    };
    const auto messageGrey = [](QRgb c) { return qRed(c) > 40 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); };
    const auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; };
    EXPECT_GT(countIn(0, messageGrey), 20) << "\"No Data\" for the entry without a block";
    EXPECT_EQ(countIn(0, red), 0);
    EXPECT_GT(countIn(1, red), 1000) << "the red curve of the cached block";
}
