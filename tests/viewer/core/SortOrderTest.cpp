/*
 * Checks the file list's sort orders in two ways. Natural keys from TNaturalKeys must match
 * NaturalCompare's sign for every ordered pair of short words, long digit runs and table names,
 * and their 64-bit head pair must agree with the full comparison wherever it differs. The table is
 * loaded into a TFileList, in one folder or three, with HistOffset carrying each row so rows()
 * reads the sorted order back, and SortFileList must give a fixed row list for every order. Long
 * random lists must come out as a stable sort by the exported Compare functions leaves them.
 */
#include "viewer/core/ImageCache.h"
#include "viewer/core/NaturalKey.h"
#include "tests/viewer/core/Words.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

// The sort orders of the file list: the keys that the sorts compare against the comparison they
// stand for, and the results of every order on a table of awkward names and equal fields.

namespace {
// Only signs are compared, since the key comparison and NaturalCompare may return any magnitude.
int sgn(int v) { return (v > 0) - (v < 0); }

// Compare works on indexes in Add order, so 0 is a and 1 is b.
int keyCompare(const QString& a, const QString& b)
{
    TNaturalKeys keys;
    keys.Add(a);
    keys.Add(b);
    return keys.Compare(0, 1);
}

// name, kind, date, size, width, height, model (nullptr: no metadata), ISO speed
struct TTricky {
    const char16_t* Name;
    int Kind;
    unsigned Date;
    long long Size;
    int Width, Height;
    // nullptr leaves the entry with no Exif at all, which the info-item orders put first in table
    // order; an empty text, as in row 6, is Exif with an empty value and comes last.
    const char16_t* Model;
    const char16_t* Iso;
};

// The names often tie in value: leading zeros, case, accents, full-width and ligature forms, a
// surrogate pair, and 20- and 21-digit runs past any 64-bit number (rows 42 to 44); the other
// fields repeat so that the name or the text must decide.
const TTricky Tricky[] = {
    /*  0 */ {u"IMG_10.JPG", 3, 100, 2048, 4, 3, u"B", u"200"},
    /*  1 */ {u"IMG_2.JPG", 3, 100, 2048, 3, 4, u"B", u"200"},
    /*  2 */ {u"IMG_010.JPG", 3, 200, 10, 2, 6, u"A", u"100"},
    /*  3 */ {u"IMG_0010.JPG", 3, 200, 10, 6, 2, nullptr, nullptr},
    /*  4 */ {u"img_2.jpg", 3, 100, 0, 0, 0, u"a", u"1600"},
    /*  5 */ {u"IMG_2.jpg", 3, 300, 0, 0, 0, u"B", u"200"},
    /*  6 */ {u"IMG_02.JPG", 3, 300, 5, 1, 1, u"", u""},
    /*  7 */ {u"a1b2.png", 6, 100, 5, 1, 1, u"B10", u"80"},
    /*  8 */ {u"a01b2.png", 6, 100, 5, 1, 1, u"B9", u"80"},
    /*  9 */ {u"a1b02.png", 6, 100, 5, 1, 1, u"B09", u"080"},
    /* 10 */ {u"a001b1.png", 6, 100, 5, 1, 1, u"B010", u"80"},
    /* 11 */ {u"A1.bmp", 5, 100, 7, 1, 1, nullptr, nullptr},
    /* 12 */ {u"a1.bmp", 5, 100, 7, 1, 1, u"\u00e9", u"64"},
    /* 13 */ {u"_1.jpg", 3, 50, 1, 1, 1, u"e", u"64"},
    /* 14 */ {u"-1.jpg", 3, 50, 1, 1, 1, u"E", u"64"},
    /* 15 */ {u"1.jpg", 3, 50, 1, 1, 1, u"\u65e5\u672c", u"64"},
    /* 16 */ {u"01.jpg", 3, 50, 1, 1, 1, u"\u00c9", u"64"},
    /* 17 */ {u"001.jpg", 3, 50, 1, 1, 1, u"B", u"64"},
    /* 18 */ {u"0.jpg", 3, 50, 1, 1, 1, u"B", u"64"},
    /* 19 */ {u"00.jpg", 3, 50, 1, 1, 1, u"B", u"64"},
    /* 20 */ {u"9.jpg", 3, 50, 1, 1, 1, u"B", u"64"},
    /* 21 */ {u"9a.jpg", 3, 50, 1, 1, 1, u"B", u"64"},
    /* 22 */ {u"10.jpg", 3, 50, 1, 1, 1, u"B", u"64"},
    /* 23 */ {u"x.jpg", 3, 400, 1024, 8, 8, nullptr, nullptr},
    /* 24 */ {u"x.JPG", 3, 400, 1024, 8, 8, nullptr, nullptr},
    /* 25 */ {u"X.jpg", 3, 400, 1024, 8, 8, nullptr, nullptr},
    /* 26 */ {u"\u00e9.jpg", 3, 400, 1024, 8, 8, u"\u00e9", u"400"},
    /* 27 */ {u"e.jpg", 3, 400, 1024, 8, 8, u"e", u"400"},
    /* 28 */ {u"\u00e41.jpg", 3, 400, 1024, 8, 8, u"\u00e4", u"400"},
    /* 29 */ {u"\u00c41.jpg", 3, 400, 1024, 8, 8, u"\u00c4", u"400"},
    /* 30 */ {u"\u5199\u771f10.jpg", 3, 500, 3, 1, 2, u"\u5199\u771f10", u"10"},
    /* 31 */ {u"\u5199\u771f9.jpg", 3, 500, 3, 2, 1, u"\u5199\u771f9", u"9"},
    /* 32 */ {u"\u65e5\u672c.jpg", 3, 500, 3, 1, 2, u"\uff71", u"9"},
    /* 33 */ {u"\U0001F600.jpg", 3, 500, 3, 1, 2, u"\U0001F600", u"9"},
    /* 34 */ {u"\uff71.jpg", 3, 500, 3, 1, 2, u"\ufb00", u"9"},
    /* 35 */ {u"\ufb00.jpg", 3, 500, 3, 1, 2, u"\uff71", u"9"},
    /* 36 */ {u"photo 1.jpg", 4, 600, 100, 10, 10, u"photo 1", u"100"},
    /* 37 */ {u"photo1.jpg", 4, 600, 100, 10, 10, u"photo1", u"100"},
    /* 38 */ {u"photo-1.jpg", 4, 600, 100, 10, 10, u"photo-1", u"100"},
    /* 39 */ {u"photo.1.jpg", 4, 600, 100, 10, 10, u"photo.1", u"100"},
    /* 40 */ {u"photo~1.jpg", 4, 600, 100, 10, 10, u"photo~1", u"100"},
    /* 41 */ {u"photo:1.jpg", 4, 600, 100, 10, 10, u"photo:1", u"100"},
    /* 42 */ {u"99999999999999999999.jpg", 11, 700, 1 << 20, 100, 100, u"99999999999999999999", u"1"},
    /* 43 */ {u"100000000000000000000.jpg", 11, 700, 1 << 20, 100, 100, u"100000000000000000000", u"1"},
    /* 44 */ {u"099999999999999999999.jpg", 11, 700, 1 << 20, 100, 100, u"099999999999999999999", u"1"},
    /* 45 */ {u"DSC0001.NEF", 4, 700, 1 << 20, 100, 100, u"D", u"1"},
    /* 46 */ {u"DSC1.NEF", 4, 700, 1 << 20, 100, 100, u"D", u"1"},
    /* 47 */ {u"DSC01.NEF", 4, 700, 1 << 20, 100, 100, u"D", u"1"},
    /* 48 */ {u"DSC0001a.NEF", 4, 700, 1 << 20, 100, 100, u"D", u"1"},
};

// Makes Exif with tag 272 in IFD0 and tag 34855 in the Exif IFD, the two tags the info-item orders
// are given, each Count matching its one item.
std::shared_ptr<const TExifData> exifOf(const QString& model, const QString& iso)
{
    auto x = std::make_shared<TExifData>();
    x->IFD0.Items = {TIFDItem{272, QStringLiteral("Model"), model}};
    x->IFD0.Count = 1;
    x->ExifIFD.Items = {TIFDItem{34855, QStringLiteral("ISO"), iso}};
    x->ExifIFD.Count = 1;
    return x;
}

// The table under /f/, or spread over /f/, "/f/sub 2/" and "/f/sub10/".
void fillTricky(TFileList& list, bool folders)
{
    int i = 0;
    for (const TTricky& t : Tricky) {
        auto e = std::make_unique<TImageCache>();
        // With folders, i % 3 of 2 stays in /f/, 0 goes to "/f/sub 2/" and 1 to "/f/sub10/"; the
        // expected rows compare whole paths, so /f/x.jpg (row 23) comes after every entry in
        // /f/sub10/.
        const char* folder = !folders || i % 3 == 2 ? "/f/" : i % 3 == 0 ? "/f/sub 2/" : "/f/sub10/";
        e->Path = QString::fromLatin1(folder) + QString::fromUtf16(t.Name);
        e->Kind = static_cast<TFileKind>(t.Kind);
        e->FileDate = t.Date;
        e->FileSize = t.Size;
        e->Width = t.Width;
        e->Height = t.Height;
        if (t.Model)
            e->Exif = exifOf(QString::fromUtf16(t.Model), QString::fromUtf16(t.Iso));
        e->HistOffset = i++; // the row, to read the order back
        list.Items.push_back(std::move(e));
    }
}

// Row numbers in list order, so a sorted list compares as a plain vector.
std::vector<int> rows(const TFileList& list)
{
    std::vector<int> r;
    for (const auto& e : list.Items)
        r.push_back(static_cast<int>(e->HistOffset));
    return r;
}
} // namespace

