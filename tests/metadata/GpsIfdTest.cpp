/*
 * Tests ReadGpsIfd and the geodesy helpers it depends on: DmsText, WgsToTokyo and the geocentric
 * conversions. GpsIfdFile builds a GPS IFD in either byte order behind a 12-byte lead-in. readGps
 * writes those bytes to a temporary file and calls ReadGpsIfd with the TIFF header at Base and the
 * IFD at IfdPos. Every IFD test runs in both byte orders and checks the items of the TMakerResult:
 * key, name and display text for each entry, plus two Tokyo-datum items after a WGS84 position.
 * The expected Tokyo texts are computed again with WgsToTokyo and DmsText, so those helpers are
 * checked on their own in the GpsGeodesy tests.
 */
#include "metadata/GpsIfd.h"

#include <QFile>
#include <cmath>
#include <iterator>
#include <optional>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {
// A JPEG with its Exif segment first has the TIFF header 12 bytes into the file; the GPS IFD of these
// files follows the 8-byte header.
constexpr std::int64_t Base = 12;
// IFD offsets count from the TIFF header, so the IFD at offset 8 lies at 12 + 8 = 20 in the file.
constexpr std::int64_t IfdPos = Base + 8;

using Rational = std::pair<std::uint32_t, std::uint32_t>;

// Writes a GPS IFD in one byte order: a 12-byte lead-in, a TIFF header, the IFD and, behind it, the
// values that do not fit in their entries.
class GpsIfdFile {
public:
    // Intel selects little-endian ("II") output; every multi-byte number written through put16 and
    // put32 follows that order.
    explicit GpsIfdFile(bool intel) : m_intel(intel) {}

    // Each adder records one entry with its TIFF type code (1 here) and count, and returns *this
    // so calls can be chained; the layout is made only in Build.
    GpsIfdFile& Bytes(int tag, std::initializer_list<int> values)
    {
        QByteArray data;
        for (int v : values)
            data.append(static_cast<char>(v));
        return add(tag, 1, static_cast<std::uint32_t>(data.size()), data);
    }
    // The count takes in the closing NUL.
    GpsIfdFile& Ascii(int tag, const QByteArray& text)
    {
        return add(tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + '\0');
    }
    GpsIfdFile& Short(int tag, std::uint16_t v)
    {
        QByteArray data;
        put16(data, v);
        return add(tag, 3, 1, data);
    }
    GpsIfdFile& Long(int tag, std::uint32_t v)
    {
        QByteArray data;
        put32(data, v);
        return add(tag, 4, 1, data);
    }
    // Type 5 by default; passing 10 stores the same unsigned pairs under another type, and
    // EntryTexts expects the reader to take 0xFFFFFFFB as -5 under it.
    GpsIfdFile& Rationals(int tag, std::initializer_list<Rational> values, int type = 5)
    {
        QByteArray data;
        for (const auto& [n, d] : values) {
            put32(data, n);
            put32(data, d);
        }
        return add(tag, type, static_cast<std::uint32_t>(values.size()), data);
    }
    GpsIfdFile& Undefined(int tag, const QByteArray& data)
    {
        return add(tag, 7, static_cast<std::uint32_t>(data.size()), data);
    }
    // "UNICODE" code and UTF-16 in the file's byte order.
    GpsIfdFile& Unicode(int tag, const QString& text)
    {
        // The 8-byte character-code field comes first, then the code units in the file's byte
        // order; the entry's count covers both.
        QByteArray data("UNICODE\0", 8);
        for (QChar c : text)
            put16(data, c.unicode());
        return Undefined(tag, data);
    }
    // An entry whose count and value field stand as given.
    GpsIfdFile& Raw(int tag, int type, std::uint32_t count, std::uint32_t field)
    {
        // Build writes Field unchanged, so a test can point an entry anywhere or give it any count
        // with no data behind it.
        m_entries.push_back({tag, type, count, {}, field});
        return *this;
    }

