/*
 * Tests the picture-folder list and its entries: natural name comparison, the kind, size, date and
 * column texts, the temporary-file and in-memory streams that hold thumbnails, listing and
 * rescanning folders, and the shutter piece of the EXIF summary. A listing fills a TFileList from
 * a folder in the chosen sort order and empties the thumbnail stream it is given. A rescan
 * compares the folder with the list it already holds: it keeps the entries whose files are
 * unchanged, carries marks over to rewritten files and frees the thumbnail slots of entries it
 * drops. The tests that read the disk build their files in their own QTemporaryDir.
 */
#include "viewer/core/ImageCache.h"

#include "formats/ExifReader.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/core/Words.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// Reduces a comparison to -1, 0 or 1, since only the sign of NaturalCompare is checked and its
// magnitude may be anything.
int sgn(int v) { return (v > 0) - (v < 0); }

// resize sets the byte size. An mtime of 0 leaves the file's current time; any other value sets
// both the access and the modification time to that second.
void makeFile(const QString& path, qint64 size = 1, time_t mtime = 0)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_TRUE(f.resize(size));
    f.close();
    if (mtime) {
        timeval tv[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), tv), 0);
    }
}

// Gives only the file names, in list order, so orders can be compared as plain lists.
QStringList names(TFileList& list)
{
    QStringList r;
    for (const auto& e : list.Items)
        r << FileNameOf(e->Path);
    return r;
}
} // namespace

TEST(NaturalCompare, Cases)
{
    const struct {
        const char* a;
        const char* b;
        int r;
    } cases[] = {
        {"IMG_2.JPG", "IMG_10.JPG", -1}, {"a10b", "a9b", 1},        {"abc.jpg", "abc.jpgx", -1},
        {"abc.jpg", "abc.jpg", 0},       {"x1.jpg", "x1.jpg", 0},    {"DSC_0099.jpg", "DSC_0100.jpg", -1},
        {"b.jpg", "a.jpg", 1},           {"10", "2", 1},             {"1", "2", -1},
        {"3", "12", -1},                 {"12", "13a", -1},          {"x1", "x1.jpg", -1},
        {"x", "", 1},                    {"", "", 0},                {"IMG_07.jpg", "IMG_7.jpg", 1},
        {"IMG_07.jpg", "IMG_8.jpg", -1}, {"a-1", "a1", -1},          {"a_1", "a1", 1},                {"ab", "aB", 1},
    };
    // Each pair is checked in both directions. The cases show that digit runs compare by value
    // (IMG_2 before IMG_10), that an equal value with more leading zeros sorts later (IMG_07 after
    // IMG_7), that other characters compare by code unit ('-' below '1', '_' above, 'B' below
    // 'b'), and that a prefix sorts first.
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        EXPECT_EQ(sgn(NaturalCompare(a, b)), c.r) << c.a << " vs " << c.b;
        EXPECT_EQ(sgn(NaturalCompare(b, a)), -c.r) << c.b << " vs " << c.a;
    }
}

// Sorting needs a strict weak ordering: irreflexive, antisymmetric and transitive. Every name up to
// three characters over an alphabet of digits and non-digits on both sides of them is checked.
TEST(NaturalCompare, IsAStrictWeakOrdering)
{
    const QString alphabet = QStringLiteral("019.a");  // "." sorts below the digits, "a" above
    const QStringList all = viewer_test::AllWords(alphabet, 3);
    const int n = static_cast<int>(all.size());
    // A table of signs for every ordered pair, so the antisymmetry and transitivity loops reuse
    // results instead of comparing again.
    std::vector<int> cmp(static_cast<size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int r = sgn(NaturalCompare(all[i], all[j]));
            cmp[static_cast<size_t>(i * n + j)] = r;
            // A sign of zero only for the same word is stronger than irreflexivity: no two
            // different names may compare equal.
            ASSERT_EQ(r == 0, i == j) << all[i].toStdString() << " vs " << all[j].toStdString();
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            ASSERT_EQ(cmp[static_cast<size_t>(i * n + j)], -cmp[static_cast<size_t>(j * n + i)]);
            // Transitivity is checked only from pairs where i sorts below j. For each k below
            // which j sorts, i must sort below k too.
            if (cmp[static_cast<size_t>(i * n + j)] >= 0)
                continue;
            for (int k = 0; k < n; ++k) {
                if (cmp[static_cast<size_t>(j * n + k)] < 0) {
                    ASSERT_LT(cmp[static_cast<size_t>(i * n + k)], 0)
                        << all[i].toStdString() << " < " << all[j].toStdString() << " < " << all[k].toStdString();
                }
            }
        }
}

