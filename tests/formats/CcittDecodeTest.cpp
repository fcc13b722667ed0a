// The fax decoders against libtiff: bilevel pages are drawn with ImageMagick and coded with tiffcp
// (Group 3 one- and two-dimensional, with and without fill bits, Group 4, both bit orders, one
// strip and several), and every decoded row is compared with the page tiffcp writes uncompressed.
// Modified Huffman strips are made from the one-dimensional Group 3 ones (each row's codes cut out
// between its EOLs and started on a byte boundary) and checked against libtiff too. Hand-made
// streams cover runs past the row's end and damaged data.
#include "formats/CcittDecode.h"
#include "tests/CpuTime.h"
#include "tests/TestFile.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// ---- Tools and TIFF files ----

bool RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct TTiffPage {
    int Width = 0;
    int Height = 0;
    int Compression = 1;
    int Photometric = -1;
    int FillOrder = 1;
    int RowsPerStrip = 0;
    std::uint32_t T4Options = 0;
    std::vector<QByteArray> Strips;
};

// The first page of a classic TIFF, with its strips' bytes.
bool ParseTiff(const QByteArray& file, TTiffPage& page)
{
    const auto* d = reinterpret_cast<const std::uint8_t*>(file.constData());
    const std::size_t size = std::size_t(file.size());
    if (size < 8 || (d[0] != d[1]) || (d[0] != 'I' && d[0] != 'M'))
        return false;
    const bool intel = d[0] == 'I';
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return intel ? d[at] | d[at + 1] << 8 : d[at] << 8 | d[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return intel ? std::uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16) | std::uint32_t(d[at + 3]) << 24
                     : std::uint32_t(d[at] << 16 | d[at + 1] << 8 | d[at + 2]) << 8 | d[at + 3];
    };
    const std::size_t ifd = u32(4);
    if (ifd + 2 > size)
        return false;
    const std::uint32_t entries = u16(ifd);
    if (ifd + 2 + entries * 12 > size)
        return false;
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t e = ifd + 2 + i * 12;
        const std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        const std::size_t itemSize = type == 3 ? 2 : 4;
        std::size_t at = count * itemSize <= 4 ? e + 8 : u32(e + 8);
        if (at + count * itemSize > size)
            return false;
        std::vector<std::uint32_t> values;
        for (std::uint32_t k = 0; k < count && (type == 3 || type == 4); ++k)
            values.push_back(type == 3 ? u16(at + k * 2) : u32(at + k * 4));
        if (values.empty())
            continue;
        switch (tag) {
        case 256: page.Width = int(values[0]); break;
        case 257: page.Height = int(values[0]); break;
        case 259: page.Compression = int(values[0]); break;
        case 262: page.Photometric = int(values[0]); break;
        case 266: page.FillOrder = int(values[0]); break;
        case 273: offsets = values; break;
        case 278: page.RowsPerStrip = int(values[0]); break;
        case 279: counts = values; break;
        case 292: page.T4Options = values[0]; break;
        }
    }
    if (offsets.empty() || offsets.size() != counts.size())
        return false;
    if (page.RowsPerStrip <= 0 || page.RowsPerStrip > page.Height)
        page.RowsPerStrip = page.Height;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (std::size_t(offsets[i]) + counts[i] > size)
            return false;
        page.Strips.push_back(file.mid(qsizetype(offsets[i]), qsizetype(counts[i])));
    }
    return true;
}

