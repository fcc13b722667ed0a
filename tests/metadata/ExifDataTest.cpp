/*
 * Tests lookups over a TExifData record whose four item lists (Exif IFD, maker note, IFD0, GPS)
 * are filled through AddItem. Table cases fix the search order: Exif IFD first, then the maker
 * note, then IFD0, and GPS is never searched. A key found with empty text in the Exif IFD still
 * ends the search, while an empty maker text passes on to IFD0. Further cases check that Count,
 * not the vector's size, bounds each list, and that a count of -1 or 0 reads as empty. Others
 * cover the white-balance summary, copying a record, and the cap AddItem keeps on a list.
 */
#include "metadata/ExifData.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using TItems = std::vector<std::pair<int, QString>>;

// Works for any result type that has Items and Count, since AddItem updates both together; the
// fixed name plays no part in any lookup here.
template <typename TResult>
TResult WithItems(const TItems& items)
{
    TResult r;
    for (const auto& [key, value] : items)
        AddItem(r.Items, r.Count, key, QStringLiteral("name"), value);
    return r;
}

TExifData Record(const TItems& exif, const TItems& maker, const TItems& ifd0, const TItems& gps = {})
{
    TExifData x;
    x.ExifIFD = WithItems<TSubIFDResult>(exif);
    x.Maker = WithItems<TMakerResult>(maker);
    x.IFD0 = WithItems<TSubIFDResult>(ifd0);
    x.GPS = WithItems<TMakerResult>(gps);
    return x;
}

// what is printed when a case fails; the white-balance cases leave key at 0 because
// GetWhiteBalanceText takes no key.
struct TLookupCase {
    const char* what;
    TItems exif, maker, ifd0, gps;
    int key;
    QString expected;
};

TEST(ExifLookups, ExifIfdThenMakerThenIfd0)
{
    // In the Make case the Exif IFD and maker note hold other keys, so a lookup goes by key, not
    // by list; with two equal keys, the first one added is returned.
    const std::vector<TLookupCase> cases = {
        {"an empty Exif item hides the maker note and IFD0", {{33434, ""}}, {{33434, "M"}}, {{33434, "I"}}, {}, 33434, ""},
        {"maker note before IFD0", {{1, "x"}}, {{33434, "M"}}, {{33434, "I"}}, {}, 33434, "M"},
        {"an empty maker item lets IFD0 through", {}, {{33434, ""}}, {{33434, "I"}}, {}, 33434, "I"},
        {"Make only in IFD0", {{36864, "0220"}}, {{0x080001, "c"}}, {{271, "Canon"}, {272, "EOS"}}, {}, 271, "Canon"},
        {"Model only in IFD0", {}, {}, {{271, "Canon"}, {272, "EOS"}}, {}, 272, "EOS"},
        {"the first of two equal keys", {{37384, "A"}, {37384, "B"}}, {}, {}, {}, 37384, "A"},
        {"GPS items are not searched", {}, {}, {}, {{2, "35,40,0"}}, 2, ""},
        {"no item at all", {}, {}, {}, {}, 271, ""},
    };
    for (const TLookupCase& c : cases) {
        const TExifData x = Record(c.exif, c.maker, c.ifd0, c.gps);
        EXPECT_EQ(GetExifText(c.key, x), c.expected) << c.what;
    }
}

TEST(ExifLookups, CountMinusOneOrZeroIsEmpty)
{
    // Items that lie behind the count are not part of the result, whatever the vector holds.
    TExifData x = Record({{271, ""}}, {{271, "M"}}, {{271, "I"}});
    // With Count -1 the Exif IFD's empty 271 item no longer hides anything, so the search falls
    // through to the maker note's "M".
    x.ExifIFD.Count = -1;
    EXPECT_EQ(GetIFDText(271, x.ExifIFD), "");
    EXPECT_EQ(GetExifText(271, x), "M") << "an unreadable Exif IFD hides nothing";

    x.Maker.Count = 0;
    EXPECT_EQ(GetMakerText(271, x.Maker), "");
    EXPECT_EQ(GetExifText(271, x), "I");

    x.IFD0.Count = -1;
    EXPECT_EQ(GetIFDText(271, x.IFD0), "");
    EXPECT_EQ(GetExifText(271, x), "");

    TSubIFDResult partly = WithItems<TSubIFDResult>({{1, "a"}, {2, "b"}});
    // Two items are in the vector, but Count 1 makes only the first one visible.
    partly.Count = 1;
    EXPECT_EQ(GetIFDText(1, partly), "a");
    EXPECT_EQ(GetIFDText(2, partly), "") << "an item behind the count";
}