TEST(ImageCacheTexts, KindsAndSizes)
{
    const struct {
        const char* name;
        int kind;
    } kinds[] = {{"x.JPG", 3}, {"x.jpeg", 3}, {"x.jpe", 3}, {"x.jpeg2", 0}, {"x.NEF", 4}, {"x.cr2", 11},
                 {"x.crw", 11}, {"x.dng", 19}, {"x.jp2", 18}, {"x.txt", 0}, {"jpg", 0}, {"a.b.Tiff", 4},
                 {"x.jpg.", 0}, {"x.", 0}, {".jpg", 3}, {"写真.JPG", 3}, {"x.jpğ", 0},
                 {"x.J2\u212A", 18}}; // the Kelvin sign lower-cases to "k"
    // The kind comes from the text after the last dot, compared without case. "jpg" has no dot and
    // so no extension, while ".jpg" counts. A trailing dot leaves an empty extension, and "jpeg2"
    // is not "jpeg".
    for (const auto& k : kinds)
        EXPECT_EQ(KindByExtension(QString::fromUtf8(k.name)), k.kind) << k.name;
    EXPECT_EQ(KindName(19), QStringLiteral("Digital Negative"));
    // A kind without a name of its own gives "Unknown". KindTag gives nothing for kind 3 and "---"
    // past the known kinds.
    EXPECT_EQ(KindName(7), QStringLiteral("Unknown"));
    EXPECT_EQ(KindTag(3), QString());
    EXPECT_EQ(KindTag(17), QStringLiteral("RAW"));
    EXPECT_EQ(KindTag(99), QStringLiteral("---"));

    const struct {
        qint64 size;
        const char* listed;
        const char* rescanned;
    } sizes[] = {
        {0, "0 BYTE", "0B"},           {512, "512 BYTE", "512B"},       {1023, "1023 BYTE", "1023B"},
        {1024, "1 KB", "1KB"},         {2048, "2 KB", "2KB"},           {2560, "2 KB", "2KB"},
        {3584, "4 KB", "4KB"},         {1048576, "1024 KB", "1024KB"},  {1048577, "1.00 MB", "1024KB"},
        {1572864, "1.50 MB", "1536KB"}, {1179648, "1.13 MB", "1152KB"},
        {4294967296LL + 1, "4096.00 MB", "4194304KB"}, // beyond 32 bits
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(ListSizeText(s.size).toStdString(), s.listed);
        EXPECT_EQ(RescanSizeText(s.size).toStdString(), s.rescanned);
    }
    // 2024-05-01 09:05:02 and midnight, as DOS date-times.
    const std::uint32_t morning = (44u << 25) | (5u << 21) | (1u << 16) | (9u << 11) | (5u << 5) | 1u;
    EXPECT_EQ(DosDateTimeText(morning), QStringLiteral("2024/05/01 9:05:02"));
    // With every time field at zero, only the date is shown.
    EXPECT_EQ(DosDateTimeText((44u << 25) | (5u << 21) | (1u << 16)), QStringLiteral("2024/05/01"));
}