// A little-endian one-page bilevel TIFF of the given strips (white is zero).
QByteArray WriteTiff(const TTiffPage& page)
{
    QByteArray out("II*\0\0\0\0\0", 8);
    std::vector<std::uint32_t> offsets;
    for (const QByteArray& strip : page.Strips) {
        offsets.push_back(std::uint32_t(out.size()));
        out += strip;
        if (out.size() % 2)
            out += '\0';
    }
    auto put16 = [&](QByteArray& b, std::uint32_t v) { b += char(v & 0xFF); b += char(v >> 8 & 0xFF); };
    auto put32 = [&](QByteArray& b, std::uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); };
    const std::uint32_t arrays = std::uint32_t(out.size());
    for (std::uint32_t v : offsets)
        put32(out, v);
    for (const QByteArray& strip : page.Strips)
        put32(out, std::uint32_t(strip.size()));
    const std::uint32_t n = std::uint32_t(page.Strips.size());
    const std::uint32_t ifd = std::uint32_t(out.size());
    struct TEntry { std::uint32_t Tag, Type, Count, Value; };
    const TEntry entries[] = {
        {256, 4, 1, std::uint32_t(page.Width)}, {257, 4, 1, std::uint32_t(page.Height)}, {258, 3, 1, 1},
        {259, 3, 1, std::uint32_t(page.Compression)}, {262, 3, 1, 0}, {266, 3, 1, std::uint32_t(page.FillOrder)},
        {273, 4, n, n == 1 ? offsets[0] : arrays}, {277, 3, 1, 1}, {278, 4, 1, std::uint32_t(page.RowsPerStrip)},
        {279, 4, n, n == 1 ? std::uint32_t(page.Strips[0].size()) : arrays + 4 * n},
    };
    put16(out, sizeof entries / sizeof entries[0]);
    for (const TEntry& e : entries) {
        put16(out, e.Tag);
        put16(out, e.Type);
        put32(out, e.Count);
        if (e.Type == 3 && e.Count == 1) {
            put16(out, e.Value);
            put16(out, 0);
        } else {
            put32(out, e.Value);
        }
    }
    put32(out, 0);
    out[4] = char(ifd & 0xFF);
    out[5] = char(ifd >> 8 & 0xFF);
    out[6] = char(ifd >> 16 & 0xFF);
    out[7] = char(ifd >> 24 & 0xFF);
    return out;
}

std::uint8_t Reversed(std::uint8_t b)
{
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= std::uint8_t(0x80 >> i);
    return r;
}

// A modified Huffman strip from a one-dimensional Group 3 strip without fill bits (most significant
// bit first, an EOL before every row): each row's codes start on a byte boundary, the EOLs go.
bool RepackAsModifiedHuffman(const QByteArray& g3, int rows, QByteArray& mh)
{
    const auto* d = reinterpret_cast<const std::uint8_t*>(g3.constData());
    const std::size_t bits = std::size_t(g3.size()) * 8;
    auto bit = [&](std::size_t i) { return d[i / 8] >> (7 - i % 8) & 1; };
    std::vector<std::size_t> eolEnds;  // the index after each EOL's 1 bit
    int zeros = 0;
    for (std::size_t i = 0; i < bits; ++i) {
        if (bit(i) == 0) {
            ++zeros;
            continue;
        }
        if (zeros >= 11)
            eolEnds.push_back(i + 1);
        zeros = 0;
    }
    if (int(eolEnds.size()) != rows)
        return false;
    mh.clear();
    for (std::size_t r = 0; r < eolEnds.size(); ++r) {
        const std::size_t from = eolEnds[r];
        const std::size_t to = r + 1 < eolEnds.size() ? eolEnds[r + 1] - 12 : bits;
        std::uint8_t byte = 0;
        int filled = 0;
        for (std::size_t i = from; i < to; ++i) {
            byte = std::uint8_t(byte << 1 | bit(i));
            if (++filled == 8) {
                mh += char(byte);
                byte = 0;
                filled = 0;
            }
        }
        if (filled)
            mh += char(byte << (8 - filled));
    }
    return true;
}

TFaxCoding CodingOf(const TTiffPage& page)
{
    return page.Compression == 2 ? TFaxCoding::ModifiedHuffman
         : page.Compression == 3 ? TFaxCoding::Group3 : TFaxCoding::Group4;
}

// The page's rows as the decoder gives them (1 = white) from an uncompressed white-is-zero page.
std::vector<QByteArray> ExpectedRows(const TTiffPage& none)
{
    const int rowBytes = (none.Width + 7) / 8;
    QByteArray all;
    for (const QByteArray& s : none.Strips)
        all += s;
    std::vector<QByteArray> rows;
    for (int y = 0; y < none.Height && (y + 1) * rowBytes <= all.size(); ++y) {
        QByteArray row = all.mid(y * rowBytes, rowBytes);
        for (char& c : row)
            c = char(~c);
        rows.push_back(row);
    }
    return rows;
}

