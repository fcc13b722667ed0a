// Deflate strips that do not decode whole: damaged or cut short (the rows they give, then zeros), a
// bad Adler-32 check (not looked at) and a last strip coded with more rows than the page has left.
// Small pages are decoded on one thread, pages of a megabyte and more with strips side by side.
#include "formats/TiffReader.h"
#include "tests/formats/TiffTestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace tiff_test;

// Rows coded with zlib; when Flush is given, a full flush after that many bytes (the data up to
// there decodes on its own). FlushAt receives where the data after the flush starts.
QByteArray Deflate(const QByteArray& rows, qsizetype flush, qsizetype* flushAt = nullptr)
{
    z_stream z {};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    QByteArray out(qsizetype(deflateBound(&z, uLong(rows.size()))) + 64, 0);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data()));
    if (flush > 0) {
        z.avail_in = uInt(flush);
        EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
        if (flushAt != nullptr)
            *flushAt = qsizetype(z.total_out);
    }
    z.avail_in = uInt(rows.size() - flush);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

TEST(TiffDeflate, DamagedStripsKeepTheirGoodRows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [width, height] : {std::pair {60, 100}, std::pair {512, 700}}) {
        SCOPED_TRACE(width);
        const int rowsPerStrip = 64, goodRows = 20;
        const qsizetype row = qsizetype(width) * 3;
        const QImage picture = SourcePicture(width, height + rowsPerStrip);
        QByteArray samples;
        for (int y = 0; y < height + rowsPerStrip; ++y)
            samples.append(reinterpret_cast<const char*>(picture.constScanLine(y)), row);
        QByteArray expected = samples.left(row * height);
        std::vector<QByteArray> strips;
        const int count = (height + rowsPerStrip - 1) / rowsPerStrip;
        for (int s = 0; s < count; ++s) {
            const qsizetype start = qsizetype(s) * rowsPerStrip * row;
            // The last strip is coded with all its rows, past the page's end.
            qsizetype flushAt = 0;
            QByteArray strip = Deflate(samples.mid(start, rowsPerStrip * row), goodRows * row, &flushAt);
            if (s == 0) {
                // The Adler-32 check at the end is wrong: not looked at.
                strip[strip.size() - 1] = char(strip.at(strip.size() - 1) ^ 0x5A);
            } else if (s == 1) {
                // A block of the reserved type after the good rows: the rest of the strip is zeros.
                strip[flushAt] = char(0x07);
                expected.replace(start + goodRows * row, (rowsPerStrip - goodRows) * row,
                                 QByteArray((rowsPerStrip - goodRows) * row, 0));
            } else if (s == 2) {
                // Cut short after the good rows.
                strip.truncate(flushAt);
                expected.replace(start + goodRows * row, (rowsPerStrip - goodRows) * row,
                                 QByteArray((rowsPerStrip - goodRows) * row, 0));
            } else if (s == 3 && s + 1 < count) {
                // Garbage in place of the rest: the good rows, then whatever the data gives up to
                // where inflate stops, then zeros; the strip's last row is surely past that.
                for (qsizetype i = flushAt; i < strip.size(); ++i)
                    strip[i] = char((i * 37) & 0xFF);
            }
            strips.push_back(strip);
        }
        TTiffBuilder b;
        b.Longs(256, {std::uint32_t(width)}).Longs(257, {std::uint32_t(height)}).Shorts(258, {8, 8, 8});
        b.Shorts(259, {8}).Shorts(262, {2}).Shorts(277, {3}).Longs(278, {std::uint32_t(rowsPerStrip)});
        b.Strips(strips);
        const QString path = dir.filePath(QStringLiteral("deflate.tif"));
        ASSERT_TRUE(WriteTestFile(path, b.Build()));
        QImage loaded;
        ASSERT_TRUE(LoadTiffFile(path, loaded, false));
        ASSERT_EQ(loaded.size(), QSize(width, height));
        const QByteArray got = Samples(loaded);
        for (int y = 0; y < height; ++y) {
            const bool garbage = count > 4 && y >= 3 * rowsPerStrip + goodRows && y < 4 * rowsPerStrip;
            if (garbage) {
                if (y == 4 * rowsPerStrip - 1) {
                    EXPECT_EQ(got.mid(y * row, row), QByteArray(row, 0)) << "row " << y;
                }
                continue;
            }
            ASSERT_EQ(got.mid(y * row, row), expected.mid(y * row, row)) << "row " << y;
        }
    }
}

}  // namespace