    // The file's bytes; EntryCount replaces the IFD's entry count when given.
    QByteArray Build(int entryCount = -1) const
    {
        // Layout: 12 filler bytes, the byte-order mark and magic, IFD offset 8, the entry count,
        // 12 bytes per entry, a zero next-IFD link, then the out-of-line values in entry order.
        QByteArray out(Base, 'x');
        out += m_intel ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
        put32(out, 8);
        // A given EntryCount is written as it stands while only m_entries are laid out, so a
        // larger count makes the reader run past the real entries.
        put16(out, static_cast<std::uint16_t>(entryCount >= 0 ? entryCount : static_cast<int>(m_entries.size())));
        QByteArray data;
        // Where the first out-of-line value starts, counted from the TIFF header: with two entries
        // 8 + 2 + 24 + 4 = 38, which is byte 50 of the file.
        const std::int64_t dataStart = 8 + 2 + 12 * static_cast<std::int64_t>(m_entries.size()) + 4;
        for (const Entry& e : m_entries) {
            put16(out, static_cast<std::uint16_t>(e.tag));
            put16(out, static_cast<std::uint16_t>(e.type));
            put32(out, e.count);
            // A Raw field wins; otherwise values of up to 4 bytes sit inline, left-aligned and
            // padded with zeros.
            if (e.field) {
                put32(out, *e.field);
            } else if (e.data.size() <= 4) {
                out += e.data + QByteArray(4 - e.data.size(), '\0');
            } else {
                // Longer values are appended to Data and the entry gets their future offset; since
                // dataStart + data.size() grows with each value, the offsets stay in entry order.
                put32(out, static_cast<std::uint32_t>(dataStart + data.size()));
                data += e.data;
            }
        }
        put32(out, 0);
        return out + data;
    }

private:
    // Field is set only by Raw and then takes the place of anything Data would have produced.
    struct Entry {
        int tag;
        int type;
        std::uint32_t count;
        QByteArray data;
        std::optional<std::uint32_t> field;
    };

    GpsIfdFile& add(int tag, int type, std::uint32_t count, const QByteArray& data)
    {
        m_entries.push_back({tag, type, count, data, std::nullopt});
        return *this;
    }
    // Low byte first for Intel and high byte first otherwise; put32 orders its two 16-bit halves
    // the same way, so a value is big-endian or little-endian as a whole.
    void put16(QByteArray& out, std::uint16_t v) const
    {
        const char lo = static_cast<char>(v & 0xFF);
        const char hi = static_cast<char>(v >> 8);
        out += m_intel ? lo : hi;
        out += m_intel ? hi : lo;
    }
    void put32(QByteArray& out, std::uint32_t v) const
    {
        if (m_intel) {
            put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
            put16(out, static_cast<std::uint16_t>(v >> 16));
        } else {
            put16(out, static_cast<std::uint16_t>(v >> 16));
            put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
        }
    }

    bool m_intel;
    std::vector<Entry> m_entries;
};

// A failed write is reported, but the open and read are still attempted on whatever was written.
TMakerResult readGps(const QByteArray& bytes, bool intel, std::int64_t position = IfdPos)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gps.bin");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    out.close();
    TExifFile f;
    EXPECT_TRUE(f.Open(path));
    TMakerResult gps;
    ReadGpsIfd(f, intel, Base, gps, position);
    return gps;
}

// Names and values in the tests are UTF-8 literals, so they pass through fromUtf8 before being
// compared with item texts.
QString u8(const char* text) { return QString::fromUtf8(text); }

// The two Tokyo-datum texts of a WGS84 position.
std::pair<QString, QString> tokyoTexts(double latitude, double longitude)
{
    double lat, lon, h;
    // The converted height is thrown away; only latitude and longitude become texts, in the
    // DmsText form the Tokyo items are expected to have.
    WgsToTokyo(latitude, longitude, 0, lat, lon, h);
    return {DmsText(lat), DmsText(lon)};
}

// The Tokyo items use key 0, and the tests that count key 0 write no tag 0 entry, so there the
// result is the number of Tokyo items.
int countKey(const TMakerResult& gps, int key)
{
    int n = 0;
    for (int i = 0; i < gps.Count; ++i)
        n += gps.Items[static_cast<size_t>(i)].Key == key;
    return n;
}