// A key comparison gives the natural comparison's sign for every pair of texts up to three
// characters over digits, the characters on both sides of them, letters in both cases, code units
// beyond ASCII (a surrogate among them), and for long digit runs and the awkward names.
TEST(NaturalKey, OrdersAsNaturalCompare)
{
    // 0xD83D is a high surrogate with no low half and 0xFFFF is the highest code unit, so both
    // ends of the code unit range appear in the words.
    const QString alphabet = QStringLiteral("019./:aA") + QChar(0xE9) + QChar(0xD83D) + QChar(0xFFFF);
    QStringList all = viewer_test::AllWords(alphabet, 3);
    // Runs of 254 to 300 characters cover lengths around 255 and 256 and numbers far past 64 bits:
    // all nines, zeros before a 1, a 1 before zeros, and sevens after a letter.
    for (int n : {254, 255, 256, 300}) {
        all << QString(n, QLatin1Char('9')) << QString(n, QLatin1Char('0')) + QStringLiteral("1")
            << QStringLiteral("1") + QString(n, QLatin1Char('0')) << QStringLiteral("a") + QString(n, QLatin1Char('7'));
    }
    for (const TTricky& t : Tricky)
        all << QString::fromUtf16(t.Name);
    std::vector<QString> texts(all.begin(), all.end());
    // Keys are added in the order of texts, so key index i stands for texts[i].
    TNaturalKeys keys;
    for (const QString& t : texts)
        keys.Add(t);
    // Every ordered pair is checked, each text against itself too, and ASSERT stops at the first
    // mismatch instead of flooding the log over the quadratic count.
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = 0; j < texts.size(); ++j)
            ASSERT_EQ(sgn(keys.Compare(i, j)), sgn(NaturalCompare(texts[i], texts[j])))
                << texts[i].toStdString() << " vs " << texts[j].toStdString();
    // The heads of two keys that differ decide as the whole keys do.
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
        const std::pair<std::uint64_t, std::uint64_t> a {keys.HeadHigh(i), keys.HeadLow(i)},
            b {keys.HeadHigh(i + 1), keys.HeadLow(i + 1)};
        if (a != b) {
            ASSERT_EQ(a < b, keys.Compare(i, i + 1) < 0) << texts[i].toStdString();
        }
    }
    // IMG_9 before IMG_10 shows the run read as 9 against 10, not as the character 9 against 1.
    EXPECT_LT(keyCompare(QStringLiteral("IMG_9.jpg"), QStringLiteral("IMG_10.jpg")), 0);
    EXPECT_EQ(keyCompare(QStringLiteral("x"), QStringLiteral("x")), 0);
}

