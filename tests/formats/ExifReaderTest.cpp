/*
 * Exercises ReadExifData on files built byte by byte: JPEGs with Exif, JFIF, comment, ICC and
 * frame segments in several orders, plain and Exif TIFFs, Minolta, Fuji and PSD headers, AVI and
 * QuickTime files, truncated files and paths that cannot be opened. Each test assembles the bytes
 * with the TTiff and segment builders, writes them through TFiles under a chosen name, and reads
 * them back with ReadFile. The name matters because the expected file kind depends on the
 * extension as well as on the content. Expected offsets are worked out from the same builders, so
 * a change to a builder's layout shifts the expectations with it. The last tests check the text
 * bounds kept by AddItem and the reader's cut of long values.
 */
#include "formats/ExifReader.h"

#include "formats/BitmapHelpers.h"
#include "formats/IjlDecode.h"
#include "formats/JpegDecode.h"
#include "formats/MakeThumbnail.h"
#include "metadata/ExifFile.h"
#include "tests/metadata/ExifBuilder.h"
#include "tests/metadata/HostileFiles.h"
#include "tests/metadata/JpegEncode.h"

#include <QDir>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using namespace exif_test;
using namespace std::string_view_literals;

namespace {

// Everything one ReadExifData call fills in, plus whether it threw EExifRead, so a test can check
// both the record and the exception.
struct TRead {
    TExifData exif;
    QImage thumb;
    TResourceBlock block;
    bool raised = false;
};

// Runs the reader with ReadError preset, because the reader does not always overwrite it; the AVI
// and read-again tests rely on this. Only EExifRead is caught, so any other exception escapes and
// fails the test.
TRead ReadFile(const QString& path, int readError = 0)
{
    TRead r;
    r.exif.ReadError = readError;
    try {
        ReadExifData(path, r.thumb, r.block, r.exif);
    } catch (const EExifRead&) {
        r.raised = true;
    }
    return r;
}

// A camera's TIFF structure: IFD0 (Make, Model, Orientation, Exif offset), the Exif IFD and, when a
// thumbnail is given, IFD1 pointing at it.
struct TCameraTiff {
    // The whole TIFF structure whose Data goes into the Exif segment or the file.
    TTiff tiff;
    // IFD0's offset as AddIfd returned it, which FieldOf needs to find an entry's position.
    std::uint32_t ifd0 = 0;
    std::uint32_t thumbnail = 0; // relative offset of the thumbnail bytes
};

// Index of the Orientation entry (tag 274) in CameraTiff's IFD0: Make is 0, Model 1, Orientation 2
// and the Exif pointer 3.
constexpr int OrientationEntry = 2;

// Builds IFD0 with Orientation 6 and an Exif IFD with an exposure time of 1/125. Passing false for
// exifVersion leaves out the 0220 version entry, and an empty thumbnail means no IFD1 is made.
TCameraTiff CameraTiff(const QByteArray& thumbnail = {}, bool exifVersion = true)
{
    TCameraTiff c;
    c.ifd0 = c.tiff.AddIfd({Ascii(271, "Maker"), Ascii(272, "Model X"), Short(274, {6}), Long(34665, {0})});
    std::vector<TEntry> exif = {Rational(33434, 1, 125)};
    if (exifVersion)
        exif.push_back(Undefined(36864, "0220"));
    // Entry 3 of IFD0 (tag 34665) gets the Exif IFD's offset only here, because AddIfd yields that
    // offset once the IFD has been added.
    c.tiff.SetField(c.ifd0, 3, c.tiff.AddIfd(exif));
    if (!thumbnail.isEmpty()) {
        // IFD1 holds Compression 6, the thumbnail's offset (entry 1) and its byte length. The
        // offset is filled in after Append places the bytes, and SetLink makes IFD0's next-IFD
        // offset point at IFD1.
        const std::uint32_t ifd1 = c.tiff.AddIfd(
            {Short(259, {6}), Long(513, {0}), Long(514, {static_cast<std::uint32_t>(thumbnail.size())})});
        c.thumbnail = c.tiff.Append(thumbnail);
        c.tiff.SetField(ifd1, 1, c.thumbnail);
        c.tiff.SetLink(c.ifd0, ifd1);
    }
    return c;
}

class ExifReaderTest : public ::testing::Test {
protected:
    // Writes the bytes under name in the test's folder. An empty path marks a failed write, which
    // is reported without stopping the test.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.Write(name, bytes);
        EXPECT_FALSE(path.isEmpty());
        return path;
    }
    TFiles m_files;
};

// The TIFF base shows in the absolute position of IFD0's Orientation value.
std::int64_t OrientationPosAt(std::int64_t base, const TCameraTiff& c)
{
    // FieldOf gives the position of the entry's value inside the TIFF, and base is where the TIFF
    // header starts in the file.
    return base + TTiff::FieldOf(c.ifd0, OrientationEntry);
}