// Intel first, then big-endian; each IFD test loops over both.
constexpr bool ByteOrders[] = {true, false};
} // namespace

TEST(GpsIfd, EmptyIfdGivesNoItems)
{
    for (bool intel : ByteOrders) {
        SCOPED_TRACE(intel ? "little-endian" : "big-endian");
        QTemporaryDir dir;
        const QString path = dir.filePath("gps.bin");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(GpsIfdFile(intel).Build());
        out.close();
        TExifFile f;
        ASSERT_TRUE(f.Open(path));
        TMakerResult gps;
        // An item left over from before shows that ReadGpsIfd empties the result instead of only
        // appending to it.
        AddItem(gps.Items, gps.Count, 1, "old", "item");
        ReadGpsIfd(f, intel, Base, gps, IfdPos);
        EXPECT_EQ(gps.Count, 0);
        EXPECT_TRUE(gps.Items.empty());
    }
}

TEST(GpsIfd, EntryTexts)
{
    // All entries go into one IFD and are expected back in the order written. Time parts are shown
    // as whole numbers, with halves going to the even neighbour (5/2 gives 02, 7/2 gives 04, 1/2
    // gives 00, 59.95 gives 60); a zero denominator empties the time or direction text. Directions
    // get two decimals.
    const struct {
        std::function<void(GpsIfdFile&)> add;
        int key;
        const char* name;
        const char* value;
    } cases[] = {
        {[](GpsIfdFile& g) { g.Bytes(0, {2, 2, 0, 0}); }, 0, "GPSタグバージョン", "2,2,0,0"},
        {[](GpsIfdFile& g) { g.Bytes(0, {1, 2, 3, 4, 5, 255}); }, 0, "GPSタグバージョン", "1,2,3,4,5,255"},
        {[](GpsIfdFile& g) { g.Ascii(1, "N"); }, 1, "緯度(N/S)", "N"},
        {[](GpsIfdFile& g) { g.Bytes(5, {0}); }, 5, "高度基準", "海抜基準"},
        {[](GpsIfdFile& g) { g.Bytes(5, {1}); }, 5, "高度基準", "予約(1)"},
        {[](GpsIfdFile& g) { g.Rationals(6, {{12345, 10}}); }, 6, "高度(数値)", "12345/10 メートル"},
        {[](GpsIfdFile& g) { g.Rationals(6, {{5, 0}}); }, 6, "高度(数値)", "5/0 メートル"},
        {[](GpsIfdFile& g) { g.Rationals(7, {{12, 1}, {30, 1}, {455, 100}}); }, 7, "GPS時間(UTC)", "12:30:05"},
        {[](GpsIfdFile& g) { g.Rationals(7, {{7, 1}, {5, 2}, {1, 2}}); }, 7, "GPS時間(UTC)", "07:02:00"},
        {[](GpsIfdFile& g) { g.Rationals(7, {{123, 1}, {7, 2}, {5995, 100}}); }, 7, "GPS時間(UTC)", "123:04:60"},
        {[](GpsIfdFile& g) { g.Rationals(7, {{12, 1}, {30, 0}, {5, 1}}); }, 7, "GPS時間(UTC)", ""},
        {[](GpsIfdFile& g) { g.Ascii(14, "T"); }, 14, "進行方向基準", "真方位"},
        {[](GpsIfdFile& g) { g.Ascii(16, "M"); }, 16, "撮影した画像の方向基準", "磁方位"},
        {[](GpsIfdFile& g) { g.Ascii(23, "MT"); }, 23, "目的地の方角基準", "真方位"},
        {[](GpsIfdFile& g) { g.Ascii(23, "X"); }, 23, "目的地の方角基準", "X"},
        {[](GpsIfdFile& g) { g.Ascii(12, "T"); }, 12, "速度の単位", "T"},
        {[](GpsIfdFile& g) { g.Rationals(15, {{12345, 100}}); }, 15, "進行方向(数値)", "123.45°"},
        {[](GpsIfdFile& g) { g.Rationals(17, {{5, 1}}); }, 17, "撮影した画像の方向", "5.00°"},
        {[](GpsIfdFile& g) { g.Rationals(24, {{1, 0}}); }, 24, "目的地の方角", ""},
        {[](GpsIfdFile& g) { g.Rationals(20, {{35, 1}, {4010, 100}, {0, 1}}); }, 20, "目的地の緯度(数値)",
         "35/1,4010/100,0/1"},
        {[](GpsIfdFile& g) { g.Rationals(13, {{0xFFFFFFFF, 0}}); }, 13, "速度(数値)", "4294967295/0"},
        {[](GpsIfdFile& g) { g.Rationals(22, {{0xFFFFFFFB, 3}, {1, 1}}, 10); }, 22, "目的地の経度(数値)", "-5/3"},
        {[](GpsIfdFile& g) { g.Short(30, 1); }, 30, "GPS補正情報", "1"},
        {[](GpsIfdFile& g) { g.Long(11, 4000000000u); }, 11, "測位の信頼性", "4000000000"},
        {[](GpsIfdFile& g) { g.Raw(26, 11, 1, 0); }, 26, "目的地までの距離", ""},
        {[](GpsIfdFile& g) { g.Short(31, 7); }, 31, "Unknown (31)", "7"},
        {[](GpsIfdFile& g) { g.Ascii(18, "TOKYO"); }, 18, "測地系", "TOKYO"},
        {[](GpsIfdFile& g) { g.Ascii(28, "\x93\x8C\x8B\x9E"); }, 28, "GPS地域情報", "東京"},
        // processing method: character code, then the text
        {[](GpsIfdFile& g) { g.Undefined(27, QByteArray("ASCII\0\0\0GPS", 11)); }, 27, "GPS処理方法", "GPS"},
        {[](GpsIfdFile& g) { g.Undefined(27, QByteArray("XYZ\0\0\0\0\0G\0P\0S", 13)); }, 27, "GPS処理方法", "GPS"},
        {[](GpsIfdFile& g) { g.Undefined(27, QByteArray("JIS\0\0\0\0\0\x1b$BEl\x1b(B", 16)); }, 27,
         "GPS処理方法", "\x1b$BEl\x1b(B"},
        {[](GpsIfdFile& g) { g.Unicode(27, u8("東京")); }, 27, "GPS処理方法", "東京"},
        {[](GpsIfdFile& g) { g.Undefined(27, QByteArray("ASCII\0\0\0", 8)); }, 27, "GPS処理方法", "8Bytes"},
        {[](GpsIfdFile& g) { g.Undefined(9, QByteArray("ABCDEFGHIJ")); }, 9, "GPS受信機の状態", "10Bytes"},
    };
    for (bool intel : ByteOrders) {
        SCOPED_TRACE(intel ? "little-endian" : "big-endian");
        GpsIfdFile file(intel);
        for (const auto& c : cases)
            c.add(file);
        // The datum written here is "TOKYO", so one item per case comes back and no
        // Tokyo-conversion items are added.
        const TMakerResult gps = readGps(file.Build(), intel);
        // The datum is not WGS84, so no Tokyo items follow.
        ASSERT_EQ(gps.Count, static_cast<int>(std::size(cases)));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(gps.Items[i].Key, cases[i].key);
            EXPECT_EQ(gps.Items[i].Name, u8(cases[i].name));
            EXPECT_EQ(gps.Items[i].Value, u8(cases[i].value));
        }
    }
}