// Every order on the table, as the sorts have always given it: digit runs by number, then the longer
// of equal runs (leading zeros) after; case and characters beyond ASCII by code unit; equal fields
// decided by the name; entries without metadata first and equal texts in the order before.
TEST(SortFileList, TrickyNamesInEveryOrder)
{
    // In the name order, IMG_02.JPG (row 6) falls between IMG_2.JPG and IMG_2.jpg, so JPG against
    // jpg decides before the leading zero. The info-item rows run from the highest text down:
    // models B010, B10, B09, B9 as rows 10, 7, 9, 8, and ISO 1600, then 400, then 200.
    const struct {
        int order;
        // Only soInfoItem reads the keys, as the Exif tags to compare, primary then secondary; the
        // other orders pass {0, 0}.
        TSortKeys keys;
        bool folders;
        std::vector<int> rows;
    } cases[] = {
        {soName, {0, 0}, false,
         {14, 18, 19, 15, 16, 17, 20, 21, 22, 42, 44, 43, 11, 46, 47, 45, 48, 1, 6, 5, 0, 2, 3, 25, 13, 12,
          10, 7, 8, 9, 27, 4, 36, 38, 39, 37, 41, 40, 24, 23, 29, 28, 26, 31, 30, 32, 33, 35, 34}},
        {soKind, {0, 0}, false,
         {14, 18, 19, 15, 16, 17, 20, 21, 22, 1, 6, 5, 0, 2, 3, 25, 13, 27, 4, 24, 23, 29, 28, 26, 31, 30, 32,
          33, 35, 34, 46, 47, 45, 48, 36, 38, 39, 37, 41, 40, 11, 12, 10, 7, 8, 9, 42, 44, 43}},
        {soDate, {0, 0}, false,
         {14, 18, 19, 15, 16, 17, 20, 21, 22, 13, 11, 1, 0, 12, 10, 7, 8, 9, 4, 2, 3, 6, 5, 25, 27, 24, 23,
          29, 28, 26, 31, 30, 32, 33, 35, 34, 36, 38, 39, 37, 41, 40, 42, 44, 43, 46, 47, 45, 48}},
        {soSize, {0, 0}, false,
         {5, 4, 14, 18, 19, 15, 16, 17, 20, 21, 22, 13, 31, 30, 32, 33, 35, 34, 6, 10, 7, 8, 9, 11, 12, 2, 3,
          36, 38, 39, 37, 41, 40, 25, 27, 24, 23, 29, 28, 26, 1, 0, 42, 44, 43, 46, 47, 45, 48}},
        {soPixels, {0, 0}, false,
         {5, 4, 14, 18, 19, 15, 16, 17, 20, 21, 22, 11, 6, 13, 12, 10, 7, 8, 9, 31, 30, 32, 33, 35, 34, 1, 0,
          2, 3, 25, 27, 24, 23, 29, 28, 26, 36, 38, 39, 37, 41, 40, 42, 44, 43, 46, 47, 45, 48}},
        {soInfoItem, {272, 0}, false,
         {3, 11, 23, 24, 25, 32, 35, 34, 33, 15, 30, 31, 12, 26, 28, 16, 29, 40, 41, 37, 39, 38, 36, 13, 27,
          4, 14, 45, 46, 47, 48, 10, 7, 9, 8, 0, 1, 5, 17, 18, 19, 20, 21, 22, 2, 43, 44, 42, 6}},
        {soInfoItem, {34855, 0}, false,
         {3, 11, 23, 24, 25, 4, 26, 27, 28, 29, 0, 1, 5, 2, 36, 37, 38, 39, 40, 41, 9, 7, 8, 10, 12, 13, 14,
          15, 16, 17, 18, 19, 20, 21, 22, 30, 31, 32, 33, 34, 35, 42, 43, 44, 45, 46, 47, 48, 6}},
        {soInfoItem, {34855, 272}, false,
         {3, 11, 23, 24, 25, 4, 26, 28, 29, 27, 0, 1, 5, 40, 41, 37, 39, 38, 36, 2, 9, 10, 7, 8, 15, 12, 16,
          13, 14, 17, 18, 19, 20, 21, 22, 30, 32, 35, 34, 33, 31, 45, 46, 47, 48, 43, 44, 42, 6}},
        {soInfoItem, {272, 34855}, false,
         {3, 11, 23, 24, 25, 32, 35, 34, 33, 15, 30, 31, 26, 12, 28, 16, 29, 40, 41, 37, 39, 38, 36, 27, 13,
          4, 14, 45, 46, 47, 48, 10, 7, 9, 8, 0, 1, 5, 17, 18, 19, 20, 21, 22, 2, 43, 44, 42, 6}},
        {soName, {0, 0}, true,
         {14, 17, 20, 44, 11, 47, 5, 2, 8, 38, 41, 18, 15, 21, 42, 45, 48, 6, 0, 3, 12, 9, 27, 36, 39, 24, 30,
          33, 19, 16, 22, 43, 46, 1, 25, 13, 10, 7, 4, 37, 40, 28, 31, 34, 23, 29, 26, 32, 35}},
        {soKind, {0, 0}, true,
         {14, 17, 20, 5, 2, 18, 15, 21, 6, 0, 3, 27, 24, 30, 33, 19, 16, 22, 1, 25, 13, 4, 28, 31, 34, 23, 29,
          26, 32, 35, 47, 38, 41, 45, 48, 36, 39, 46, 37, 40, 11, 12, 8, 9, 10, 7, 44, 42, 43}},
        {soDate, {0, 0}, true,
         {14, 17, 20, 18, 15, 21, 19, 16, 22, 13, 11, 8, 0, 12, 9, 1, 10, 7, 4, 2, 3, 5, 6, 27, 24, 25, 28,
          23, 29, 26, 30, 33, 31, 34, 32, 35, 38, 41, 36, 39, 37, 40, 44, 47, 42, 45, 48, 43, 46}},
        {soSize, {0, 0}, true,
         {5, 4, 14, 17, 20, 18, 15, 21, 19, 16, 22, 13, 30, 33, 31, 34, 32, 35, 8, 6, 9, 10, 7, 11, 12, 2, 3,
          38, 41, 36, 39, 37, 40, 27, 24, 25, 28, 23, 29, 26, 0, 1, 44, 47, 42, 45, 48, 43, 46}},
        {soPixels, {0, 0}, true,
         {5, 4, 14, 17, 20, 11, 8, 18, 15, 21, 6, 12, 9, 19, 16, 22, 13, 10, 7, 30, 33, 31, 34, 32, 35, 2, 0,
          3, 1, 27, 24, 25, 28, 23, 29, 26, 38, 41, 36, 39, 37, 40, 44, 47, 42, 45, 48, 43, 46}},
    };
    // In the pixel order, 3 x 4, 4 x 3, 2 x 6 and 6 x 2 all make 12 and go by name as rows 1, 0,
    // 2, 3; with ISO primary, the 400 models are ordered by the secondary tag as é, ä, Ä, e.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " keys " << c.keys.Primary << "/" << c.keys.Secondary
                                        << (c.folders ? " in three folders" : ""));
        TFileList list;
        fillTricky(list, c.folders);
        SortFileList(list, c.order, c.keys);
        EXPECT_EQ(rows(list), c.rows);
        // A list in the opposite order sorts the same by the orders where only equal entries tie.
        if (c.order != soInfoItem) {
            std::reverse(list.Items.begin(), list.Items.end());
            SortFileList(list, c.order, c.keys);
            EXPECT_EQ(rows(list), c.rows);
        }
    }
}

