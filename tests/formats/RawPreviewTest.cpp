// The RAW preview loaders: the camera fixtures against what exiftool extracts from them, small files
// of each format's structure built here (with real JPEG previews), the formats' own rules and
// hostile offsets and lengths.
#include "formats/BitmapHelpers.h"
#include "formats/RawPreview.h"
#include "metadata/IfdReader.h"
#include "tests/TestFile.h"
#include "tests/formats/RawFiles.h"
#include "tests/metadata/ExifBuilder.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace exif_test;

const QString kFixtures = QStringLiteral(ORVI_FIXTURES);

std::string Md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

// Both decodes of a file; the size each gives (empty when the loader fails). A failing loader must
// leave the bitmap as it was.
struct TLoaded {
    QSize full;
    QSize reduced;
};

TLoaded LoadBoth(TRawPreviewLoader loader, const QString& path)
{
    TLoaded out;
    for (TPreviewSize size : {TPreviewSize::Full, TPreviewSize::Reduced}) {
        QImage bitmap(3, 2, QImage::Format_BGR888);
        bitmap.fill(Qt::red);
        const bool ok = loader(path, bitmap, size);
        if (ok) {
            EXPECT_FALSE(bitmap.isNull());
            EXPECT_EQ(bitmap.format(), QImage::Format_BGR888);
            (size == TPreviewSize::Full ? out.full : out.reduced) = bitmap.size();
        } else {
            EXPECT_EQ(bitmap.size(), QSize(3, 2)) << "a failing loader changed the bitmap";
            EXPECT_EQ(bitmap.pixelColor(0, 0), QColor(Qt::red));
        }
    }
    return out;
}

// ---- the camera fixtures ----

// The preview each loader finds in the fixtures, as exiftool extracts it (exiftool 12.57,
// `exiftool -m -b -<Tag> <file> | md5sum`, the tag being the one stored where the loader reads).
// Most fixtures hold a short placeholder text instead of a picture: their bytes must still be found,
// and the loader then fails on decoding. An empty md5 means the loader finds no JPEG preview:
// Nikon.nef's IFD0 has two sub-IFDs where the loader wants three; the X3F fixtures' second image
// is not uncompressed (and X3F previews are not JPEGs).
struct TFixtureCase {
    const char* file;
    const char* tag;
    const char* md5;
    qsizetype length;
    QSize decoded; // empty: the preview does not decode
};

const TFixtureCase kFixtureCases[] = {
    {"FujiFilm.raf", "PreviewImage", "2a78b5b670e8917b9471b2186679832c", 12167, QSize(8, 8)},
    {"Minolta.mrw", "PreviewImage", "f2b356816a4be8d86a20764ae67dfbb3", 26, QSize()},
    {"CanonRaw.crw", "JpgFromRaw", "7809eb1dbef5594382c3d7c1ba739149", 29, QSize()},
    {"Nikon.nef", "", "", 0, QSize()},
    {"Sigma.x3f", "", "", 0, QSize()},
    {"SigmaDP2.x3f", "", "", 0, QSize()},
};

TEST(RawPreview, FixturePreviewsAreWhatExiftoolExtracts)
{
    for (const TFixtureCase& c : kFixtureCases) {
        SCOPED_TRACE(c.file);
        const QString path = kFixtures + QLatin1Char('/') + QLatin1String(c.file);
        ASSERT_TRUE(QFile::exists(path));
        QByteArray jpeg;
        const bool found = ReadRawPreviewBytes(path, jpeg);
        EXPECT_EQ(found, c.length != 0);
        if (found) {
            EXPECT_EQ(jpeg.size(), c.length) << c.tag;
            EXPECT_EQ(Md5(jpeg), c.md5) << c.tag;
        }
        const TRawPreviewLoader loader = RawPreviewLoader(QFileInfo(path).suffix().toLower());
        ASSERT_NE(loader, nullptr);
        const TLoaded loaded = LoadBoth(loader, path);
        EXPECT_EQ(loaded.full, c.decoded);
        if (c.decoded.isEmpty())
            EXPECT_TRUE(loaded.reduced.isEmpty());
        else
            EXPECT_FALSE(loaded.reduced.isEmpty());
    }
}