TEST(GpsIfd, CoordinateForms)
{
    // 139° 46′ 1″ as decimal degrees: the longitude written in every case and the one used for the
    // expected Tokyo texts.
    const double lon = 139 + 46.0 / 60 + 1.0 / 3600;
    const struct {
        Rational d, m, s;
        const char* text;
        double latitude; // the position the Tokyo items are made from
    } cases[] = {
        {{35, 1}, {40, 1}, {0, 1}, "35ﾟ 40 [DM]   35ﾟ 40' 0.00\" [DMS]", 35 + 40.0 / 60},
        {{35, 1}, {4010, 100}, {0, 1}, "35ﾟ 40.1 [DM]   35ﾟ 40' 6.00\" [DMS]", 35 + 40.1 / 60},
        {{35, 1}, {41, 1}, {225, 10}, "35ﾟ 41' 22.5 [DMS]", 35 + 41.0 / 60 + 22.5 / 3600},
        {{35, 1}, {41, 1}, {55, 10}, "35ﾟ 41' 05.5 [DMS]", 35 + 41.0 / 60 + 5.5 / 3600},
        {{71, 2}, {0, 1}, {0, 1}, "35.5ﾟ 0 [DM]   35.5ﾟ 0' 0.00\" [DMS]", 35.5},
        // minutes without a denominator: both coordinates start again from 0
        {{35, 1}, {40, 0}, {0, 1}, "35", 0},
        {{35, 1}, {40, 0}, {36, 1}, "35' 36 [DMS]", 0.01},
        // an unreadable part empties the text; the parts before it still count
        {{35, 0}, {40, 1}, {0, 1}, "", 0},
        {{35, 1}, {40, 1}, {1, 0}, "", 35 + 40.0 / 60},
    };
    for (bool intel : ByteOrders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (intel ? "little-endian " : "big-endian ") << c.text);
            GpsIfdFile file(intel);
            // The WGS84 datum is what makes the reader add Tokyo items, so every case gives datum,
            // latitude, longitude and two Tokyo items, five in all.
            file.Ascii(18, "WGS84").Rationals(2, {c.d, c.m, c.s}).Rationals(4, {{139, 1}, {46, 1}, {1, 1}});
            const TMakerResult gps = readGps(file.Build(), intel);
            ASSERT_EQ(gps.Count, 5);
            // With zero seconds both a DM and a DMS form are shown; non-zero seconds give only the
            // DMS form, with seconds padded to two digits (5.5 → "05.5").
            EXPECT_EQ(gps.Items[1].Value, u8(c.text));
            EXPECT_EQ(gps.Items[2].Value, u8("139ﾟ 46' 01 [DMS]"));
            const auto [tokyoLat, tokyoLon] = tokyoTexts(c.latitude, lon);
            EXPECT_EQ(gps.Items[3].Value, tokyoLat);
            EXPECT_EQ(gps.Items[4].Value, tokyoLon);
        }
    }
}