// Decodes every strip of Page and compares with Expected (padding bits aside).
void CheckDecodes(const TTiffPage& page, const std::vector<QByteArray>& expected, const std::string& what)
{
    ASSERT_EQ(int(expected.size()), page.Height) << what;
    TCcittDecoder decoder(CodingOf(page), page.Width, (page.T4Options & 1) != 0, page.FillOrder == 2);
    const int rowBytes = (page.Width + 7) / 8;
    const auto lastMask = std::uint8_t(0xFF << ((8 - page.Width % 8) % 8));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    int y = 0;
    for (const QByteArray& strip : page.Strips) {
        // An exact-size copy, so that a read past the strip shows under AddressSanitizer.
        std::vector<std::uint8_t> data(strip.begin(), strip.end());
        decoder.StartStrip(data.data(), data.size());
        for (int k = 0; k < page.RowsPerStrip && y < page.Height; ++k, ++y) {
            ASSERT_TRUE(decoder.DecodeRow(row.data())) << what << ": row " << y;
            const auto* want = reinterpret_cast<const std::uint8_t*>(expected[std::size_t(y)].constData());
            for (int i = 0; i < rowBytes; ++i) {
                const std::uint8_t mask = i == rowBytes - 1 ? lastMask : 0xFF;
                ASSERT_EQ(row[std::size_t(i)] & mask, want[i] & mask)
                    << what << ": row " << y << " byte " << i;
            }
        }
    }
    EXPECT_EQ(y, page.Height) << what;
}

// ---- Pages ----

// A page of runs of every length from 0 up past the extended make-up codes, rows that shift the
// previous one by up to 4 pixels, noise, and all-white and all-black rows: the rows' bits, 1 = black.
QByteArray PatternBits(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    const int rowBytes = (width + 7) / 8;
    std::vector<std::vector<bool>> rows;
    int nextRun = 0;
    for (int y = 0; y < height; ++y) {
        std::vector<bool> row(std::size_t(width), false);
        const int kind = y % 7;
        if (kind == 0 || kind == 1) {
            // Runs of increasing lengths, alternating colour; row 1 of each group starts black.
            int x = 0;
            bool black = kind == 1;
            while (x < width) {
                const int run = nextRun;
                nextRun = (nextRun + 1 + nextRun / 9) % 2700;
                for (int i = 0; i < run && x < width; ++i, ++x)
                    row[std::size_t(x)] = black;
                black = !black;
            }
        } else if ((kind == 2 || kind == 3) && !rows.empty()) {
            // The previous row moved by -4..4 pixels, some pixels flipped.
            const int shift = int(rng() % 9) - 4;
            for (int x = 0; x < width; ++x) {
                const int from = x - shift;
                row[std::size_t(x)] = from >= 0 && from < width && rows.back()[std::size_t(from)];
            }
            for (int i = 0; i < 3; ++i)
                row[rng() % std::size_t(width)] = rng() % 2;
        } else if (kind == 4) {
            for (int x = 0; x < width; ++x)
                row[std::size_t(x)] = rng() % 3 == 0;
        } else if (kind == 5) {
            std::fill(row.begin(), row.end(), y % 2 == 0);
        } else {
            // A few black blocks.
            for (int i = 0; i < 4; ++i) {
                const int a = int(rng() % std::uint32_t(width)), n = int(rng() % 300);
                for (int x = a; x < width && x < a + n; ++x)
                    row[std::size_t(x)] = true;
            }
        }
        rows.push_back(row);
    }
    QByteArray bits;
    for (const auto& row : rows) {
        QByteArray bytes(rowBytes, '\0');
        for (int x = 0; x < width; ++x)
            if (row[std::size_t(x)])
                bytes[x / 8] = char(bytes[x / 8] | (0x80 >> (x % 8)));
        bits += bytes;
    }
    return bits;
}

class CcittDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_convert = QStandardPaths::findExecutable("convert");
        m_tiffcp = QStandardPaths::findExecutable("tiffcp");
        if (m_tiffcp.isEmpty())
            GTEST_SKIP() << "tiffcp is missing";
        ASSERT_TRUE(m_dir.isValid());
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    bool Load(const QString& name, TTiffPage& page) { return ParseTiff(ReadTestFile(Path(name)), page); }

    bool Save(const QString& name, const QByteArray& bytes)
    {
        return WriteTestFile(Path(name), bytes);
    }

    // Codes Base (a bilevel TIFF) every way tiffcp can and checks each decode; also modified
    // Huffman made from the Group 3 strips.
    void CheckAllCodings(const QString& base, const std::string& what)
    {
        ASSERT_TRUE(RunTool(m_tiffcp, {"-c", "none", Path(base), Path("none.tif")})) << what;
        TTiffPage none;
        ASSERT_TRUE(Load("none.tif", none)) << what;
        ASSERT_EQ(none.Photometric, 0) << what;  // white is zero
        const std::vector<QByteArray> expected = ExpectedRows(none);
        ASSERT_EQ(int(expected.size()), none.Height) << what;

        for (const char* strips : {"", "37"}) {
            for (const char* coding : {"g3", "g3:fill", "g3:2d", "g3:2d:fill", "g4"}) {
                for (bool lsb : {false, true}) {
                    QStringList args = {"-c", coding};
                    if (lsb)
                        args << "-f" << "lsb2msb";
                    if (*strips)
                        args << "-r" << strips;
                    args << Path(base) << Path("coded.tif");
                    const std::string name =
                        what + " " + coding + (lsb ? " lsb" : "") + (*strips ? " strips of 37" : "");
                    ASSERT_TRUE(RunTool(m_tiffcp, args)) << name;
                    TTiffPage page;
                    ASSERT_TRUE(Load("coded.tif", page)) << name;
                    ASSERT_EQ(page.Compression, std::string(coding) == "g4" ? 4 : 3) << name;
                    ASSERT_EQ(page.FillOrder, lsb ? 2 : 1) << name;
                    CheckDecodes(page, expected, name);
                }
            }
            // Modified Huffman: cut out of the one-dimensional Group 3 strips.
            QStringList args = {"-c", "g3"};
            if (*strips)
                args << "-r" << strips;
            args << Path(base) << Path("g3.tif");
            ASSERT_TRUE(RunTool(m_tiffcp, args)) << what;
            TTiffPage g3;
            ASSERT_TRUE(Load("g3.tif", g3)) << what;
            TTiffPage mh = g3;
            mh.Compression = 2;
            mh.T4Options = 0;
            for (std::size_t i = 0; i < g3.Strips.size(); ++i) {
                const int rows = std::min(g3.RowsPerStrip, g3.Height - int(i) * g3.RowsPerStrip);
                ASSERT_TRUE(RepackAsModifiedHuffman(g3.Strips[i], rows, mh.Strips[i])) << what;
            }
            CheckDecodes(mh, expected, what + " modified Huffman" + (*strips ? " strips of 37" : ""));
            TTiffPage lsb = mh;
            lsb.FillOrder = 2;
            for (QByteArray& s : lsb.Strips)
                for (char& c : s)
                    c = char(Reversed(std::uint8_t(c)));
            CheckDecodes(lsb, expected, what + " modified Huffman lsb" + (*strips ? " strips of 37" : ""));

            // libtiff reads the repacked strips as the same page.
            ASSERT_TRUE(Save("mh.tif", WriteTiff(mh))) << what;
            ASSERT_TRUE(RunTool(m_tiffcp, {"-c", "none", Path("mh.tif"), Path("mhnone.tif")})) << what;
            TTiffPage mhNone;
            ASSERT_TRUE(Load("mhnone.tif", mhNone)) << what;
            const std::vector<QByteArray> libtiffRows = ExpectedRows(mhNone);
            ASSERT_EQ(libtiffRows.size(), expected.size()) << what;
            for (std::size_t y = 0; y < expected.size(); ++y)
                ASSERT_EQ(libtiffRows[y], expected[y]) << what << ": libtiff reads modified Huffman row " << y;
        }
    }

    // A drawn page: shapes, lines and (when a font is there) text.
    bool Draw(int width, int height, const QString& out)
    {
        if (m_convert.isEmpty())
            return false;
        const QString size = QString("%1x%2").arg(width).arg(height);
        QStringList shapes = {
            "-size", size, "xc:white", "-fill", "black", "-stroke", "black",
            "-draw", QString("circle %1,%2 %3,%2").arg(width / 3).arg(height / 2).arg(width / 3 + height / 3),
            "-draw", QString("rectangle %1,%2 %3,%4").arg(width / 2).arg(height / 8).arg(width * 7 / 8).arg(height / 4),
            "-strokewidth", "3", "-draw", QString("line 0,0 %1,%2").arg(width - 1).arg(height - 1),
            "-fill", "none", "-draw", QString("ellipse %1,%2 %3,%4 0,360").arg(width * 2 / 3).arg(height * 2 / 3).arg(width / 5).arg(height / 6),
        };
        const QStringList tail = {"-monochrome", "-compress", "Group4", out};
        QStringList withText = shapes;
        withText << "-fill" << "black" << "-stroke" << "none" << "-pointsize" << QString::number(std::max(8, height / 10))
                 << "-annotate" << QString("+%1+%2").arg(width / 20).arg(height * 9 / 10) << "Fax 0123 WMgy";
        return RunTool(m_convert, withText + tail) || RunTool(m_convert, shapes + tail);
    }

    QTemporaryDir m_dir;
    QString m_convert;
    QString m_tiffcp;
};