// The TIFF-structured RAW files are the TIFF reader's: no preview loader takes them.
TEST(RawPreview, TiffStructuredRawFilesHaveNoPreviewLoader)
{
    for (const char* file : {"CanonRaw.cr2", "DNG.dng", "Panasonic.rw2"}) {
        const QString path = kFixtures + QLatin1Char('/') + QLatin1String(file);
        EXPECT_EQ(RawPreviewLoader(QFileInfo(path).suffix().toLower()), nullptr) << file;
        QByteArray jpeg;
        EXPECT_FALSE(ReadRawPreviewBytes(path, jpeg)) << file;
    }
    for (const char* ext : {"crw", "raf", "nef", "pef", "srf", "erf", "mrw", "x3f"})
        EXPECT_NE(RawPreviewLoader(QLatin1String(ext)), nullptr) << ext;
    EXPECT_EQ(RawPreviewLoader(QStringLiteral("NEF")), nullptr) << "callers lower-case the extension";
}

// Fixtures whose placeholder preview is replaced by a real JPEG appended to the file, the file's own
// pointers moved to it: the real structures then decode.
TEST(RawPreview, FixtureStructuresDecodeARealPreview)
{
    TFiles files;
    const QByteArray real = EncodeJpeg(120, 80);
    const struct {
        const char* file;
        QByteArray (*withPreview)(QByteArray, const QByteArray&);
        TRawPreviewLoader loader;
    } cases[] = {
        {"Minolta.mrw", MrwFixtureWithPreview, LoadMrwPreview},
        {"CanonRaw.crw", CrwFixtureWithPreview, LoadCrwPreview},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray fixture = ReadTestFile(kFixtures + QLatin1Char('/') + QLatin1String(c.file));
        const QByteArray patched = c.withPreview(fixture, real);
        ASSERT_FALSE(patched.isEmpty());
        const QString path = files.Write(QLatin1String(c.file), patched);
        QByteArray jpeg;
        EXPECT_TRUE(ReadRawPreviewBytes(path, jpeg));
        EXPECT_EQ(jpeg, real);
        const TLoaded loaded = LoadBoth(c.loader, path);
        EXPECT_EQ(loaded.full, QSize(120, 80));
        EXPECT_FALSE(loaded.reduced.isEmpty());
    }
}

// ---- files built in the test (tests/formats/RawFiles.h) ----

