/*
 * Tests the marking and ordering helpers on a file list built from synthetic entries. fill gives
 * each entry the path "/f/<name>", a size, a kind and, when a model is given, metadata holding a
 * model item (key 272) and an ISO item (key 34855). marks and names flatten the list into one
 * short string, so each expected state fits on one table row. Each test runs its rows in sequence
 * on shared state, so a row's expected string depends on the rows before it.
 */
#include "viewer/core/ListOrder.h"
#include "viewer/core/Marks.h"

#include <functional>
#include <gtest/gtest.h>

namespace {
struct TSpec {
    const char* name;
    const char* model; // nullptr: the entry has no metadata
    const char* iso;
    int width, height;
    TFileKind kind;
};

// Appends rather than replacing, in the order of specs, so index 0 is the first spec. The iso text
// is stored only when model is set.
void fill(TFileList& list, std::initializer_list<TSpec> specs)
{
    for (const TSpec& s : specs) {
        auto e = std::make_unique<TImageCache>();
        e->Path = QStringLiteral("/f/") + QString::fromLatin1(s.name);
        e->Width = s.width;
        e->Height = s.height;
        e->Kind = s.kind;
        if (s.model) {
            auto x = std::make_shared<TExifData>();
            x->IFD0.Items = {TIFDItem{272, QStringLiteral("Model"), QString::fromLatin1(s.model)}};
            x->IFD0.Count = 1;
            x->ExifIFD.Items = {TIFDItem{34855, QStringLiteral("ISO"), QString::fromLatin1(s.iso)}};
            x->ExifIFD.Count = 1;
            e->Exif = std::move(x);
        }
        list.Items.push_back(std::move(e));
    }
}

// One character per entry, computed as '0' plus Marked, so a mark of 7 would show as '7'.
QString marks(TFileList& list)
{
    QString r;
    for (const auto& e : list.Items)
        r += QChar(u'0' + e->Marked);
    return r;
}

// Names are single letters, so the result spells the current list order, e.g. "dacb".
QString names(TFileList& list)
{
    QString r;
    for (const auto& e : list.Items)
        r += FileNameOf(e->Path);
    return r;
}
} // namespace

TEST(Marks, ToggleAllNoneAndInvert)
{
    TFileList list;
    fill(list, {{"a", nullptr, "", 0, 0, 3}, {"b", nullptr, "", 0, 0, 3}, {"c", nullptr, "", 0, 0, 3},
                {"d", nullptr, "", 0, 0, 3}, {"e", nullptr, "", 0, 0, 3}});
    const struct {
        const char* what;
        std::function<void()> step;
        const char* expected;
    } steps[] = {
        {"toggle b", [&] { EXPECT_EQ(ToggleMark(list, 1), 1); }, "01000"},
        {"toggle d", [&] { EXPECT_EQ(ToggleMark(list, 3), 1); }, "01010"},
        {"toggle b again", [&] { EXPECT_EQ(ToggleMark(list, 1), 0); }, "00010"},
        {"no entry to toggle", [&] { EXPECT_EQ(ToggleMark(list, -1), -1); EXPECT_EQ(ToggleMark(list, 5), -1); }, "00010"},
        {"invert", [&] { InvertMarks(list); }, "11101"},
        {"all", [&] { SetAllMarks(list, true); }, "11111"},
        {"all, then invert, leaves none", [&] { InvertMarks(list); }, "00000"},
        {"toggle c, then none", [&] { ToggleMark(list, 2); SetAllMarks(list, false); }, "00000"},
    };
    // Steps share one list. For example, invert turns "00010" into "11101", and inverting "11111"
    // gives "00000".
    for (const auto& s : steps) {
        s.step();
        EXPECT_EQ(marks(list), QString::fromLatin1(s.expected)) << s.what;
    }
    // A mark other than 1 counts as unmarked.
    list.Items[0]->Marked = 7;
    InvertMarks(list);
    // Entry 0 held 7 and became 1, so the result is all ones rather than "01111".
    EXPECT_EQ(marks(list), QStringLiteral("11111"));
}