TEST(GpsIfd, TokyoItemsFollowWgs84Positions)
{
    const struct {
        const char* datum; // nullptr: no datum entry
        bool withPosition;
        bool tokyo;
    } cases[] = {
        {"WGS84", true, true},   {"WGS-84", true, true}, {"WGS84", false, false},  {"wgs84", true, false},
        {"WGS84 ", true, false}, {"TOKYO", true, false}, {nullptr, true, false},
    };
    for (bool intel : ByteOrders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (intel ? "little-endian " : "big-endian ")
                                            << (c.datum ? c.datum : "(none)") << " " << c.withPosition);
            GpsIfdFile file(intel);
            file.Ascii(1, "N");
            if (c.withPosition)
                file.Rationals(2, {{35, 1}, {40, 1}, {0, 1}});
            file.Ascii(3, "E");
            if (c.datum)
                file.Ascii(18, c.datum);
            // Entries walked: the two reference letters always, plus the position and the datum
            // when they are written; for example WGS84 with a position gives 4, so the Tokyo items
            // sit at indices 4 and 5.
            const int walked = 2 + c.withPosition + (c.datum != nullptr);
            const TMakerResult gps = readGps(file.Build(), intel);
            ASSERT_EQ(gps.Count, walked + (c.tokyo ? 2 : 0));
            EXPECT_EQ(countKey(gps, 0), c.tokyo ? 2 : 0);
            if (c.tokyo) {
                // No longitude entry is written, so the Tokyo texts are expected to come from
                // longitude 0.
                const auto [lat, lon] = tokyoTexts(35 + 40.0 / 60, 0);
                EXPECT_EQ(gps.Items[walked].Name, u8("TOKYO測地系換算緯度"));
                EXPECT_EQ(gps.Items[walked].Value, lat);
                EXPECT_EQ(gps.Items[walked + 1].Name, u8("TOKYO測地系換算経度"));
                EXPECT_EQ(gps.Items[walked + 1].Value, lon);
            }
        }
    }
}