TEST_F(ExifReaderTest, JpegLayouts)
{
    const TCameraTiff camera = CameraTiff();
    const QByteArray exif = ExifSegment(camera.tiff.Data);
    const QByteArray jfif = JfifSegment();
    const QByteArray comment = Segment(0xFFFE, "a comment");
    // base is the file position of the TIFF header. It is 2 bytes of SOI, 4 of APP1 marker and
    // length and 6 of Exif identifier, so 12 when Exif comes first; each segment in front adds its
    // full size, marker included.
    struct TCase {
        const char* what;
        std::vector<QByteArray> segments;
        const char* name;
        int kind;
        std::int64_t base;
        int width, height;
    };
    // The last case shows the Exif data is still read under a .png name, while FileKind stays
    // fkNone.
    const std::vector<TCase> cases = {
        {"Exif first", {exif, Sof(3008, 2000)}, "a.jpg", fkExifJpeg, 12, 3008, 2000},
        {"Exif first, progressive", {exif, Sof(640, 480, 0xFFC2)}, "b.JPEG", fkExifJpeg, 12, 640, 480},
        {"JFIF, then Exif", {jfif, exif, Sof(1600, 1200)}, "c.jpg", fkExifJpeg, 2 + jfif.size() + 4 + 6, 1600, 1200},
        {"JFIF, comment, then Exif", {jfif, comment, exif, Sof(1600, 1200)}, "d.jpe", fkExifJpeg,
         2 + jfif.size() + comment.size() + 4 + 6, 1600, 1200},
        {"Exif first under another extension keeps kind 0", {exif, Sof(320, 240)}, "e.png", fkNone, 12, 320, 240},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Write(c.name, Jpeg(c.segments));
        const TRead r = ReadFile(path);
        EXPECT_FALSE(r.raised);
        EXPECT_EQ(r.exif.ReadError, 0);
        EXPECT_EQ(r.exif.FileKind, c.kind);
        EXPECT_EQ(r.exif.FileName, path);
        EXPECT_EQ(r.exif.Width, c.width);
        EXPECT_EQ(r.exif.Height, c.height);
        EXPECT_EQ(r.exif.IFD0.Count, 4);
        // OrientationPos is an absolute file position, so it moves with every segment placed in
        // front of the Exif one.
        EXPECT_EQ(r.exif.IFD0.OrientationPos, OrientationPosAt(c.base, camera));
        EXPECT_EQ(r.exif.IFD0.RotationCode, 1);
        EXPECT_EQ(r.exif.IFD0.Orientation, 6);
        EXPECT_EQ(r.exif.ExifIFD.Version, "0220");
        EXPECT_EQ(GetExifText(271, r.exif), "Maker");
        // CameraTiff was called without a thumbnail, so there is no IFD1 to take one from.
        EXPECT_FALSE(r.exif.HasThumbnail);
    }
}

// Without an Exif segment, ReadError becomes 1, yet the frame size and the comment are still read.
// The kind comes from the extension, matched without regard to case (".JPE").
TEST_F(ExifReaderTest, JpegWithoutExif)
{
    // The comment ends in a NUL, which the reader does not keep in Comment.
    const QByteArray bytes = Jpeg({JfifSegment(), Segment(0xFFFE, Bytes("hello\0"sv)), Sof(800, 600)});
    struct TCase {
        const char* name;
        int kind;
    };
    for (const TCase& c : std::vector<TCase>{{"a.jpg", fkJpeg}, {"b.jpeg", fkJpeg}, {"c.JPE", fkJpeg},
                                             {"d.png", fkNone}, {"noextension", fkNone}}) {
        SCOPED_TRACE(c.name);
        const TRead r = ReadFile(Write(c.name, bytes));
        EXPECT_FALSE(r.raised);
        EXPECT_EQ(r.exif.ReadError, 1);
        EXPECT_EQ(r.exif.FileKind, c.kind);
        EXPECT_EQ(r.exif.Width, 800);
        EXPECT_EQ(r.exif.Height, 600);
        EXPECT_TRUE(r.exif.HasComment);
        EXPECT_EQ(r.exif.Comment, "hello");
        EXPECT_EQ(r.exif.IFD0.Count, 0);
    }
}