TEST_F(CcittDecodeTest, DrawnPagesDecodeAsLibtiffWritesThem)
{
    const struct { int Width, Height; } sizes[] = {{1728, 300}, {1000, 120}, {17, 40}, {1, 9}};
    if (m_convert.isEmpty())
        GTEST_SKIP() << "ImageMagick convert is missing";
    for (const auto& s : sizes) {
        const std::string what = std::to_string(s.Width) + "x" + std::to_string(s.Height);
        ASSERT_TRUE(Draw(s.Width, s.Height, Path("drawn.tif"))) << what;
        CheckAllCodings("drawn.tif", what);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(CcittDecodeTest, RunsOfEveryLengthDecodeAsLibtiffWritesThem)
{
    // Runs up to 2700 pixels need the extended make-up codes, repeated for runs past 2560.
    const struct { int Width, Height; } sizes[] = {{5200, 140}, {65535, 8}, {23, 70}};
    for (const auto& s : sizes) {
        const std::string what = "pattern " + std::to_string(s.Width) + "x" + std::to_string(s.Height);
        TTiffPage page;
        page.Width = s.Width;
        page.Height = s.Height;
        page.RowsPerStrip = s.Height;
        page.Strips = {PatternBits(s.Width, s.Height, unsigned(s.Width))};
        ASSERT_TRUE(Save("pattern.tif", WriteTiff(page))) << what;
        CheckAllCodings("pattern.tif", what);
        if (HasFatalFailure())
            return;
    }
}

// A strip cut short: the rows before the cut decode as they were coded; the row the data ends in
// keeps what was decoded before the end (a prefix of the row) and is white after it, and returns
// false; every later row is white and false.
TEST_F(CcittDecodeTest, CutStripsKeepWhatWasDecoded)
{
    TTiffPage plain;
    plain.Width = 300;
    plain.Height = 60;
    plain.RowsPerStrip = 60;
    plain.Strips = {PatternBits(300, 60, 99)};
    ASSERT_TRUE(Save("plain.tif", WriteTiff(plain)));
    const std::vector<QByteArray> expected = ExpectedRows(plain);
    const int rowBytes = (plain.Width + 7) / 8;
    for (const char* coding : {"g3", "g3:2d", "g4", "mh"}) {
        const bool mh = std::string(coding) == "mh";
        ASSERT_TRUE(RunTool(m_tiffcp, {"-c", mh ? "g3" : coding, Path("plain.tif"), Path("coded.tif")})) << coding;
        TTiffPage page;
        ASSERT_TRUE(Load("coded.tif", page)) << coding;
        if (mh) {
            page.Compression = 2;
            QByteArray repacked;
            ASSERT_TRUE(RepackAsModifiedHuffman(page.Strips[0], page.Height, repacked));
            page.Strips[0] = repacked;
        }
        const QByteArray whole = page.Strips[0];
        for (int part = 1; part < 8; ++part) {
            const std::string what = std::string(coding) + " cut at " + std::to_string(part) + "/8";
            std::vector<std::uint8_t> data(whole.begin(), whole.begin() + whole.size() * part / 8);
            TCcittDecoder decoder(CodingOf(page), page.Width, (page.T4Options & 1) != 0, false);
            decoder.StartStrip(data.data(), data.size());
            std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
            int y = 0;
            while (y < page.Height && decoder.DecodeRow(row.data())) {
                ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(row.data()), rowBytes), expected[std::size_t(y)])
                    << what << ": row " << y;
                ++y;
            }
            ASSERT_LT(y, page.Height) << what;
            // The row the data ended in: the coded pixels up to some point, white after it.
            auto pixel = [](const auto* bytes, int x) { return bytes[x / 8] >> (7 - x % 8) & 1; };
            const auto* want = reinterpret_cast<const std::uint8_t*>(expected[std::size_t(y)].constData());
            int x = 0;
            while (x < page.Width && pixel(row.data(), x) == pixel(want, x))
                ++x;
            for (; x < page.Width; ++x)
                ASSERT_EQ(pixel(row.data(), x), 1) << what << ": row " << y << " pixel " << x;
            for (int k = 0; k < 3; ++k) {
                EXPECT_FALSE(decoder.DecodeRow(row.data())) << what;
                EXPECT_EQ(row, std::vector<std::uint8_t>(row.size(), 0xFF)) << what;
            }
        }
    }
}