TEST(GpsIfd, UnreadableValueEmptiesOnlyItsEntry)
{
    // Far past the end of this small file, so a value stored there cannot be read; the counts of
    // 0xFFFFFFFF below reach past the end from a readable offset instead.
    const std::uint32_t pastEnd = 0x7FFFFFF0;
    const std::uint32_t ifd = 8; // a readable offset
    const struct {
        int tag, type;
        std::uint32_t count, field;
        const char* value;
    } cases[] = {
        {6, 5, 1, pastEnd, ""},
        {18, 2, 6, pastEnd, ""},
        {9, 7, 10, pastEnd, ""},
        {2, 5, 3, pastEnd, ""},
        {0, 1, 0x7FFFFFFF, ifd, ""},
        {20, 5, 0xFFFFFFFF, ifd, ""},
        {18, 2, 0xFFFFFFFF, ifd, ""},
        {27, 7, 0xFFFFFFFF, ifd, ""},
        {9, 7, 0xFFFFFFFF, ifd, "4294967295Bytes"},
    };
    for (bool intel : ByteOrders) {
        SCOPED_TRACE(intel ? "little-endian" : "big-endian");
        GpsIfdFile file(intel);
        for (const auto& c : cases)
            file.Raw(c.tag, c.type, c.count, c.field);
        file.Ascii(1, "N");
        const TMakerResult gps = readGps(file.Build(), intel);
        // One item for each broken entry plus the "N" entry: the walk goes on after each
        // unreadable value. For tag 9 the text still gives the declared byte count.
        ASSERT_EQ(gps.Count, static_cast<int>(std::size(cases)) + 1);
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(gps.Items[i].Key, cases[i].tag) << i;
            EXPECT_EQ(gps.Items[i].Value, u8(cases[i].value)) << i;
        }
        EXPECT_EQ(gps.Items.back().Value, "N");
    }
}

TEST(GpsIfd, BrokenEntryTableRaises)
{
    for (bool intel : ByteOrders) {
        SCOPED_TRACE(intel ? "little-endian" : "big-endian");
        GpsIfdFile file(intel);
        file.Ascii(1, "N").Ascii(3, "E");
        // Three kinds of damage to the entry table itself: too many entries announced, a count
        // word cut short, and an IFD position behind the end of the file. Each of these raises
        // instead of giving items.
        const QByteArray whole = file.Build();
        // a third entry is announced; the file ends four bytes into it
        EXPECT_THROW(readGps(file.Build(3), intel), EExifRead);
        // the count word is cut
        EXPECT_THROW(readGps(whole.left(IfdPos + 1), intel), EExifRead);
        // the IFD lies behind the end
        EXPECT_THROW(readGps(whole, intel, whole.size() + 1), EExifRead);
    }
}

TEST(GpsIfd, WalkKeepsAtMostHundredEntries)
{
    // With 98 or 99 entries the walk keeps them all and the two Tokyo items come on top (100,
    // 101). With 100 or more, including a count of 65535 announced over 120 entries, 100 items
    // come back and no Tokyo items are added.
    const struct {
        int entries;
        int announced; // the IFD's entry count
        int items;
        bool tokyo;
    } cases[] = {{98, 98, 100, true}, {99, 99, 101, true}, {100, 100, 100, false}, {120, 65535, 100, false}};
    for (bool intel : ByteOrders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (intel ? "little-endian " : "big-endian ") << c.entries);
            GpsIfdFile file(intel);
            // Datum and latitude come first so that they are read before any limit applies; the
            // rest are filler "N" entries.
            file.Ascii(18, "WGS84").Rationals(2, {{35, 1}, {40, 1}, {0, 1}});
            for (int i = 2; i < c.entries; ++i)
                file.Ascii(1, "N");
            const TMakerResult gps = readGps(file.Build(c.announced), intel);
            EXPECT_EQ(gps.Count, c.items);
            EXPECT_EQ(countKey(gps, 0), c.tokyo ? 2 : 0);
        }
    }
}