// Fills size bytes with (13 * i + seed) mod 256, so seed 1 gives 1, 14, 27 and so on. A different
// seed per chunk makes chunks joined in the wrong order compare unequal.
QByteArray Profile(int size, int seed)
{
    QByteArray p(size, '\0');
    for (int i = 0; i < size; ++i)
        p[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return p;
}

TEST_F(ExifReaderTest, IccProfileInOneSegment)
{
    const QByteArray profile = Profile(3144, 1);
    const QByteArray icc = IccSegment(1, 1, profile);
    // The length field counts itself and the 14-byte header along with the profile: 3144 + 14 + 2
    // = 3160.
    ASSERT_EQ(icc.mid(2, 2), BigEndian(3160, 2));
    const QByteArray exif = ExifSegment(CameraTiff().tiff.Data);
    struct TCase {
        const char* what;
        std::vector<QByteArray> before; // the segments in front of the profile
        const char* name;
        int readError;
    };
    const std::vector<TCase> cases = {
        {"Exif first", {exif}, "a.jpg", 0},
        {"JFIF and Exif", {JfifSegment(), exif}, "b.jpg", 0},
        {"JFIF without Exif", {JfifSegment()}, "c.jpg", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QByteArray> segments = c.before;
        // Position of the ICC segment's marker: 2 bytes of SOI plus the full size of each segment
        // in front.
        std::int64_t marker = 2;
        for (const QByteArray& s : segments)
            marker += s.size();
        segments.push_back(icc);
        segments.push_back(Sof(640, 480));
        const QString path = Write(c.name, Jpeg(segments));
        const TRead r = ReadFile(path);
        // A missing Exif segment sets ReadError to 1 but does not stop the profile from being
        // found.
        EXPECT_EQ(r.exif.ReadError, c.readError);
        // IccOffset points at the profile bytes, past the 4 bytes of marker and length and the 14
        // bytes of header.
        EXPECT_EQ(r.exif.IccOffset, marker + 4 + 14);
        EXPECT_EQ(r.exif.IccLength, 3144);
        EXPECT_EQ(ReadIccProfile(path, r.exif), profile);
    }
}

TEST_F(ExifReaderTest, IccProfileOverSeveralSegments)
{
    // Three chunks of different sizes and seeds, so errors in order and in length both show.
    const QByteArray one = Profile(1000, 1), two = Profile(1500, 2), three = Profile(700, 3);
    const QByteArray exif = ExifSegment(CameraTiff().tiff.Data);
    const QByteArray second = IccSegment(2, 3, two);
    const QByteArray first = IccSegment(1, 3, one);
    for (bool exifFirst : {true, false}) {
        SCOPED_TRACE(exifFirst ? "Exif first" : "JFIF first");
        const std::vector<QByteArray> lead = exifFirst ? std::vector<QByteArray>{exif}
                                                       : std::vector<QByteArray>{JfifSegment(), exif};
        std::vector<QByteArray> segments = lead;
        std::int64_t firstData = 2;
        for (const QByteArray& s : lead)
            firstData += s.size();
        // Chunk 2 is written before chunk 1, so chunk 1's data begins after all of chunk 2's
        // segment plus chunk 1's own 4 + 14 bytes.
        firstData += second.size() + 4 + 14;
        segments.push_back(second);
        // The file order is 2, 1, 3, and the profile read back is expected in sequence-number
        // order.
        segments.push_back(first);
        segments.push_back(IccSegment(3, 3, three));
        segments.push_back(Sof(640, 480));
        const QString file = Write(exifFirst ? "multi1.jpg" : "multi2.jpg", Jpeg(segments));
        const TRead r = ReadFile(file);
        EXPECT_EQ(r.exif.ReadError, 0);
        EXPECT_EQ(r.exif.IccLength, one.size() + two.size() + three.size());
        // IccOffset is the start of chunk 1's data even though that chunk is not the first in the
        // file.
        EXPECT_EQ(r.exif.IccOffset, firstData);
        EXPECT_EQ(ReadIccProfile(file, r.exif), one + two + three);
    }
}

// The thumbnail of IFD1 loses the black bands that cameras put above and below it for wide pictures.
TEST_F(ExifReaderTest, Ifd1ThumbnailAndItsBands)
{
    struct TCase {
        int width, height;        // of the picture (its frame header)
        int thumbW, thumbH;       // of the stored thumbnail
        int band;                 // rows cut at the top and at the bottom; -1: fitted into 160 x 160
        int expectedW, expectedH;
    };
    // The band is half of the 120 rows that the picture's aspect leaves unused. For 3008 x 2000,
    // 160 * 2000 / 3008 is about 106.4 rows, so (120 - 106) / 2 = 7 rows go at each end. In these
    // cases bands of 6 to 19 rows are cut and bands of 5 or 20 are not. 201 x 150 is fitted as 160
    // x 119, since 150 * 160 / 201 is about 119.4.
    const std::vector<TCase> cases = {
        {3008, 2000, 160, 120, 7, 160, 106},
        {2048, 1536, 160, 120, 0, 160, 120},
        {1920, 1080, 160, 120, 15, 160, 90},
        {1280, 856, 160, 120, 6, 160, 108},  // a band of 6.5 rows rounds to the even 6
        {1600, 1100, 160, 120, 0, 160, 120}, // probe 5: too small a band
        {8000, 4100, 160, 120, 19, 160, 82}, // probe 19
        {2000, 1000, 160, 120, 0, 160, 120}, // probe 20: too large a band
        {2000, 3008, 160, 120, 0, 160, 120}, // portrait
        {3008, 2000, 200, 200, 0, 200, 200}, // small enough to be taken whole
        {3008, 2000, 160, 106, 0, 160, 106}, // only a 160 x 120 thumbnail has bands
        {3008, 2000, 201, 150, -1, 160, 119},
        {3008, 2000, 150, 201, -1, 119, 160},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.thumbW << "x" << c.thumbH);
        const QByteArray thumbnail = EncodeJpeg(c.thumbW, c.thumbH);
        // Each case gets its own thumbnail and its own file name, so earlier files are not
        // overwritten.
        const TCameraTiff camera = CameraTiff(thumbnail);
        const QString path = Write(QStringLiteral("t%1x%2-%3x%4.jpg").arg(c.width).arg(c.height).arg(c.thumbW).arg(c.thumbH),
                                   Jpeg({ExifSegment(camera.tiff.Data), Sof(c.width, c.height)}));
        const TRead r = ReadFile(path);
        ASSERT_FALSE(r.raised);
        EXPECT_EQ(r.exif.FileKind, fkExifJpeg);
        ASSERT_TRUE(r.exif.HasThumbnail);
        // The thumbnail's file position is the TIFF base of 12 plus its offset inside the TIFF.
        EXPECT_EQ(r.exif.ThumbOffset, 12 + camera.thumbnail);
        EXPECT_EQ(r.exif.ThumbLength, thumbnail.size());
        EXPECT_EQ(r.thumb.format(), QImage::Format_BGR888);
        EXPECT_EQ(r.thumb.size(), QSize(c.expectedW, c.expectedH));
        // Cut cases are compared pixel by pixel with the decoded thumbnail's middle rows, starting
        // at row band and running for thumbH - 2 * band rows.
        if (c.band >= 0) {
            QImage decoded;
            ASSERT_FALSE(DecodeJpegMemory(reinterpret_cast<const std::uint8_t*>(thumbnail.constData()),
                                          static_cast<size_t>(thumbnail.size()), decoded));
            EXPECT_EQ(r.thumb, decoded.copy(0, c.band, c.thumbW, c.thumbH - 2 * c.band).convertToFormat(QImage::Format_BGR888));
        }
    }
}

TEST_F(ExifReaderTest, Ifd1ThumbnailOnlyForExifOrReducedImages)
{
    const QByteArray thumbnail = EncodeJpeg(160, 120);
    struct TCase {
        const char* what;
        const char* name;
        bool exifIfd;          // IFD0 points at an Exif IFD with a version
        bool reducedImage;     // IFD1 says NewSubFileType 1
        bool expected;
        int kind;
    };
    // In these cases, IFD1's JPEG is taken as a thumbnail when there is an Exif IFD, a
    // NewSubFileType of 1, or a .pef or .srf name; a plain .tif with two IFDs gives none.
    const std::vector<TCase> cases = {
        {"plain TIFF with two IFDs", "a.tif", false, false, false, fkTiff},
        {"IFD1 marked as a reduced image", "b.tif", false, true, true, fkTiff},
        {"TIFF with an Exif IFD", "c.tiff", true, false, true, fkExifTiff},
        {"PEF without an Exif IFD", "d.pef", false, false, true, fkTiff},
        {"SRF without an Exif IFD", "e.srf", false, false, true, fkTiff},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTiff tiff;
        // Width and length of the main image. The Exif pointer, when added, becomes entry 2, which
        // SetField below patches.
        std::vector<TEntry> entries = {Long(256, {640}), Long(257, {480})};
        if (c.exifIfd)
            entries.push_back(Long(34665, {0}));
        const std::uint32_t ifd0 = tiff.AddIfd(entries);
        if (c.exifIfd)
            tiff.SetField(ifd0, 2, tiff.AddIfd({Undefined(36864, "0221")}));
        std::vector<TEntry> ifd1Entries = {Short(259, {6}), Long(513, {0}),
                                           Long(514, {static_cast<std::uint32_t>(thumbnail.size())})};
        if (c.reducedImage)
            ifd1Entries.insert(ifd1Entries.begin(), Long(254, {1}));
        const std::uint32_t ifd1 = tiff.AddIfd(ifd1Entries);
        const std::uint32_t data = tiff.Append(thumbnail);
        tiff.SetField(ifd1, c.reducedImage ? 2 : 1, data);
        tiff.SetLink(ifd0, ifd1);

        // A bare TIFF file has a TIFF base of 0, so ThumbOffset equals the offset data inside the
        // TIFF.
        const TRead r = ReadFile(Write(c.name, tiff.Data));
        ASSERT_FALSE(r.raised);
        EXPECT_EQ(r.exif.ReadError, 0);
        EXPECT_EQ(r.exif.FileKind, c.kind);
        // NextIFDOffset is read whether or not a thumbnail is taken.
        EXPECT_EQ(r.exif.IFD0.NextIFDOffset, ifd1);
        EXPECT_EQ(r.exif.HasThumbnail, c.expected);
        EXPECT_EQ(r.exif.ThumbOffset, c.expected ? data : 0);
        if (c.expected) {
            EXPECT_EQ(r.thumb.size(), QSize(160, 120));
        }
    }
}

TEST_F(ExifReaderTest, MinoltaRawSizeFromItsPictureBlock)
{
    // PRD contents: 12 zero bytes, then height 2000 and width 3008 as big-endian 16-bit values,
    // then 8 more zero bytes. The size is expected from bytes 12 to 15.
    QByteArray prd = QByteArray(12, '\0') + BigEndian(2000, 2) + BigEndian(3008, 2) + QByteArray(8, '\0');
    // A Minolta block is a 4-byte tag, a 4-byte big-endian length and its contents, and the MRM
    // block encloses the PRD one.
    QByteArray blocks = Bytes("\0PRD"sv) + BigEndian(static_cast<std::uint64_t>(prd.size()), 4) + prd;
    // The header block, then the picture data (the reader may look at its first bytes).
    const QByteArray file = Bytes("\0MRM"sv) + BigEndian(static_cast<std::uint64_t>(blocks.size()), 4) + blocks +
                            QByteArray(64, '\x55');
    const TRead r = ReadFile(Write("a.mrw", file));
    EXPECT_FALSE(r.raised);
    EXPECT_EQ(r.exif.Height, 2000);
    EXPECT_EQ(r.exif.Width, 3008);
    // The kind is fkTiff even though no TIFF structure is present.
    EXPECT_EQ(r.exif.FileKind, fkTiff);
    EXPECT_EQ(r.exif.ReadError, 1) << "no TTW block: no TIFF header at 0";
}

TEST_F(ExifReaderTest, ShortFiles)
{
    // SOI, an APP1 marker with length 0x0100 and the Exif identifier, cut to n bytes for n from 0
    // to 9. No prefix holds a whole segment, so each read fails without throwing.
    const QByteArray jpegStart = Bytes("\xFF\xD8\xFF\xE1\x01\x00" "Exif"sv);
    // Intel and Motorola headers with IFD0 at offset 8, then an entry count of 1. Only n of 8 or 9
    // keeps the whole header, and the count's two bytes are then still incomplete.
    const QByteArray tiffStart = Bytes("II*\0\x08\0\0\0\x01\0"sv);
    const QByteArray motorolaStart = Bytes("MM\0*\0\0\0\x08\0\x01"sv);
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE(n);
        // The same bytes under .jpg and under .xyz give kind fkJpeg and fkNone.
        const TRead jpeg = ReadFile(Write(QStringLiteral("s%1.jpg").arg(n), jpegStart.left(n)));
        EXPECT_FALSE(jpeg.raised);
        EXPECT_EQ(jpeg.exif.ReadError, 1);
        EXPECT_EQ(jpeg.exif.FileKind, fkJpeg);

        const TRead odd = ReadFile(Write(QStringLiteral("s%1.xyz").arg(n), jpegStart.left(n)));
        EXPECT_FALSE(odd.raised);
        EXPECT_EQ(odd.exif.ReadError, 1);
        EXPECT_EQ(odd.exif.FileKind, fkNone);

        // Up to the IFD0 offset the header fails; behind it the entry count cannot be read.
        for (const QByteArray& start : {tiffStart, motorolaStart}) {
            // Both byte orders write to the same name, and each read finishes before the next
            // write.
            const TRead tiff = ReadFile(Write(QStringLiteral("s%1.tif").arg(n), start.left(n)));
            EXPECT_FALSE(tiff.raised);
            if (n < 8) {
                EXPECT_EQ(tiff.exif.ReadError, 1);
                EXPECT_EQ(tiff.exif.FileKind, fkTiff);
            } else {
                EXPECT_EQ(tiff.exif.ReadError, 0);
                EXPECT_EQ(tiff.exif.FileKind, fkBadIfd);
                EXPECT_EQ(tiff.exif.IFD0.Count, -1);
            }
        }
    }
}