TEST(ImageCacheTexts, FitRectAndColumns)
{
    // The 1:1 picture goes into the 92x65 box at offset (5, 5): 65 high, 66 wide, and centred at 5
    // + (92 - 66) / 2 = 18.
    EXPECT_EQ(FitRect(1, 1, 92, 65, 5, 5), QRect(18, 5, 66, 65)); // about a square of the box height, centred
    // 200x100 scaled to fit 100x100 is 100x50, centred down by (100 - 50) / 2 = 25. A picture with
    // no size fills the whole box.
    EXPECT_EQ(FitRect(200, 100, 100, 100, 0, 0), QRect(0, 25, 100, 50));
    EXPECT_EQ(FitRect(0, 0, 10, 10, 0, 0), QRect(0, 0, 10, 10));
    TListConfigs columns;
    DefaultColumns(columns);
    ASSERT_EQ(columns.Count, 13);
    EXPECT_EQ(columns.Items[10].Title, QStringLiteral("サイズ"));
    EXPECT_EQ(columns.Items[10].Alignment, 1);
    TImageCache e;
    e.Path = QStringLiteral("/p/IMG_1.JPG");
    e.Kind = 3;
    e.SizeText = QStringLiteral("2 KB");
    e.DateText = QStringLiteral("2024/05/01");
    // ColumnTexts gives a reference to texts the entry keeps, worked out on the first call.
    const auto& t = ColumnTexts(e, columns);
    EXPECT_EQ(t[0], QStringLiteral("IMG_1.JPG"));
    EXPECT_EQ(t[1], QStringLiteral("JPEG"));
    EXPECT_EQ(t[2], QString()); // no metadata yet
    EXPECT_EQ(t[10], QStringLiteral("2 KB"));
    EXPECT_EQ(t[11], QStringLiteral("2024/05/01"));
    e.SizeText = QStringLiteral("changed");
    // The cached text is still returned after SizeText changes.
    EXPECT_EQ(ColumnTexts(e, columns)[10], QStringLiteral("2 KB")); // cached until cleared
}

TEST(CacheStream, TempFileIsHiddenAndAddressesBeyond4GiB)
{
    auto s = std::make_unique<TTempFileStream>(QStringLiteral("FL"));
    // The temporary file is not visible by its name while the stream is open, though its name
    // keeps the given prefix.
    EXPECT_FALSE(QFile::exists(s->TempFileName));
    EXPECT_TRUE(QFileInfo(s->TempFileName).fileName().startsWith(QStringLiteral("FL")));
    const char data[] = "thumbnail";
    // Append returns the offset at which the bytes landed: 0 and then 9.
    EXPECT_EQ(s->Append(data, 9), 0);
    EXPECT_EQ(s->Append(data, 9), 9);
    // 5 GiB lies beyond any 32-bit offset, so writing there and reading back proves 64-bit
    // addressing.
    const std::int64_t far = 5LL << 30;
    ASSERT_TRUE(s->WriteAt(far, data, 9));
    EXPECT_EQ(s->Size(), far + 9);
    char back[10] = {};
    ASSERT_TRUE(s->ReadAt(far, back, 9));
    EXPECT_STREQ(back, "thumbnail");
    // A read that would run past the end fails as a whole rather than returning fewer bytes.
    EXPECT_FALSE(s->ReadAt(far + 5, back, 9)); // past the end
    ASSERT_TRUE(s->SetSize(0));
    EXPECT_EQ(s->Size(), 0);

    TMemoryStream m;
    EXPECT_EQ(m.Append(data, 9), 0);
    // The memory stream keeps the same rules: 9 bytes from offset 5 runs past its end, and a
    // negative offset fails.
    EXPECT_FALSE(m.ReadAt(5, back, 9));
    EXPECT_FALSE(m.ReadAt(-1, back, 1));
}