TEST(Marks, SameValueReplacesEveryMark)
{
    TFileList list;
    fill(list, {{"a", "EOS", "100", 640, 480, fkExifJpeg},
                {"b", "D70", "200", 480, 640, fkExifJpeg},
                {"c", nullptr, "", 640, 480, fkPng},
                {"d", "EOS", "200", 800, 600, fkTiff},
                {"e", "", "", 300, 1024, fkExifJpeg}});
    const struct {
        const char* what;
        TSameValue value;
        const char* expected;
    } cases[] = {
        {"model", {272, QStringLiteral("EOS")}, "10010"},
        {"ISO", {34855, QStringLiteral("200")}, "01010"},
        {"an empty text matches entries with metadata only", {272, QString()}, "00001"},
        {"a key no entry has", {33434, QStringLiteral("1/125")}, "00000"},
        {"picture size counts pixels, whatever the shape", {-5, QString(), 640, 480}, "11101"},
        {"kind", {-2, QString(), 0, 0, fkExifJpeg}, "11001"},
    };
    // Every case starts fully marked, so expected strings show that MarkSameValue clears
    // non-matching marks instead of only adding matches.
    for (const auto& c : cases) {
        SetAllMarks(list, true);
        // For the size case, 640x480, 480x640 and 300x1024 are all 307200 pixels, so a, b, c and e
        // match while d (480000) does not.
        MarkSameValue(list, c.value);
        EXPECT_EQ(marks(list), QString::fromLatin1(c.expected)) << c.what;
    }
}

// Clicks on items of the information panel, one after the other: a click sorts by its item with the
// item before deciding among equal texts; the same item again, or an item without a key, does nothing.
TEST(ListOrder, SortByInfoItemClicks)
{
    TFileList list;
    fill(list, {{"a", "B", "100", 0, 0, 1}, {"b", "A", "200", 0, 0, 1}, {"c", "B", "200", 0, 0, 1},
                {"d", nullptr, "", 0, 0, 3}});
    // Starting from another order makes the first click sort by its item alone, with Secondary
    // left at 0.
    int order = soName;
    TSortKeys keys;
    const struct {
        int key;
        bool sorted;
        int primary, secondary;
        const char* names;
    } clicks[] = {
        {272, true, 272, 0, "dacb"},        // no metadata first, then texts descending
        {272, false, 272, 272, "dacb"},     // the same item twice sorts once
        {34855, true, 34855, 272, "dcba"},  // by ISO, the model deciding between c and b
        {0, false, 34855, 34855, "dcba"},
    };
    // Third click: d without metadata comes first, then ISO 200 descending before 100. Within 200,
    // model "B" (c) comes before "A" (b), giving "dcba".
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SortByInfoItem(list, c.key, order, keys), c.sorted);
        EXPECT_EQ(order, soInfoItem);
        EXPECT_EQ(keys.Primary, c.primary);
        EXPECT_EQ(keys.Secondary, c.secondary);
        EXPECT_EQ(names(list), QString::fromLatin1(c.names));
    }
    // After another order the item sorts alone.
    order = soName;
    // The list is reset to name order "abcd" before clicking, so the result shows the earlier ISO
    // key no longer breaks ties.
    SortFileList(list, soName);
    EXPECT_TRUE(SortByInfoItem(list, 272, order, keys));
    EXPECT_EQ(keys.Secondary, 0);
    EXPECT_EQ(names(list), QStringLiteral("dacb"));
    // c sits third in "dacb". A path not in the list yields -1.
    EXPECT_EQ(IndexOfPath(list, QStringLiteral("/f/c")), 2);
    EXPECT_EQ(IndexOfPath(list, QStringLiteral("/f/x")), -1);
}