// A full fax page decodes in a few milliseconds of CPU, even one far busier than text (a row in seven is
// noise).
TEST_F(CcittDecodeTest, FullPageIsFast)
{
    TTiffPage plain;
    plain.Width = 1728;
    plain.Height = 2200;
    plain.RowsPerStrip = 2200;
    plain.Strips = {PatternBits(1728, 2200, 7)};
    ASSERT_TRUE(Save("plain.tif", WriteTiff(plain)));
    ASSERT_TRUE(RunTool(m_tiffcp, {"-c", "g4", "-r", "2200", Path("plain.tif"), Path("page.tif")}));
    TTiffPage page;
    ASSERT_TRUE(Load("page.tif", page));
    ASSERT_EQ(page.Compression, 4);
    ASSERT_EQ(page.Strips.size(), 1u);
    const auto* data = reinterpret_cast<const std::uint8_t*>(page.Strips[0].constData());
    std::vector<std::uint8_t> row(216);
    TCcittDecoder decoder(TFaxCoding::Group4, 1728, false, page.FillOrder == 2);
    double best = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        const cpu_time::TCpuTimer cpu;
        decoder.StartStrip(data, std::size_t(page.Strips[0].size()));
        for (int y = 0; y < 2200; ++y)
            ASSERT_TRUE(decoder.DecodeRow(row.data()));
        best = std::min(best, cpu.Seconds());
    }
    RecordProperty("cpu_milliseconds", std::to_string(best * 1000));
    EXPECT_LT(best, 0.25);  // generous: sanitizer and debug builds run this too
}

// ---- Hand-made streams ----