TEST(RawPreview, BuiltFilesOfEachFormatDecode)
{
    TFiles files;
    const QByteArray jpeg = EncodeJpeg(64, 48);
    const struct {
        const char* name;
        QByteArray data;
        TRawPreviewLoader loader;
        bool patched; // the loader spoils nothing: the bytes found are the JPEG itself
    } cases[] = {
        {"intel.nef", Nef(true, 3, jpeg), LoadNefPreview, false},
        {"motorola.nef", Nef(false, 3, jpeg), LoadNefPreview, false},
        {"intel.pef", LinkedIfds(true, 2, jpeg), LoadPefPreview, false},
        {"motorola.pef", LinkedIfds(false, 2, jpeg), LoadPefPreview, false},
        {"intel.srf", LinkedIfds(true, 1, jpeg), LoadSrfPreview, false},
        {"motorola.srf", LinkedIfds(false, 1, jpeg), LoadSrfPreview, false},
        {"intel.erf", Erf(true, jpeg), LoadErfPreview, true},
        {"motorola.erf", Erf(false, jpeg), LoadErfPreview, true},
        {"plain.mrw", Mrw(jpeg, 3264, 2448), LoadMrwPreview, true},
        {"intel.raf", Raf("FinePix S5Pro", true, jpeg), LoadRafPreview, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.Write(QLatin1String(c.name), c.data);
        QByteArray found;
        ASSERT_TRUE(ReadRawPreviewBytes(path, found));
        if (c.patched)
            EXPECT_EQ(found.mid(2, jpeg.size() - 2), jpeg.mid(2));
        else
            EXPECT_EQ(found, jpeg);
        const TLoaded loaded = LoadBoth(c.loader, path);
        EXPECT_EQ(loaded.full, QSize(64, 48));
        EXPECT_EQ(loaded.reduced, QSize(64, 48)) << "already below the reduced decode's size";
    }
    // A larger preview is decoded reduced to the DCT scale nearest 32000 pixels.
    const QString big = files.Write(QStringLiteral("big.nef"), Nef(true, 3, EncodeJpeg(1600, 1064)));
    const TLoaded loaded = LoadBoth(LoadNefPreview, big);
    EXPECT_EQ(loaded.full, QSize(1600, 1064));
    EXPECT_EQ(loaded.reduced, QSize(200, 133));
}

TEST(RawPreview, NefWantsThreeSubIfdsAndTakesTheSecond)
{
    TFiles files;
    const QByteArray jpeg = EncodeJpeg(32, 24);
    for (int subIfds : {1, 2, 3, 4}) {
        const QString path = files.Write(QStringLiteral("n%1.nef").arg(subIfds), Nef(true, subIfds, jpeg));
        QImage bitmap;
        EXPECT_EQ(LoadNefPreview(path, bitmap), subIfds == 3) << subIfds;
    }
}

TEST(RawPreview, RafReadsS2ProWithoutTheExifMark)
{
    TFiles files;
    const QByteArray jpeg = EncodeJpeg(32, 24);
    const struct {
        const char* model;
        bool exifMark;
        bool loads;
    } cases[] = {
        {"FinePixS2Pro", false, true},
        {"FinePixS2Pro", true, true},
        {"FinePix S5Pro", true, true},
        {"FinePix S5Pro", false, false},
        {"FinePixS2Pro2", false, false},
    };
    for (const auto& c : cases) {
        const QString path = files.Write(QStringLiteral("f.raf"), Raf(c.model, c.exifMark, jpeg));
        QImage bitmap;
        EXPECT_EQ(LoadRafPreview(path, bitmap), c.loads) << c.model << " " << c.exifMark;
    }
    // A wrong signature.
    QByteArray wrong = Raf("FinePixS2Pro", true, jpeg);
    wrong[15] = 'X';
    QImage bitmap;
    EXPECT_FALSE(LoadRafPreview(files.Write(QStringLiteral("w.raf"), wrong), bitmap));
}

TEST(RawPreview, MrwLetterboxIsCutOnlyFrom3008x2000)
{
    TFiles files;
    const QByteArray jpeg = EncodeJpeg(640, 480);
    const QString letterboxed = files.Write(QStringLiteral("a.mrw"), Mrw(jpeg, 3008, 2000));
    const QString other = files.Write(QStringLiteral("b.mrw"), Mrw(jpeg, 3000, 2000));
    QImage cut, whole;
    ASSERT_TRUE(LoadMrwPreview(letterboxed, cut));
    ASSERT_TRUE(LoadMrwPreview(other, whole));
    EXPECT_EQ(cut.size(), QSize(640, 424));
    EXPECT_EQ(whole.size(), QSize(640, 480));
    QImage expected;
    CropBitmapRows(whole, expected, 28);
    EXPECT_EQ(cut, expected);
    // The reduced decode (160 x 120) loses its share of the band, 7 rows a side.
    QImage small;
    ASSERT_TRUE(LoadMrwPreview(letterboxed, small, TPreviewSize::Reduced));
    EXPECT_EQ(small.size(), QSize(160, 106));
    // Another preview size from the same picture size stays as it is.
    const QString square = files.Write(QStringLiteral("c.mrw"), Mrw(EncodeJpeg(480, 480), 3008, 2000));
    QImage kept;
    ASSERT_TRUE(LoadMrwPreview(square, kept));
    EXPECT_EQ(kept.size(), QSize(480, 480));
}

TEST(RawPreview, MrwWalksAtMostTenBlocks)
{
    TFiles files;
    const QByteArray jpeg = EncodeJpeg(32, 24);
    // PRD plus Pad blocks before TTW: nine blocks before it still reach it, ten do not.
    for (int pad : {0, 8, 9, 20}) {
        const QString path = files.Write(QStringLiteral("p.mrw"), Mrw(jpeg, 3264, 2448, pad));
        QImage bitmap;
        EXPECT_EQ(LoadMrwPreview(path, bitmap), pad + 1 < 10) << pad;
    }
}

TEST(RawPreview, CrwTakes2007Over2008)
{
    TFiles files;
    const QByteArray a = EncodeJpeg(40, 16), b = EncodeJpeg(24, 32);
    const struct {
        std::vector<std::uint16_t> types;
        QSize decoded;
    } cases[] = {
        {{0x2008, 0x2007}, QSize(24, 32)},
        {{0x2007, 0x2008}, QSize(40, 16)},
        {{0x2008}, QSize(40, 16)},
        {{0x2008, 0x2008}, QSize(40, 16)},
        {{0x2005}, QSize()},
    };
    for (const auto& c : cases) {
        std::vector<QByteArray> jpegs{a, b};
        jpegs.resize(c.types.size());
        const QString path = files.Write(QStringLiteral("c.crw"), Crw(c.types, jpegs));
        QImage bitmap;
        const bool ok = LoadCrwPreview(path, bitmap);
        EXPECT_EQ(ok, !c.decoded.isEmpty());
        EXPECT_EQ(ok ? bitmap.size() : QSize(), c.decoded);
    }
}

TEST(RawPreview, X3fDecodesTheSecondImageWhenUncompressed)
{
    TFiles files;
    const QString path = files.Write(QStringLiteral("s.x3f"), X3f(5, 3));
    QImage bitmap;
    ASSERT_TRUE(LoadX3fPreview(path, bitmap, TPreviewSize::Reduced));
    ASSERT_EQ(bitmap.size(), QSize(5, 3));
    EXPECT_EQ(bitmap.pixelColor(4, 2), QColor(40, 20, 200));
    QByteArray jpeg;
    EXPECT_FALSE(ReadRawPreviewBytes(path, jpeg)) << "not a JPEG";
    const QString compressed = files.Write(QStringLiteral("c.x3f"), X3f(5, 3, 11));
    EXPECT_FALSE(LoadX3fPreview(compressed, bitmap));
}

// Offsets and lengths that leave the file, previews that are no JPEGs and structures that loop:
// false, and the bitmap untouched.
TEST(RawPreview, HostileOffsetsAndLengthsFail)
{
    TFiles files;
    const QByteArray jpeg = EncodeJpeg(32, 24);
    QByteArray notJpeg = jpeg;
    notJpeg.fill('x');
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"offset-past-end.raf", Raf("FinePix S5Pro", true, jpeg, 1u << 20)},
        {"length-past-end.raf", Raf("FinePix S5Pro", true, jpeg, 160, std::uint32_t(jpeg.size()) + 1)},
        {"huge-length.raf", Raf("FinePix S5Pro", true, jpeg, 160, 0xFFFFFFFFu)},
        {"offset-wraps.raf", Raf("FinePix S5Pro", true, jpeg, 0xFFFFFFF0u, 0x20)},
        {"zero-offset.raf", Raf("FinePix S5Pro", true, jpeg, 0)},
        {"not-jpeg.raf", Raf("FinePix S5Pro", true, notJpeg)},
        {"truncated.raf", Raf("FinePix S5Pro", true, jpeg).left(100)},
        {"offset-past-end.nef", Nef(true, 3, jpeg, 1u << 20)},
        {"length-past-end.nef", Nef(false, 3, jpeg, 0, 0x7FFFFFFF)},
        {"not-jpeg.nef", Nef(true, 3, notJpeg)},
        {"loop.pef", LinkedIfds(true, 2, jpeg, true)},
        {"no-thumbnail.srf", LinkedIfds(true, 0, jpeg)},
        {"offset-past-end.erf", Erf(true, jpeg, 1 << 20)},
        {"not-jpeg.erf", Erf(true, notJpeg)},
        {"length-past-end.mrw", Mrw(jpeg, 3008, 2000, 0, 1000)},
        {"not-jpeg.mrw", Mrw(notJpeg, 3008, 2000)},
        {"no-signature.mrw", Mrw(jpeg, 3008, 2000).replace(1, 3, "XXX")},
        {"past-end.crw", Crw({0x2007}, {jpeg}).left(40) + Crw({0x2007}, {jpeg}).right(26)},
        {"empty.nef", QByteArray()},
        {"order-only.nef", Bytes("II")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.Write(QLatin1String(c.name), c.data);
        const TLoaded loaded = LoadBoth(RawPreviewLoader(QFileInfo(path).suffix()), path);
        EXPECT_TRUE(loaded.full.isEmpty());
        EXPECT_TRUE(loaded.reduced.isEmpty());
    }
    // A file that cannot be opened.
    QImage bitmap;
    EXPECT_FALSE(LoadNefPreview(files.Path(QStringLiteral("missing.nef")), bitmap));
    QByteArray bytes;
    EXPECT_FALSE(ReadRawPreviewBytes(files.Path(QStringLiteral("missing.nef")), bytes));
}