TEST(ListFolder, ListsPictureFilesInOrder)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    makeFile(d + "IMG_10.jpg", 3000, 1700000000);
    makeFile(d + "IMG_2.jpg", 100, 1700000100);
    makeFile(d + "x.JPG", 2000, 1600000000);
    makeFile(d + "x.jpeg2");
    makeFile(d + ".hidden.jpg");
    makeFile(d + "notes.txt");
    ASSERT_TRUE(QDir(d).mkdir("folder.jpg"));
    ASSERT_EQ(::symlink("IMG_2.jpg", QFile::encodeName(d + "link.png").constData()), 0);
    // A name that is not valid UTF-8 cannot be addressed: it is counted, not listed.
    const int fd = ::open((QFile::encodeName(d) + QByteArray("bad\xff.jpg")).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    TFileList list;
    TMemoryStream stream;
    // The stream starts at 100 bytes to show that a listing empties it.
    stream.SetSize(100);
    TListResult r = ListFolder(list, dir.path(), &stream, soName);
    EXPECT_EQ(stream.Size(), 0);
    // Four pictures are listed. The hidden file, the text file, the "jpeg2" file and the folder
    // named like a picture are left out, and the name that is not valid UTF-8 is only counted.
    EXPECT_EQ(r.Count, 4);
    EXPECT_EQ(r.Unreadable, 1);
    EXPECT_EQ(names(list), QStringList({"IMG_2.jpg", "IMG_10.jpg", "link.png", "x.JPG"}));
    {
        // The braces end the lock before the list is listed again.
        TEntryLock e = LockEntry(list, 3);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Kind, 3);
        EXPECT_EQ(e->Path, d + "x.JPG");
        EXPECT_EQ(e->SizeText, QStringLiteral("2 KB"));
        // -1 means no thumbnail has been stored for the entry yet.
        EXPECT_EQ(e->ThumbOffset, -1);
        EXPECT_FALSE(LockEntry(list, 4));
    }
    ListFolder(list, dir.path(), &stream, soSize);
    // link.png sorts next to IMG_2.jpg, so the link is taken at its target's size of 100 and the
    // tie goes by name.
    EXPECT_EQ(names(list), QStringList({"IMG_2.jpg", "link.png", "x.JPG", "IMG_10.jpg"}));
    ListFolder(list, dir.path(), &stream, soDate);
    EXPECT_EQ(names(list), QStringList({"x.JPG", "IMG_10.jpg", "IMG_2.jpg", "link.png"}));
    ListFolder(list, dir.path(), &stream, soKind);
    // By kind, the JPEG files come before the PNG link, and within a kind by name.
    EXPECT_EQ(names(list), QStringList({"IMG_2.jpg", "IMG_10.jpg", "x.JPG", "link.png"}));

    // A missing folder lists nothing and also empties the list.
    EXPECT_EQ(ListFolder(list, dir.path() + "/gone", &stream, soName).Count, 0);
    EXPECT_EQ(list.Count(), 0);
}

// Names beyond ASCII are listed with the kinds their extensions give after lower-casing, and take
// their place in the name order by code unit.
TEST(ListFolder, NamesBeyondAscii)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    for (const char* n : {"写真10.JPG", "写真9.jpg", "é1.jpg", "x.J2\u212A", "ü.txt", "E1.PNG"})
        makeFile(d + QString::fromUtf8(n));
    TFileList list;
    TMemoryStream stream;
    const TListResult r = ListFolder(list, d, &stream, soName);
    EXPECT_EQ(r.Count, 5);
    EXPECT_EQ(r.Unreadable, 0);
    // The order is by code unit: 'E' before 'x' before 'é' before the CJK names, and within 写真 the
    // digits compare by value.
    EXPECT_EQ(names(list), QString::fromUtf8("E1.PNG|x.J2\u212A|é1.jpg|写真9.jpg|写真10.JPG").split(QLatin1Char('|')));
    std::vector<int> kinds;
    for (const auto& e : list.Items)
        kinds.push_back(e->Kind);
    // "PNG" gives 6 after lower-casing, and the Kelvin sign turns "J2K" into the kind 18
    // extension.
    EXPECT_EQ(kinds, std::vector<int>({6, 18, 3, 3, 3}));
}