// Bytes from a text of 0s and 1s (other characters ignored), the last byte padded with zeros.
std::vector<std::uint8_t> Bits(const char* text)
{
    std::vector<std::uint8_t> out;
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '0' && *p != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (*p == '1')
            out.back() |= std::uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

TEST(CcittDecodeStreams, RowsOfHandMadeCodes)
{
    struct TCase {
        const char* What;
        TFaxCoding Coding;
        bool TwoD;
        int Width;
        const char* Stream;
        std::vector<std::vector<std::uint8_t>> Rows;  // expected rows
        std::vector<bool> Ok;                          // DecodeRow's results
    };
    const TCase cases[] = {
        // White 3, black 2, white 3.
        {"one row", TFaxCoding::ModifiedHuffman, false, 8, "1000 11 1000", {{0xE7}}, {true}},
        // Rows start on byte boundaries: white 2, black 6 | white 0, black 8, padding | white 8.
        {"byte-aligned rows", TFaxCoding::ModifiedHuffman, false, 8,
         "0111 0010 | 00110101 000101 00 | 10011", {{0xC0}, {0x00}, {0xFF}}, {true, true, true}},
        // White 10 in a row of 8: cut at the row's end.
        {"white run past the end", TFaxCoding::ModifiedHuffman, false, 8, "00111", {{0xFF}}, {false}},
        // White 0, black 10 in a row of 8: black to the end.
        {"black run past the end", TFaxCoding::ModifiedHuffman, false, 8, "00110101 0000100", {{0x00}}, {false}},
        // White 2, black 4, then the data ends: the rest is white.
        {"data ends in a row", TFaxCoding::ModifiedHuffman, false, 16, "0111 011", {{0xC3, 0xFF}}, {false}},
        // A make-up code without its terminating code, then nothing.
        {"make-up without terminating code", TFaxCoding::ModifiedHuffman, false, 100, "11011", {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, {false}},
        // Group 3 1-D with EOLs and fill bits; the page ends with EOLs (RTC).
        {"group 3 with fill and RTC", TFaxCoding::Group3, false, 8,
         "0000 000000000001 1000 11 1000 0000000 000000000001 0111 011 0111 000000000001 000000000001",
         {{0xE7}, {0xC3}, {0xFF}}, {true, true, false}},
        // A premature EOL ends the damaged row; the next row is found after it.
        {"group 3 resync", TFaxCoding::Group3, false, 8,
         "000000000001 1000 000000000001 1000 11 1000", {{0xFF}, {0xE7}}, {false, true}},
        // Group 3 2-D: a 1-D row (tag 1), then V0 V0 V0 against it (tag 0), then H white 1 black 1
        // and three V0.
        {"group 3 two-dimensional", TFaxCoding::Group3, true, 8,
         "000000000001 1 1000 11 1000  000000000001 0 1 1 1  000000000001 0 001 000111 010 1 1 1",
         {{0xE7}, {0xE7}, {0xA7}}, {true, true, true}},
        // Group 4 against a white row: V0 gives a white row; H white 2 black 3, V0 ... ; EOFB.
        {"group 4", TFaxCoding::Group4, false, 8,
         "1  001 0111 10 1  000000000001 000000000001", {{0xFF}, {0xC7}, {0xFF}}, {true, true, false}},
        // Pass mode: reference black from 2 to 6; P moves a0 to b2, V0 finds the reference's end.
        {"group 4 pass", TFaxCoding::Group4, false, 8,
         "001 0111 011 1   0001 1", {{0xC3}, {0xFF}}, {true, true}},
        // VL3 at the start (a1 left of the row) and VR3 past the row's end are damage.
        {"group 4 vertical outside the row", TFaxCoding::Group4, false, 8,
         "001 0111 011 1  0000010  0000011", {{0xC3}, {0xFF}, {0xFF}}, {true, false, false}},
        // An extension code is treated as damage.
        {"group 4 extension", TFaxCoding::Group4, false, 8, "0000001111", {{0xFF}}, {false}},
    };
    for (const TCase& c : cases) {
        std::vector<std::uint8_t> data = Bits(c.Stream);
        TCcittDecoder decoder(c.Coding, c.Width, c.TwoD, false);
        decoder.StartStrip(data.data(), data.size());
        for (std::size_t r = 0; r < c.Rows.size(); ++r) {
            std::vector<std::uint8_t> row(c.Rows[r].size(), 0x55);
            EXPECT_EQ(decoder.DecodeRow(row.data()), c.Ok[r]) << c.What << ": row " << r;
            EXPECT_EQ(row, c.Rows[r]) << c.What << ": row " << r;
        }
    }
}

// Damaged and hostile strips: every row returns, nothing is read outside the strip (exact-size
// buffers under AddressSanitizer), and rows after the data ended are white and false.
TEST(CcittDecodeStreams, HostileStripsEndSafely)
{
    std::mt19937 rng(1234);
    std::vector<std::vector<std::uint8_t>> strips = {
        {}, std::vector<std::uint8_t>(64, 0x00), std::vector<std::uint8_t>(64, 0xFF),
        // Black make-up 1728 repeated, then the extended 2560 code over and over.
        Bits("00110101 0000001100101 0000001100101 000000011111 000000011111 000000011111 000000011111"),
    };
    for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t> s(1 + rng() % 300);
        for (auto& b : s)
            b = std::uint8_t(rng());
        strips.push_back(s);
    }
    for (const auto& strip : strips) {
        for (int width : {1, 17, 1728, 65535}) {
            for (int coding = 0; coding < 4; ++coding) {
                const TFaxCoding fax = coding == 0 ? TFaxCoding::ModifiedHuffman
                                     : coding == 3 ? TFaxCoding::Group4 : TFaxCoding::Group3;
                TCcittDecoder decoder(fax, width, coding == 2, strip.size() % 2 == 1);
                std::vector<std::uint8_t> data(strip);
                decoder.StartStrip(data.empty() ? nullptr : data.data(), data.size());
                std::vector<std::uint8_t> row(std::size_t((width + 7) / 8));
                const int rows = int(strip.size()) * 8 + 2;
                for (int y = 0; y < rows; ++y)
                    decoder.DecodeRow(row.data());
                // Past every bit of the strip: nothing but false and white.
                EXPECT_FALSE(decoder.DecodeRow(row.data()));
                EXPECT_EQ(row, std::vector<std::uint8_t>(row.size(), 0xFF));
            }
        }
    }
}

} // namespace