// An MRW block whose length leads past the block area, and one that declares a huge length.
TEST(RawPreview, MrwBlockWalkStaysInsideTheBlockArea)
{
    TFiles files;
    QByteArray mrw = Mrw(EncodeJpeg(32, 24), 3264, 2448);
    QByteArray huge = mrw;
    Patch(huge, 12, 0xFFFFFFF0u, 4, false); // the PRD block's length
    QByteArray area = mrw;
    Patch(area, 4, 20, 4, false); // the block area ends inside PRD
    for (const QByteArray& data : {huge, area}) {
        QImage bitmap;
        EXPECT_FALSE(LoadMrwPreview(files.Write(QStringLiteral("m.mrw"), data), bitmap));
    }
}

// The IFD reader's list of sub-IFDs: every offset counts, the first sixteen are kept in order, and
// one outside the file is kept as 0.
TEST(RawPreview, IfdReaderListsSubIfds)
{
    for (bool intel : {true, false}) {
        TTiff t(intel);
        std::vector<std::uint32_t> subs;
        for (std::uint32_t i = 0; i < 20; ++i)
            subs.push_back(i == 2 ? 0x7FFFFFF0u : 8 + 2 * i);
        const std::uint32_t ifd0 = t.AddIfd({Long(256, {1}), Long(330, subs), Long(330, {8})});
        t.SetIfd0(ifd0);
        TFiles files;
        TExifFile f;
        ASSERT_TRUE(f.Open(files.Write(QStringLiteral("s.tif"), t.Data)));
        TSubIFDResult ifd;
        TTempData temp;
        int makerKind = mkUnknown;
        ReadIFD(f, intel, 0, ifd, temp, makerKind, ifd0);
        EXPECT_EQ(temp.SubIFDCount, 21);
        ASSERT_EQ(temp.SubIFDOffsets.size(), 16u);
        EXPECT_EQ(temp.SubIFDOffsets[0], 8);
        EXPECT_EQ(temp.SubIFDOffsets[2], 0);
        EXPECT_EQ(temp.SubIFDOffsets[15], 38);
        // One offset alone sits in the entry itself; the next IFD read starts a new list.
        const std::uint32_t single = t.AddIfd({Long(330, {8})});
        TExifFile g;
        ASSERT_TRUE(g.Open(files.Write(QStringLiteral("t.tif"), t.Data)));
        ReadIFD(g, intel, 0, ifd, temp, makerKind, single);
        EXPECT_EQ(temp.SubIFDCount, 1);
        ASSERT_EQ(temp.SubIFDOffsets.size(), 1u);
        EXPECT_EQ(temp.SubIFDOffsets[0], 8);
    }
}

} // namespace
