// The histogram panel's exports without widgets: the CSV layouts, read back with an RFC 4180
// parser, and the sized renderings.
#include "colour/HistogramExport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TRows = std::vector<std::vector<QString>>;

// RFC 4180: fields separated by commas, records by CR LF; a quoted field may hold commas, CR, LF
// and doubled quotes. Fails the test on anything else (a bare quote, a lone CR or LF).
TRows ParseCsv(const QString& text)
{
    // quoted is true inside a quoted field; wasQuoted records that the current field was quoted,
    // so a second opening quote in the same field fails the test.
    TRows rows;
    std::vector<QString> row;
    QString field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside a quoted field is one literal quote; the second one is
                // skipped.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            // A quote may only open a field, so it must come before any other character and only
            // once.
            EXPECT_TRUE(field.isEmpty() && !wasQuoted) << "quote inside an unquoted field at " << i;
            quoted = wasQuoted = true;
        } else if (c == u',') {
            row.push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == u'\r') {
            // A CR must be followed by an LF; the LF is skipped and the CR LF ends both the field
            // and the record.
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == u'\n') << "lone CR at " << i;
            ++i;
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            wasQuoted = false;
        } else {
            // An LF outside quotes without a CR before it fails the test, but the character is
            // still kept.
            EXPECT_NE(c, u'\n') << "lone LF at " << i;
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quoted field";
    // Text after the last CR LF would be a record never ended, so the parse fails the test instead
    // of returning it.
    EXPECT_TRUE(row.empty() && field.isEmpty()) << "last record not ended by CR LF";
    return rows;
}

// Every count differs: array a, bin i holds a * 1000 + i (peaks and unused slots included).
THistogramData Numbered()
{
    THistogramData d;
    // Every slot of every array gets a distinct count, so a misplaced column or bin shows up:
    // array 6, bin 359 holds 6359.
    for (int a = 0; a < kHistArrays; ++a)
        for (int i = 0; i < kHistArrayLength; ++i)
            d.Array(a)[i] = std::uint32_t(a * 1000 + i);
    return d;
}

TRows Csv(THistogramCsvLayout layout, const QString& name)
{
    const QByteArray bytes = HistogramCsv(Numbered(), layout, name);
    // The export must open with the three-byte UTF-8 byte-order mark; mid(3) strips it before
    // parsing.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "UTF-8 byte-order mark";
    return ParseCsv(QString::fromUtf8(bytes.mid(3)));
}

QString N(int v) { return QString::number(v); }

} // namespace

TEST(HistogramExport, VerticalLayoutsHaveALineABinAndAColumnAChannel)
{
    struct TCase {
        THistogramCsvLayout Layout;
        std::vector<QString> Header;
        int Bins;
        std::vector<int> Arrays; // the arrays of the columns after the bin number
    };
    // Vertical puts arrays 0..5 after the bin number in 256 lines, Hue only array 6 in 360 lines;
    // each also has one header line.
    const TCase cases[] = {
        {THistogramCsvLayout::Vertical, {"Data", "R", "G", "B", "Bright", "S", "V"}, 256, {0, 1, 2, 3, 4, 5}},
        {THistogramCsvLayout::Hue, {"Data", "H"}, 360, {6}},
    };
    for (const TCase& c : cases) {
        const TRows rows = Csv(c.Layout, QStringLiteral("a.jpg"));
        // One header line plus one line per bin.
        ASSERT_EQ(int(rows.size()), c.Bins + 1);
        EXPECT_EQ(rows[0], c.Header);
        for (int i = 0; i < c.Bins; ++i) {
            const auto& row = rows[std::size_t(i) + 1];
            ASSERT_EQ(row.size(), c.Header.size()) << "line " << i;
            EXPECT_EQ(row[0], N(i));
            for (std::size_t k = 0; k < c.Arrays.size(); ++k)
                EXPECT_EQ(row[k + 1], N(c.Arrays[k] * 1000 + i)) << "line " << i << " column " << k + 1;
        }
    }
}