TEST(RescanFolder, KeepsUnchangedEntriesAndCarriesMarks)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    for (const char* n : {"a1.jpg", "a2.jpg", "a3.jpg"})
        makeFile(d + n, 10, 1700000000);
    TFileList list;
    TMemoryStream stream;
    ListFolder(list, d, &stream, soName);
    std::vector<TImageCache*> before;
    for (const auto& e : list.Items)
        before.push_back(e.get());
    // A mark and thumbnail progress on the middle entry, to follow through the rescans.
    list.Items[1]->Marked = 1;
    list.Items[1]->ThumbDone = 10;

    TListResult r = RescanFolder(list, d, &stream, soName);
    EXPECT_FALSE(r.Changed);
    EXPECT_EQ(r.Count, 3);
    // With nothing changed, the rescan keeps the same entry objects in the same places.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(list.Items[i].get(), before[i]);

    // The same size and the same second, but another modification time: the file was rewritten.
    timespec ts[2] = {{1700000000, 500}, {1700000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(d + "a2.jpg").constData(), ts, 0), 0);
    ASSERT_TRUE(QFile::remove(d + "a3.jpg"));
    makeFile(d + "a0.jpg", 10, 1700000000);
    r = RescanFolder(list, d, &stream, soName);
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(names(list), QStringList({"a0.jpg", "a1.jpg", "a2.jpg"}));
    // a1 keeps its object but moves to index 1, because a0 now sorts before it.
    EXPECT_EQ(list.Items[1].get(), before[0]);
    // The rewritten a2 gets a new entry that keeps its mark but starts its thumbnail over.
    EXPECT_NE(list.Items[2].get(), before[1]);
    EXPECT_EQ(list.Items[2]->Marked, 1);
    EXPECT_EQ(list.Items[2]->ThumbDone, 0);
    // Entries made by the rescan write their sizes in the rescan's form; those kept, as listed.
    EXPECT_EQ(list.Items[0]->SizeText, QStringLiteral("10B"));
    EXPECT_EQ(list.Items[2]->SizeText, QStringLiteral("10B"));
    EXPECT_EQ(list.Items[1]->SizeText, QStringLiteral("10 BYTE"));

    // A vanished folder rescans as empty.
    ASSERT_TRUE(QDir(d).removeRecursively());
    r = RescanFolder(list, d, &stream, soName);
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(r.Count, 0);
}

// A folder large enough to be listed, sorted and freed in parts on several threads: every file once,
// in name order, and a rescan keeps the unchanged entries and picks up the changes.
TEST(ListFolder, LargeFolderInParts)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    const int count = 17000;
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(QFile::encodeName(d + QStringLiteral("p%1.jpg").arg(i)).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    TFileList list;
    TMemoryStream stream;
    ASSERT_EQ(ListFolder(list, d, &stream, soName).Count, count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(list.Items[static_cast<size_t>(i)]->Path, d + QStringLiteral("p%1.jpg").arg(i));
    list.Items[5]->Marked = 1;
    const TImageCache* kept = list.Items[6].get();
    // Rewriting p5 with 10 bytes makes a new entry that keeps the mark. Removing p7 and adding
    // p17000 leaves the count unchanged.
    makeFile(d + "p5.jpg", 10);
    ASSERT_TRUE(QFile::remove(d + "p7.jpg"));
    makeFile(d + "p17000.jpg");
    const TListResult r = RescanFolder(list, d, &stream, soName);
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(r.Count, count);
    EXPECT_EQ(list.Items[5]->Marked, 1);
    EXPECT_EQ(list.Items[5]->FileSize, 10);
    EXPECT_EQ(list.Items[6].get(), kept);
    // With p7 gone, p8 moves up into index 7.
    EXPECT_EQ(FileNameOf(list.Items[7]->Path), QStringLiteral("p8.jpg"));
    EXPECT_EQ(FileNameOf(list.Items.back()->Path), QStringLiteral("p17000.jpg"));
    // Listing again frees the entries of the first listing.
    EXPECT_EQ(ListFolder(list, d, &stream, soSize).Count, count);
    EXPECT_EQ(FileNameOf(list.Items.back()->Path), QStringLiteral("p5.jpg"));
}

// The thumbnails of the entries a rescan drops are free for new ones; the kept entries' stay.
TEST(RescanFolder, ReleasesTheThumbnailsOfDroppedEntries)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    for (const char* n : {"a1.jpg", "a2.jpg", "a3.jpg", "a4.jpg"})
        makeFile(d + n, 10, 1700000000);
    TFileList list;
    TMemoryStream stream;
    ListFolder(list, d, &stream, soName);
    ASSERT_EQ(list.Count(), 4);
    std::vector<std::int64_t> at;
    std::vector<QImage> thumbs;
    for (int i = 0; i < 4; ++i) {
        // Each thumbnail differs in width and colour, so reading one back shows which slot it came
        // from.
        QImage thumb(4 + i, 3, QImage::Format_BGR888);
        thumb.fill(QColor(40 * i, 90, 200));
        // WriteCachedThumbnail returns the offset of its slot, and the four slots follow each
        // other in the stream.
        list.Items[i]->ThumbOffset = WriteCachedThumbnail(stream, thumb);
        list.Items[i]->ThumbDone = 10;
        at.push_back(list.Items[i]->ThumbOffset);
        thumbs.push_back(thumb);
    }

    makeFile(d + "a2.jpg", 11, 1700000000); // rewritten
    ASSERT_TRUE(QFile::remove(d + "a4.jpg"));
    ASSERT_TRUE(RescanFolder(list, d, &stream, soName).Changed);
    // a4's slot was the last in the stream, so the stream shrinks to where that slot began.
    EXPECT_EQ(stream.Size(), at[3]); // the last slot was cut off
    // a2's slot lies between a1's and a3's, so its whole length becomes free space.
    EXPECT_EQ(stream.FreeBytes(), at[2] - at[1]);
    ASSERT_EQ(names(list), QStringList({"a1.jpg", "a2.jpg", "a3.jpg"}));
    // The rewritten file's new entry has no thumbnail yet.
    EXPECT_EQ(list.Items[1]->ThumbOffset, -1);
    for (int i : {0, 2}) {
        QImage back;
        ASSERT_TRUE(ReadCachedThumbnail(stream, list.Items[i]->ThumbOffset, back));
        EXPECT_EQ(back, thumbs[i]);
    }

    // A new listing empties the stream and forgets its free space.
    ListFolder(list, d, &stream, soName);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.FreeBytes(), 0);
}