TEST(ExifLookups, WhiteBalanceSummary)
{
    const QString autoWb = QStringLiteral("オート");
    const QString manual = QStringLiteral("マニュアル");
    const QString daylight = QStringLiteral("晴天");
    // The cases fix these choices: 41987 with manual gives the 37384 text, or "" without it. 41987
    // with autoWb gives autoWb even when 37384 is present, and 37384 alone is used when 41987 is
    // absent. A non-empty maker text for a known key beats all of these. The maker keys are tried
    // in GetWhiteBalanceText's own order, so 0x0C1002 wins over 0x011015 although it was added
    // second.
    const std::vector<TLookupCase> cases = {
        {"manual without a light source", {{41987, manual}}, {}, {}, {}, 0, ""},
        {"manual with a light source", {{41987, manual}, {37384, daylight}}, {}, {}, {}, 0, daylight},
        {"auto", {{41987, autoWb}}, {}, {}, {}, 0, autoWb},
        {"auto wins over a light source", {{41987, autoWb}, {37384, daylight}}, {}, {}, {}, 0, autoWb},
        {"no white balance item: the light source", {{37384, daylight}}, {}, {}, {}, 0, daylight},
        {"a maker key wins", {{41987, autoWb}}, {{0x060005, "AUTO"}}, {}, {}, 0, "AUTO"},
        {"maker keys are asked in their order, not the items'",
         {}, {{0x011015, "olympus"}, {0x0C1002, "fuji"}}, {}, {}, 0, "fuji"},
        {"the last maker key", {}, {{0x1F0019, "casio2"}}, {}, {}, 0, "casio2"},
        {"an empty maker text is passed over", {{41987, autoWb}}, {{0x060005, ""}}, {}, {}, 0, autoWb},
        {"a maker item of another key does not count", {{41987, manual}}, {{0x060006, "x"}}, {}, {}, 0, ""},
        {"nothing", {}, {}, {}, {}, 0, ""},
    };
    for (const TLookupCase& c : cases) {
        const TExifData x = Record(c.exif, c.maker, c.ifd0, c.gps);
        EXPECT_EQ(GetWhiteBalanceText(x), c.expected) << c.what;
    }
}

TEST(ExifRecord, CopyIsIndependent)
{
    TExifData source = Record({{36864, "0220"}}, {{0x060005, "AUTO"}}, {{271, "NIKON"}});
    source.FileName = QStringLiteral("/a/b.jpg");
    source.Comment = QStringLiteral("comment");
    source.IFD0.Model = QStringLiteral("D100");

    // Every change below is made only on the copy, and the checks after it expect the source to
    // keep its old values, including the item count of its Exif IFD.
    TExifData copy = source;
    copy.FileName[0] = QLatin1Char('X');
    copy.Comment.append(QLatin1Char('!'));
    copy.IFD0.Model.clear();
    copy.IFD0.Items[0].Value[0] = QLatin1Char('m');
    copy.Maker.Items[0].Value = QStringLiteral("changed");
    AddItem(copy.ExifIFD.Items, copy.ExifIFD.Count, 1, "n", "v");

    EXPECT_EQ(source.FileName, "/a/b.jpg");
    EXPECT_EQ(source.Comment, "comment");
    EXPECT_EQ(source.IFD0.Model, "D100");
    EXPECT_EQ(GetIFDText(271, source.IFD0), "NIKON");
    EXPECT_EQ(GetMakerText(0x060005, source.Maker), "AUTO");
    EXPECT_EQ(source.ExifIFD.Count, 1);
    EXPECT_EQ(GetIFDText(1, source.ExifIFD), "");
}

TEST(ExifRecord, AddItemKeepsTheLimitOf101)
{
    std::vector<TIFDItem> items;
    int count = 0;
    for (int i = 0; i < MaxItems; ++i)
        ASSERT_TRUE(AddItem(items, count, i, "n", QString::number(i)));
    EXPECT_EQ(count, 101);
    // The 102nd add returns false and changes neither the count nor the vector, so the last item
    // is still key 100.
    EXPECT_FALSE(AddItem(items, count, 500, "n", "late"));
    EXPECT_EQ(count, 101);
    EXPECT_EQ(items.size(), 101u);
    EXPECT_EQ(items.back().Key, 100);
}

} // namespace