// Degrees, minutes and seconds are separated by slashes, the seconds with three decimals. A
// negative input carries its sign into every non-zero part, and a value that rounds up to a full
// degree carries over (359.9999999 gives 360/00/00.000).
TEST(GpsGeodesy, DmsText)
{
    const struct {
        double degrees;
        const char* text;
    } cases[] = {
        {35.5, "35/30/00.000 [DMS]"},      {139.77022, "139/46/12.792 [DMS]"}, {0.0001, "0/00/00.360 [DMS]"},
        {0, "0/00/00.000 [DMS]"},          {-35.5, "-35/-30/00.000 [DMS]"},   {-0.0001, "0/00/00.-360 [DMS]"},
        {359.9999999, "360/00/00.000 [DMS]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DmsText(c.degrees), c.text) << c.degrees;
}

TEST(GpsGeodesy, WgsToTokyo)
{
    double lat, lon, h;
    WgsToTokyo(35.681, 139.767, 0, lat, lon, h);
    // The expected Tokyo position lies about 0.0032° south and 0.0032° east of the WGS84 input.
    EXPECT_NEAR(lat, 35.67776, 1e-4);
    EXPECT_NEAR(lon, 139.77022, 1e-4);
    EXPECT_LT(lat, 35.681);
    EXPECT_GT(lon, 139.767);

    // Back from the Bessel ellipsoid, less the datum shift, lands on the WGS84 point again.
    double x, y, z, wgsLat, wgsLon, wgsHeight;
    // The semi-major axis and eccentricity squared of the Bessel ellipsoid, then those of WGS84 in
    // the next line.
    GeodeticToGeocentric(lat, lon, h, 6377397.155, 0.006674372227347433, x, y, z);
    // Undoing the datum shift by hand: subtracting 148 in x and adding 507 in y and 681 in z, then
    // converting on WGS84, must return the starting point to 1e-9 degrees and the height to 1 mm.
    GeocentricToGeodetic(x - 148, y + 507, z + 681, 6378137, 0.006694380002756626, wgsLat, wgsLon, wgsHeight);
    EXPECT_NEAR(wgsLat, 35.681, 1e-9);
    EXPECT_NEAR(wgsLon, 139.767, 1e-9);
    EXPECT_NEAR(wgsHeight, 0, 1e-3);
}

TEST(GpsGeodesy, GeocentricRoundTrip)
{
    const double a = 6377397.155;
    const double e2 = 0.006674372227347433;
    double x, y, z;
    // On the equator at longitude 0 the point lies on the x axis at distance a.
    GeodeticToGeocentric(0, 0, 0, a, e2, x, y, z);
    EXPECT_NEAR(x, a, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    EXPECT_NEAR(z, 0, 1e-6);
    GeodeticToGeocentric(90, 0, 0, a, e2, x, y, z);
    // At the pole z is the semi-minor axis, a·√(1 − e²).
    EXPECT_NEAR(z, a * std::sqrt(1 - e2), 1e-6);

    // Points in four quadrants, including a negative height and a longitude near ±180, each
    // converted to geocentric and back again.
    const double points[][3] = {{35.681, 139.767, 0}, {-33.9, 18.4, 1500}, {64.1, -21.9, 40}, {1e-3, -179.5, -30}};
    for (const auto& p : points) {
        double lat, lon, h;
        GeodeticToGeocentric(p[0], p[1], p[2], a, e2, x, y, z);
        GeocentricToGeodetic(x, y, z, a, e2, lat, lon, h);
        EXPECT_NEAR(lat, p[0], 1e-9) << p[0];
        EXPECT_NEAR(lon, p[1], 1e-9) << p[1];
        EXPECT_NEAR(h, p[2], 1e-3) << p[2];
    }
}