TEST(SortFileList, IsStableForEqualKeys)
{
    TFileList list;
    for (int i = 0; i < 50; ++i) {
        auto e = std::make_unique<TImageCache>();
        e->Path = QStringLiteral("/p/%1.jpg").arg(i);
        list.Items.push_back(std::move(e));
    }
    // No entry has metadata: all are equal by an information item and keep their order.
    std::vector<TImageCache*> before;
    for (const auto& e : list.Items)
        before.push_back(e.get());
    // Sorting by an information item that no entry has leaves every key equal, so only a stable
    // sort keeps the insertion order.
    SortFileList(list, soInfoItem, TSortKeys{37377, 0});
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(list.Items[i].get(), before[i]);
}

// The shutter piece of the status bar is the ShutterSpeedValue's time, or, where that value is out
// of reach (exiftool's writer puts -100 where it knows none), the exposure time the file holds;
// never a number in exponent form.
TEST(ImageCacheTexts, ShutterSpeedOutOfRangeGivesTheExposureTime)
{
    using namespace exif_test;
    const struct {
        std::int32_t apex;
        bool withExposure;
        const char* shutter;  // the piece expected, "" for none
    } cases[] = {
        {8, true, "1/256秒"}, {-1, true, "2.00秒"}, {-100, true, "1/125秒"}, {-100, false, ""},
        {-60, true, "1/125秒"}, {-59, true, "576460752303423488.00秒"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.apex << (c.withExposure ? " with" : " without") << " an exposure time");
        TTiff tiff;
        const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, "Maker"), Long(34665, {0})});
        // The APEX value is stored as a signed rational over 1.
        std::vector<TEntry> exif {TEntry {37377, tSRational, 1, {std::uint32_t(c.apex), 1}, {}}};
        if (c.withExposure)
            exif.insert(exif.begin(), Rational(33434, 1, 125));
        // Links the EXIF directory from the first directory once its offset is known.
        tiff.SetField(ifd0, 1, tiff.AddIfd(exif));
        const QByteArray picture = viewer_test::HalvesJpeg(QSize(16, 8), Qt::white, Qt::black);
        const QString path = dir.filePath(QStringLiteral("shot.jpg"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The EXIF segment goes straight after the JPEG's two-byte start-of-image marker.
        f.write(picture.left(2) + ExifSegment(tiff.Data) + picture.mid(2));
        f.close();
        auto data = std::make_shared<TExifData>();
        QImage thumb;
        TResourceBlock block;
        ReadExifData(path, thumb, block, *data);
        TImageCache entry;
        entry.Exif = data;
        QString text;
        ExifSummary(entry, text);
        EXPECT_EQ(text.contains(QString::fromUtf8(c.shutter)), true) << text.toStdString();
        // No 'E' anywhere rules out an exponent form such as 5.76E+17 for the huge time.
        EXPECT_FALSE(text.contains(QLatin1Char('E'))) << text.toStdString();
        if (!*c.shutter)
            EXPECT_FALSE(text.contains(QStringLiteral("秒"))) << text.toStdString();
    }
}