TEST(HistogramExport, HorizontalLayoutHasALineAChannel)
{
    const TRows rows = Csv(THistogramCsvLayout::Horizontal, QStringLiteral("IMG_0001.JPG"));
    // One header line and seven channel lines; the header has Filename, Item and the bin numbers
    // 0..360, 363 fields in all.
    ASSERT_EQ(rows.size(), 8u);
    ASSERT_EQ(rows[0].size(), 363u);
    EXPECT_EQ(rows[0][0], QStringLiteral("Filename"));
    EXPECT_EQ(rows[0][1], QStringLiteral("Item"));
    for (int i = 0; i <= 360; ++i)
        EXPECT_EQ(rows[0][std::size_t(i) + 2], N(i));
    const struct {
        const char* Item;
        int Array, Bins;
    } lines[] = {{"R", 0, 256}, {"G", 1, 256}, {"B", 2, 256}, {"Bright", 3, 256}, {"H", 6, 360}, {"S", 4, 256}, {"V", 5, 256}};
    for (std::size_t k = 0; k < 7; ++k) {
        const auto& row = rows[k + 1];
        // Each line is as long as its own channel: 258 fields for 256 bins, 362 for hue.
        ASSERT_EQ(int(row.size()), lines[k].Bins + 2) << lines[k].Item;
        EXPECT_EQ(row[0], QStringLiteral("IMG_0001.JPG"));
        EXPECT_EQ(row[1], QLatin1String(lines[k].Item));
        for (int i = 0; i < lines[k].Bins; ++i)
            EXPECT_EQ(row[std::size_t(i) + 2], N(lines[k].Array * 1000 + i)) << lines[k].Item << " " << i;
    }
}

// A file name with a comma, quotes or a line break stays one field; a Japanese name survives UTF-8.
TEST(HistogramExport, FileNamesAreQuotedWhereNeeded)
{
    // The names hold a comma, quotes, a CR LF and a Japanese name with an ideographic space.
    const QString names[] = {QStringLiteral("a,b.jpg"), QStringLiteral("say \"cheese\".jpg"),
                             QStringLiteral("two\r\nlines.jpg"), QStringLiteral("写真\u3000一.jpg")};
    for (const QString& name : names) {
        const TRows rows = Csv(THistogramCsvLayout::Horizontal, name);
        ASSERT_EQ(rows.size(), 8u) << name.toStdString();
        for (std::size_t k = 1; k < 8; ++k) {
            EXPECT_EQ(rows[k][0], name);
            // Each channel line still starts with the whole name as one field, followed by at
            // least 256 bins.
            EXPECT_GE(rows[k].size(), 258u);
        }
    }
    EXPECT_EQ(CsvField(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(HistogramExport, RenderingsHaveTheChosenSize)
{
    THistogramLayout layout;
    // Only the first three channels are switched on.
    layout.Channels[0] = layout.Channels[1] = layout.Channels[2] = 1;
    THistogramData data;
    for (int i = 0; i < 256; ++i)
        for (int a = 0; a < 3; ++a)
            data.Array(a)[i] = std::uint32_t(i % 50 + a);
    for (int a = 0; a < 3; ++a)
        data.Array(a)[kHistPeakSlot] = 52;
    const QSize sizes[] = {{300, 150}, {2000, 100}, {100, 2000}, {100, 100}};
    for (const QSize& size : sizes) {
        const QImage graph = RenderHistogramImage(size, layout, &data);
        EXPECT_EQ(graph.size(), size);
        EXPECT_EQ(graph.format(), QImage::Format_ARGB32);
        // Something was drawn: the curves reach the middle of the graph area.
        bool drawn = false;
        for (int y = 0; y < size.height() && !drawn; ++y)
            drawn = (graph.pixel(size.width() / 2, y) & 0xFFFFFF) != 0;
        EXPECT_TRUE(drawn) << size.width() << "x" << size.height();
        for (const int kind : {0, 1})
            EXPECT_EQ(RenderChartImage(size, kind, QImage(), 0, 99).size(), size);
    }
    // A zero width gives a null image rather than an empty picture of that size.
    EXPECT_TRUE(RenderHistogramImage(QSize(0, 10), layout, &data).isNull());
}