// RAW and PSD headers cut short: no readable structure, and no exception.
TEST_F(ExifReaderTest, ShortRawHeaders)
{
    // Cut short, only the Fuji signature still gives a kind of its own; the MRM and PSD headers
    // leave the kind at fkNone.
    const struct {
        const char* name;
        QByteArray bytes;
        int kind;
    } cases[] = {
        {"cut.raf", Bytes("FUJIFILMCCD-RAW 0201"sv), fkRaf},
        {"cut.mrw", Bytes("\0MRM\0\0\x01\0\0PRD\0\0\0\x18"sv), fkNone},
        {"cut.psd", Bytes("8BPS\0\x01\0\0"sv), fkNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TRead r = ReadFile(Write(QString::fromLatin1(c.name), c.bytes));
        EXPECT_FALSE(r.raised);
        EXPECT_EQ(r.exif.ReadError, 1);
        EXPECT_EQ(r.exif.FileKind, c.kind);
    }
}

TEST_F(ExifReaderTest, FilesThatCannotBeOpened)
{
    // A directory named like a JPEG, so the extension alone cannot make the reader take it as one.
    const QString folder = m_files.Path("folder.jpg");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Neither path can be read as a file. The record keeps the name, ReadError 1 and kind fkNone,
    // with no throw and no thumbnail.
    for (const QString& path : {m_files.Path("missing.jpg"), folder}) {
        SCOPED_TRACE(path.toStdString());
        TRead r;
        EXPECT_NO_THROW(ReadExifData(path, r.thumb, r.block, r.exif));
        EXPECT_EQ(r.exif.ReadError, 1);
        EXPECT_EQ(r.exif.FileKind, fkNone);
        EXPECT_EQ(r.exif.FileName, path);
        EXPECT_FALSE(r.exif.HasThumbnail);
    }
}

TEST_F(ExifReaderTest, Ifd0OfMoreThan100Entries)
{
    // 120 entries in both byte orders. The record keeps 100 items, yet NextIFDOffset must come
    // from behind all 120 entries, so the reader still steps over the ones it drops.
    for (bool intel : {true, false}) {
        SCOPED_TRACE(intel ? "II" : "MM");
        TTiff tiff(intel);
        std::vector<TEntry> entries;
        for (int i = 0; i < 120; ++i)
            entries.push_back(Short(static_cast<std::uint16_t>(1000 + i), {static_cast<std::uint32_t>(i)}));
        const std::uint32_t ifd0 = tiff.AddIfd(entries);
        const std::uint32_t ifd1 = tiff.AddIfd({Long(256, {1})});
        tiff.SetLink(ifd0, ifd1);
        const TRead r = ReadFile(Write(intel ? "many1.tif" : "many2.tif", tiff.Data));
        ASSERT_FALSE(r.raised);
        EXPECT_EQ(r.exif.ReadError, 0);
        EXPECT_EQ(r.exif.IFD0.Count, 100);
        EXPECT_EQ(r.exif.IFD0.Items.size(), 100u);
        EXPECT_EQ(r.exif.IFD0.NextIFDOffset, ifd1);
    }
}

TEST_F(ExifReaderTest, Ifd0EntryCountUnreadable)
{
    // IFD0 is placed at 0x10000, far past the 8 bytes appended, so its entry count lies outside
    // the data.
    TTiff tiff;
    tiff.SetIfd0(0x10000);
    tiff.Append(QByteArray(8, '\0'));
    const TRead jpeg = ReadFile(Write("a.jpg", Jpeg({ExifSegment(tiff.Data), Sof(640, 480)})));
    const TRead tif = ReadFile(Write("b.tif", tiff.Data));
    // Inside a JPEG and as a bare TIFF, the unreadable count gives fkBadIfd, Count -1 and
    // ReadError 0, unlike a cut TIFF header, which gives ReadError 1.
    for (const TRead* r : {&jpeg, &tif}) {
        EXPECT_FALSE(r->raised);
        EXPECT_EQ(r->exif.ReadError, 0);
        EXPECT_EQ(r->exif.FileKind, fkBadIfd);
        EXPECT_EQ(r->exif.IFD0.Count, -1);
        EXPECT_EQ(r->exif.IFD0.NextIFDOffset, 0);
    }
    // The JPEG frame size is still read after the bad IFD0.
    EXPECT_EQ(jpeg.exif.Width, 640);
}

TEST_F(ExifReaderTest, AviWithoutExif)
{
    // A RIFF header naming AVI, with an hdrl list and an avih chunk followed by 16 zero bytes, and
    // nothing that holds Exif.
    const QByteArray riff = Bytes("RIFF\x20\0\0\0" "AVI LIST\x0C\0\0\0hdrlavih"sv) + QByteArray(16, '\0');
    // The reader never sets 7 here, so the value shows that ReadError is left as passed in.
    for (int readError : {0, 7}) {
        const TRead r = ReadFile(Write("a.avi", riff), readError);
        EXPECT_FALSE(r.raised);
        EXPECT_EQ(r.exif.FileKind, fkAvi);
        EXPECT_EQ(r.exif.ReadError, readError) << "left as the caller passed it";
        EXPECT_FALSE(r.exif.HasThumbnail);
        EXPECT_TRUE(r.thumb.isNull());
        EXPECT_EQ(r.exif.IFD0.Count, 0);
    }
}

// A QuickTime movie's preview is decoded by the fast decoder, reduced to the scale nearest 32000
// pixels, whether the Intel path is on or not (its own scale rule would pick another size here).
TEST_F(ExifReaderTest, MoviePreviewIsDecodedFastWhateverTheIntelOption)
{
    // A 640 x 360 picture with varied samples. The i / 1920 term changes the pattern with each
    // 1920-byte row (640 * 3), so the rows differ.
    TPicture p;
    p.width = 640;
    p.height = 360;
    std::vector<std::uint8_t> samples(std::size_t(p.width) * p.height * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t((i * 7 + i / 1920 * 13) & 0xFF);
    const QByteArray jpeg = Encode(p, samples);
    // The atom's contents put the JPEG behind 140 zero bytes, the four letters jpeg, 20 bytes of x
    // and two 0xFF bytes.
    QByteArray pict = QByteArray(140, '\0') + "jpeg" + QByteArray(20, 'x') + "\xFF\xFF" + jpeg;
    // A QuickTime atom: a 4-byte big-endian size that counts the 8-byte header, the 4-letter type,
    // then the contents.
    const auto atom = [](const char* type, const QByteArray& contents) {
        const std::uint32_t n = std::uint32_t(8 + contents.size());
        return QByteArray(1, char(n >> 24)) + char((n >> 16) & 0xFF) + char((n >> 8) & 0xFF) + char(n & 0xFF)
            + QByteArray(type, 4) + contents;
    };
    const QString path = Write("clip.mov", atom("free", {}) + atom("PICT", pict));

    QImage fast, want, intel;
    // The fast decoder reduces 640 x 360 to 160 x 90. That is 14400 pixels, nearer 32000 than the
    // 57600 of 320 x 180.
    ASSERT_FALSE(LoadJpegFast(reinterpret_cast<const std::uint8_t*>(jpeg.constData()), std::size_t(jpeg.size()), fast, true));
    ASSERT_EQ(fast.size(), QSize(160, 90));
    // want is that reduction resampled to 160 x 90, the image the reader is expected to return.
    ResampleBitmap(160, 90, fast, want);
    // The Intel loader's own fit must give another size, or the test could not tell which path
    // decoded the preview.
    ASSERT_EQ(IjlLoadJpegMemoryFit(intel, reinterpret_cast<const std::uint8_t*>(jpeg.constData()), std::size_t(jpeg.size()), true), 0);
    ASSERT_NE(intel.size(), fast.size()) << "the two rules must differ for this picture";

    // The library is loaded before UseIjl is switched, and the global option is put back after the
    // loop.
    LoadIjlLibrary();
    const bool saved = UseIjl;
    for (const bool ijl : {false, true}) {
        SCOPED_TRACE(ijl);
        UseIjl = ijl;
        const TRead r = ReadFile(path);
        EXPECT_EQ(r.exif.FileKind, fkQuickTime);
        ASSERT_TRUE(r.exif.HasThumbnail);
        EXPECT_EQ(r.thumb.convertToFormat(QImage::Format_BGR888), want.convertToFormat(QImage::Format_BGR888));
    }
    UseIjl = saved;
}

// A record read a second time: the reader clears what it finds per file and keeps the caller's
// error flag and comment text.
TEST_F(ExifReaderTest, RecordReadAgain)
{
    // The first file fills every per-file part of the record: thumbnail, ICC profile, comment and
    // Exif entries.
    const TCameraTiff camera = CameraTiff(EncodeJpeg(160, 120));
    const QString first = Write("first.jpg", Jpeg({ExifSegment(camera.tiff.Data), IccSegment(1, 1, Profile(200, 1)),
                                                    Segment(0xFFFE, "first comment"), Sof(2048, 1536)}));
    const QString second = Write("second.jpg", Jpeg({JfifSegment(), Sof(64, 48)}));
    TRead r = ReadFile(first);
    ASSERT_TRUE(r.exif.HasThumbnail);
    ASSERT_TRUE(r.exif.HasComment);
    ASSERT_NE(r.exif.IccOffset, 0);
    // The same TRead is passed again without clearing, as a caller reusing one record would do.
    ReadExifData(second, r.thumb, r.block, r.exif);
    EXPECT_EQ(r.exif.FileName, second);
    EXPECT_EQ(r.exif.FileKind, fkJpeg);
    EXPECT_EQ(r.exif.ReadError, 1);
    EXPECT_EQ(r.exif.Width, 64);
    EXPECT_EQ(r.exif.Height, 48);
    EXPECT_FALSE(r.exif.HasThumbnail);
    EXPECT_EQ(r.exif.ThumbOffset, 0);
    EXPECT_EQ(r.exif.ThumbLength, 0);
    EXPECT_FALSE(r.exif.HasComment);
    // Comment keeps the first file's text while HasComment is false, so Comment means nothing
    // unless HasComment is set.
    EXPECT_EQ(r.exif.Comment, "first comment");
    EXPECT_EQ(r.exif.IccOffset, 0);
    EXPECT_EQ(r.exif.IccLength, 0);
    EXPECT_EQ(ReadIccProfile(second, r.exif), QByteArray());
    EXPECT_EQ(r.exif.IFD0.Count, 0);
    EXPECT_EQ(r.exif.IFD0.RotationCode, 0);
    EXPECT_EQ(r.exif.IFD0.Orientation, 0);
    EXPECT_EQ(r.exif.IFD0.OrientationPos, 0);
    EXPECT_EQ(r.exif.ExifIFD.Count, 0);
    EXPECT_EQ(GetExifText(271, r.exif), "");

    // The error flag is the caller's to reset.
    ReadExifData(first, r.thumb, r.block, r.exif);
    // The first file read with ReadError 0 before, yet the 1 left by the second read stays.
    EXPECT_EQ(r.exif.ReadError, 1);
    EXPECT_EQ(r.exif.FileKind, fkExifJpeg);
}

// Counts this process's open file descriptors through /proc/self/fd, so the count works only where
// that directory exists.
int OpenFileCount() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

TEST_F(ExifReaderTest, TruncatedExifIfdRaisesWithIfd0Kept)
{
    TTiff tiff;
    const std::uint32_t ifd0 =
        tiff.AddIfd({Ascii(271, "Maker"), Ascii(272, "Model X"), Short(274, {8}), Long(34665, {0})});
    // An Exif IFD that claims 20 entries where the file holds 2.
    tiff.SetField(ifd0, 3, tiff.AddIfdCounted({Rational(33434, 1, 125), Undefined(36864, "0220")}, 20));
    // Besides the Exif IFD's 20 claimed entries, the JPEG loses its last two bytes.
    const QString path = Write("cut.jpg", Jpeg({ExifSegment(tiff.Data), Sof(640, 480)}).chopped(2));

    // Descriptor counts taken before and after the throw show that the file is closed on the
    // exception path.
    const int before = OpenFileCount();
    TRead r;
    EXPECT_THROW(ReadExifData(path, r.thumb, r.block, r.exif), EExifRead);
    EXPECT_EQ(OpenFileCount(), before) << "the file is closed";
    // IFD0 is read before the Exif IFD fails, so its entries stay, and Orientation 8 gives
    // RotationCode 3. The frame size is also expected to be in place.
    EXPECT_EQ(r.exif.IFD0.Count, 4);
    EXPECT_EQ(GetIFDText(272, r.exif.IFD0), "Model X");
    EXPECT_EQ(r.exif.IFD0.RotationCode, 3);
    EXPECT_EQ(r.exif.Width, 640);
    EXPECT_EQ(r.exif.ExifIFD.Count, 0);
}

} // namespace

// 300 text entries pointing at the whole of a 1 MB file: each value keeps its first MaxValueChars
// characters and "...", and the record stays within its bound of text.
TEST_F(ExifReaderTest, HugeTextsAreCut)
{
    const QString path = Write(QStringLiteral("texts.tif"), HugeTextTiff(300, 1 << 20));
    const TRead r = ReadFile(path);
    ASSERT_FALSE(r.raised);
    ASSERT_GT(r.exif.IFD0.Count, 0);
    qsizetype chars = 0;
    for (const auto* items : {&r.exif.IFD0.Items, &r.exif.ExifIFD.Items, &r.exif.GPS.Items, &r.exif.Maker.Items})
        for (const TIFDItem& item : *items)
            chars += item.Value.size();
    // The bound allows each of the four lists MaxListChars of text plus 3 characters per item for
    // the "...".
    EXPECT_LE(chars, 4 * (MaxListChars + 3 * MaxItems));
    const QString& first = r.exif.IFD0.Items.front().Value;
    // MaxValueChars characters of the value plus the three dots.
    EXPECT_EQ(first.size(), MaxValueChars + 3);
    EXPECT_TRUE(first.endsWith(QStringLiteral("AAA...")));
    // Once the list's room is spent, later values are empty.
    EXPECT_TRUE(r.exif.IFD0.Items.back().Value.isEmpty());
}

// The list bound cuts values at what is left; surrogate pairs are not split.
TEST(ExifDataTest, AddItemCutsLongValues)
{
    // Twenty values of MaxValueChars + 10 characters each exceed the list's room. The first is cut
    // to MaxValueChars plus "...", later ones get what is left, and the last is empty.
    std::vector<TIFDItem> items;
    int count = 0;
    const QString big(MaxValueChars + 10, QLatin1Char('x'));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(AddItem(items, count, i, QStringLiteral("n"), big));
    EXPECT_EQ(items[0].Value.size(), MaxValueChars + 3);
    qsizetype total = 0;
    for (const TIFDItem& item : items)
        total += item.Value.size();
    EXPECT_LE(total, MaxListChars + 3 * 20);
    EXPECT_TRUE(items.back().Value.isEmpty());

    std::vector<TIFDItem> pair;
    int pairCount = 0;
    // MaxValueChars - 1 letters plus a character stored as a surrogate pair make MaxValueChars + 1
    // units. A cut at MaxValueChars would split the pair, so the whole pair goes and "..." follows
    // the letters.
    QString emoji = QString(MaxValueChars - 1, QLatin1Char('y')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    AddItem(pair, pairCount, 1, QStringLiteral("n"), emoji);
    EXPECT_EQ(pair[0].Value, QString(MaxValueChars - 1, QLatin1Char('y')) + QStringLiteral("..."));
}

// Maker notes of the hex and text kinds and GPS values whose counts run to a mebibyte are cut as every
// long value is, from a read no longer than the item can show: the start of each stays as it was, the
// rest becomes "...", and the note's own text is no longer than its item.
TEST_F(ExifReaderTest, LongMakerNotesAndGpsValuesAreCut)
{
    // Counts of 1 MiB make each value far longer than any item may show.
    const std::uint32_t count = 1 << 20;
    const qsizetype most = MaxValueChars + 3;  // with the "..."
    // Each note item is expected to start with its label and then the first bytes of the TIFF
    // header it holds, in that note's form: hex for TOSHIBA and values or text for the others.
    const struct {
        const char* make;
        const char* model;
        const char* starts;  // the item's value: the label, then the TIFF header's bytes
    } notes[] = {
        {"TOSHIBA", "PDR-M70", "TOSHIBA Format : 49492A00"},
        {"RICOH", "RDC-5000", "RIOCH Format : 1048576,0,II*"},
        {"FUJIFILM", "SP-1500", "FUJIFILM FDI Format : II*"},
    };
    for (const auto& n : notes) {
        // Each maker's file is written under the same name and read before the next one is
        // written.
        const TRead r = ReadFile(Write("note.jpg", MakerNotesCountingJpeg(n.make, n.model, 3, count)));
        ASSERT_FALSE(r.raised) << n.make;
        ASSERT_EQ(r.exif.ExifIFD.Count, 3) << n.make;
        for (const TIFDItem& item : r.exif.ExifIFD.Items) {
            EXPECT_TRUE(item.Value.startsWith(QLatin1String(n.starts))) << n.make << ": " << item.Value.left(60).toStdString();
            EXPECT_LE(item.Value.size(), most) << n.make;
        }
        // The maker note's own text has its own bound of twice MaxValueChars + 2.
        EXPECT_LE(r.exif.ExifIFD.MakerNoteText.size(), 2 * (MaxValueChars + 2)) << n.make;
    }
    // The TOSHIBA note's first bytes still give its items (its size byte here: 0x49).
    const TRead toshiba = ReadFile(Write("toshiba.jpg", MakerNotesCountingJpeg("TOSHIBA", "PDR-M70", 1, count)));
    EXPECT_EQ(GetMakerText(0, toshiba.exif.Maker), "Unknown (49)");

    const TRead gps = ReadFile(Write("gps.jpg", GpsCountingJpeg(3, count)));
    ASSERT_FALSE(gps.raised);
    ASSERT_EQ(gps.exif.GPS.Count, 3);
    // The byte, ASCII and rational GPS values each start with their first values in their own
    // notation and end in "...".
    const char* starts[] = {"73,73,42,0,", "II*", "2771273/8,"};  // bytes, text, rationals
    for (int i = 0; i < 3; ++i) {
        const QString& value = gps.exif.GPS.Items[std::size_t(i)].Value;
        EXPECT_TRUE(value.startsWith(QLatin1String(starts[i]))) << i << ": " << value.left(40).toStdString();
        EXPECT_TRUE(value.endsWith(QLatin1String("..."))) << i;
        EXPECT_LE(value.size(), most) << i;
    }
}