// Lists long enough to be sorted in parts on several threads give the order of a plain stable sort
// by the comparison functions, ties (equal metadata texts, entries without metadata) included.
TEST(SortFileList, LongListsSortAsTheComparisons)
{
    // 0 appears twice, so zeros and leading zeros come up twice as often as the other characters.
    const QString alphabet = QStringLiteral("0019aAbB._- ~:") + QChar(0xE9) + QChar(0xC9) + QChar(0x65E5);
    std::mt19937 random(2024);
    // The length is random() % most, from 0 to most - 1, so text(9) gives up to 8 characters and
    // may be empty.
    auto text = [&](int most) {
        QString s;
        for (int k = static_cast<int>(random() % static_cast<unsigned>(most)); k > 0; --k)
            s += alphabet[static_cast<qsizetype>(random() % static_cast<unsigned>(alphabet.size()))];
        return s;
    };
    for (const bool oneFolder : {true, false}) {
        std::vector<std::unique_ptr<TImageCache>> made;
        for (int i = 0; i < 20000; ++i) {
            auto e = std::make_unique<TImageCache>();
            // Without oneFolder, odd i stays in /r/ and even i goes to /r/a01/.
            const QString folder = oneFolder || i % 2 ? QStringLiteral("/r/") : QStringLiteral("/r/a01/");
            // The i % 7 tail repeats across entries, and the fields below take only 3, 5, 4 and 3
            // values, so ties are common and the order's stability is what gets tested.
            e->Path = folder + text(9) + QString::number(i % 7);
            e->HistOffset = i; // the order made
            e->Kind = static_cast<TFileKind>(random() % 3);
            e->FileDate = random() % 5;
            e->FileSize = random() % 4;
            e->Width = static_cast<int>(random() % 3);
            e->Height = static_cast<int>(random() % 3);
            // One entry in four, where random() % 4 is 0, gets no Exif.
            if (random() % 4)
                e->Exif = exifOf(text(4), QString::number(random() % 5));
            made.push_back(std::move(e));
        }
        // Any order other than the five named ones compares by the primary tag alone; soInfoItem's
        // secondary tag is applied separately below.
        auto compare = [](int order, const TSortKeys& keys) -> std::function<int(const TImageCache&, const TImageCache&)> {
            switch (order) {
            case soName: return CompareByName;
            case soKind: return CompareByKind;
            case soDate: return CompareByDate;
            case soSize: return CompareBySize;
            case soPixels: return CompareByPixels;
            default: return [key = keys.Primary](const TImageCache& a, const TImageCache& b) { return CompareByInfoItem(a, b, key); };
            }
        };
        for (const int order : {soName, soKind, soDate, soSize, soPixels, soInfoItem}) {
            SCOPED_TRACE(testing::Message() << "order " << order << (oneFolder ? " in one folder" : " in two"));
            const TSortKeys keys {272, 34855};
            std::vector<TImageCache*> expected;
            for (const auto& e : made)
                expected.push_back(e.get());
            // The primary-then-secondary order is built as two stable sorts, secondary first, so
            // entries whose primary texts tie stay in secondary order.
            if (order == soInfoItem)
                std::stable_sort(expected.begin(), expected.end(), [&](TImageCache* a, TImageCache* b) {
                    return CompareByInfoItem(*a, *b, keys.Secondary) < 0;
                });
            const auto cmp = compare(order, keys);
            // A negative cmp result is the strict less-than that std::stable_sort needs, and ties
            // keep creation order.
            std::stable_sort(expected.begin(), expected.end(), [&](TImageCache* a, TImageCache* b) { return cmp(*a, *b) < 0; });

            TFileList list;
            // The entries move into the list and back, so the pointers in expected stay valid and
            // every order starts from the same objects.
            list.Items = std::move(made);
            SortFileList(list, order, keys);
            std::vector<TImageCache*> got;
            for (const auto& e : list.Items)
                got.push_back(e.get());
            // Pointers are compared, so the exact entries must be in place, not merely ones with
            // equal fields.
            EXPECT_TRUE(got == expected);
            // Back to the order made, for the next order.
            made = std::move(list.Items);
            std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a->HistOffset < b->HistOffset; });
        }
    }
}
