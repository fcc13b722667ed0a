// The marker editor's rewrite: the segment layout before and after each edit, the segments it
// writes, profiles spread over several segments, the compressed picture left as it was, and
// malformed files and profiles refused with the output left empty and the source untouched.
#include "viewer/core/JpegMarkers.h"
#include "tests/TestFile.h"

#include "colour/IccProfileInfo.h"
#include "formats/ExifReader.h"
#include "formats/JpegDecode.h"
#include "metadata/JConvert.h"
#include "tests/viewer/TestPictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

using namespace viewer_test;

namespace {

struct TSegment {
    int Marker = 0;
    QByteArray Bytes; // the whole segment from its marker on; for SOS everything to the end of the file
};

// The segments of Jpeg after SOI up to and including SOS, fill bytes left out.
std::vector<TSegment> Segments(const QByteArray& jpeg)
{
    std::vector<TSegment> list;
    qsizetype p = 2;
    while (p + 4 <= jpeg.size() && std::uint8_t(jpeg[p]) == 0xFF) {
        if (std::uint8_t(jpeg[p + 1]) == 0xFF) { // a fill byte
            ++p;
            continue;
        }
        const int marker = std::uint8_t(jpeg[p + 1]);
        const int length = std::uint8_t(jpeg[p + 2]) << 8 | std::uint8_t(jpeg[p + 3]);
        if (marker == 0xDA) {
            list.push_back({marker, jpeg.mid(p)});
            break;
        }
        list.push_back({marker, jpeg.mid(p, length + 2)});
        p += length + 2;
    }
    return list;
}

std::string MarkerName(int m)
{
    switch (m) {
    case 0xDB: return "DQT";
    case 0xC0: return "SOF0";
    case 0xC2: return "SOF2";
    case 0xC4: return "DHT";
    case 0xDA: return "SOS";
    case 0xDD: return "DRI";
    case 0xFE: return "COM";
    default:
        if (m >= 0xE0 && m <= 0xEF)
            return "APP" + std::to_string(m - 0xE0);
        return "FF" + std::to_string(m);
    }
}

// "SOI APP0:16 DQT:132 ...": each segment's marker and declared length, up to the scan.
std::string Layout(const QByteArray& jpeg)
{
    if (!jpeg.startsWith("\xFF\xD8"))
        return "not a JPEG";
    std::string text = "SOI";
    for (const TSegment& s : Segments(jpeg))
        text += " " + MarkerName(s.Marker) + ":"
              + std::to_string(std::uint8_t(s.Bytes[2]) << 8 | std::uint8_t(s.Bytes[3]));
    return text;
}

// The picture's own segments (everything but APPn and COM) and all from the scan on: what no edit
// may change.
QByteArray PictureSegments(const QByteArray& jpeg)
{
    QByteArray bytes;
    for (const TSegment& s : Segments(jpeg))
        if (!(s.Marker >= 0xE0 && s.Marker <= 0xEF) && s.Marker != 0xFE)
            bytes += s.Bytes;
    return bytes;
}

QByteArray Segment(int marker, const QByteArray& body)
{
    QByteArray s("\xFF", 1);
    s += char(marker);
    s += char((body.size() + 2) >> 8);
    s += char((body.size() + 2) & 0xFF);
    return s + body;
}

// Jpeg without its segments of kind Marker.
QByteArray Without(const QByteArray& jpeg, int marker)
{
    QByteArray out = jpeg.left(2);
    for (const TSegment& s : Segments(jpeg))
        if (s.Marker != marker)
            out += s.Bytes;
    return out;
}

// Jpeg with Extra inserted right before its Index-th segment after SOI.
QByteArray Inserted(const QByteArray& jpeg, int index, const QByteArray& extra)
{
    const std::vector<TSegment> list = Segments(jpeg);
    QByteArray out = jpeg.left(2);
    for (size_t i = 0; i < list.size(); ++i) {
        if (int(i) == index)
            out += extra;
        out += list[i].Bytes;
    }
    return out;
}

QByteArray Picture(bool progressive = false)
{
    const QImage image = QuartersPicture(QSize(64, 48), {QColor(220, 30, 30), QColor(30, 200, 40),
                                                          QColor(30, 40, 220), QColor(240, 240, 20)});
    if (!progressive)
        return JpegOf(image);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < rgb.height(); ++y)
        samples.insert(samples.end(), rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    exif_test::TPicture p;
    p.width = rgb.width();
    p.height = rgb.height();
    p.progressive = true;
    return exif_test::Encode(p, samples);
}

// A camera-like Exif file: SOI, APP1 (Exif), the picture's tables; no JFIF segment.
QByteArray ExifFile() { return ExifJpeg(Without(Picture(), 0xE0), 1); }

// A profile of Size bytes that Little CMS reads: the fixture profile with zeros behind it and its
// header's size field set to match.
QByteArray Profile(qsizetype size)
{
    QFile f(QStringLiteral(ORVI_FIXTURES "/ICC_Profile.icc"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray p = f.readAll();
    p.resize(std::max(size, p.size()), '\0');
    for (int i = 0; i < 4; ++i)
        p[i] = char((quint32(p.size()) >> (24 - 8 * i)) & 0xFF);
    return p;
}

class JpegMarkers : public TTempFolderTest {
protected:
    // Rewrites Source as Options say; the output's bytes, or "" when it failed (and then the output
    // must be empty and the source as it was).
    QByteArray Rewrite(const QByteArray& source, const TJpegMarkerOptions& options, QString* message = nullptr)
    {
        const QString in = Write(QStringLiteral("in.jpg"), source);
        const QString out = Write(QStringLiteral("RETAG.tmp"), "left over");
        const TJpegMarkerResult r = RewriteMarkers(in, out, options);
        if (message)
            *message = r.Message;
        EXPECT_EQ(ReadTestFile(in), source) << "the source was changed";
        if (!r.Ok) {
            EXPECT_FALSE(r.Message.isEmpty());
            EXPECT_EQ(QFileInfo(out).size(), 0) << "a failed rewrite left bytes in the output";
            return {};
        }
        EXPECT_TRUE(r.Message.isEmpty());
        return ReadTestFile(out);
    }
};

TEST_F(JpegMarkers, EditsGiveTheExpectedSegmentLayout)
{
    // What the test encoder writes before its scan.
    const std::string tables = "DQT:67 DQT:67 SOF0:17 DHT:31 DHT:181 DHT:31 DHT:181 SOS:12";
    ASSERT_EQ(Layout(Picture()), "SOI APP0:16 " + tables);
    const QString profile = Write(QStringLiteral("p3144.icc"), Profile(3144));
    const QByteArray comment1 = Segment(0xFE, "first"), comment2 = Segment(0xFE, QByteArray("second\0", 7));
    const QByteArray otherApp2 = Segment(0xE2, "FPXR\0 not a profile");
    const QByteArray iccApp2 = Segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + Profile(600));
    const QByteArray exif = ExifFile();
    const std::string exifLength = Layout(exif).substr(9, Layout(exif).find(' ', 9) - 9);

    struct TCase {
        const char* Name;
        QByteArray Source;
        std::function<void(TJpegMarkerOptions&)> Set;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {"Exif to JFIF", exif, [](TJpegMarkerOptions& o) { o.ConvertToJfif = true; },
         "SOI APP0:16 " + tables},
        {"JFIF to JFIF: one JFIF segment, an extension kept", Inserted(Picture(), 1, Segment(0xE0, QByteArray("JFXX\0\x13", 6))),
         [](TJpegMarkerOptions& o) { o.ConvertToJfif = true; }, "SOI APP0:16 APP0:8 " + tables},
        {"profile added to a JFIF file", Picture(),
         [&](TJpegMarkerOptions& o) { o.Icc = TIccEdit::Add; o.IccProfilePath = profile; },
         "SOI APP0:16 APP2:3244 " + tables},
        {"profile replaced in an Exif file", Inserted(exif, 1, iccApp2 + otherApp2),
         [&](TJpegMarkerOptions& o) { o.Icc = TIccEdit::Add; o.IccProfilePath = profile; },
         "SOI APP1:" + exifLength + " APP2:3244 " + tables},
        {"profile removed, ICC or not", Inserted(Picture(), 1, iccApp2 + otherApp2 + iccApp2),
         [](TJpegMarkerOptions& o) { o.Icc = TIccEdit::Remove; }, "SOI APP0:16 " + tables},
        {"two comments replaced by one", Inserted(Inserted(Picture(), 3, comment2), 1, comment1),
         [](TJpegMarkerOptions& o) { o.InitialComment = "first"; o.Comment = "new"; },
         "SOI APP0:16 COM:6 " + tables},
        {"empty box left as it was: every comment kept",
         Inserted(Inserted(Picture(), 3, comment2), 0, comment1), [](TJpegMarkerOptions&) {},
         "SOI COM:7 APP0:16 DQT:67 DQT:67 COM:9 SOF0:17 DHT:31 DHT:181 DHT:31 DHT:181 SOS:12"},
        {"empty box left as it was with the profile removed: the comment kept",
         Inserted(Picture(), 1, iccApp2 + comment1),
         [](TJpegMarkerOptions& o) { o.Icc = TIccEdit::Remove; }, "SOI APP0:16 COM:7 " + tables},
        {"comment cleared", Inserted(Picture(), 1, comment1),
         [](TJpegMarkerOptions& o) { o.InitialComment = "first"; }, "SOI APP0:16 " + tables},
        {"comment left as it was", Inserted(Inserted(Picture(), 3, comment2), 1, comment1),
         [](TJpegMarkerOptions& o) { o.InitialComment = o.Comment = "first"; },
         "SOI APP0:16 COM:7 DQT:67 DQT:67 COM:9 SOF0:17 DHT:31 DHT:181 DHT:31 DHT:181 SOS:12"},
        {"new comment in a file that starts with its comment", Inserted(Picture(), 0, comment1),
         [](TJpegMarkerOptions& o) { o.InitialComment = "first"; o.Comment = "n"; },
         "SOI COM:4 APP0:16 " + tables},
        {"everything at once: new segments right after SOI", Inserted(exif, 1, comment1 + iccApp2),
         [&](TJpegMarkerOptions& o) {
             o.ConvertToJfif = true;
             o.Icc = TIccEdit::Add;
             o.IccProfilePath = profile;
             o.Comment = "abc";
         },
         "SOI APP0:16 APP2:3244 COM:6 " + tables},
        {"fill bytes before markers are dropped",
         Inserted(Picture(), 2, "\xFF\xFF\xFF") , [](TJpegMarkerOptions& o) { o.Comment = "x"; },
         "SOI APP0:16 COM:4 " + tables},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJpegMarkerOptions options;
        c.Set(options);
        const QByteArray out = Rewrite(c.Source, options);
        EXPECT_EQ(Layout(out), c.Expected);
        EXPECT_EQ(PictureSegments(out), PictureSegments(c.Source)) << "the picture's segments moved or changed";
    }
}

TEST_F(JpegMarkers, WrittenSegmentsReadBack)
{
    QBuffer jfif;
    jfif.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteJfifSegment(jfif));
    EXPECT_EQ(jfif.data(), QByteArray("\xFF\xE0\x00\x10JFIF\x00\x01\x02\x00\x00\x01\x00\x01\x00\x01", 18));

    // A profile that fits one segment stands there with 84 zeros behind it.
    const QByteArray profile = Profile(3144);
    QBuffer icc;
    icc.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteIccSegment(icc, Write(QStringLiteral("p.icc"), profile)));
    EXPECT_EQ(icc.data(), QByteArray("\xFF\xE2\x0C\xAC" "ICC_PROFILE\0\x01\x01", 18) + profile + QByteArray(84, '\0'));

    // The comment in code page 932, as the metadata reader decodes it; a long one whole, one that
    // does not fit the segment refused, never cut.
    const QString text = QStringLiteral("夏の海 (テスト) ～ ①");
    QBuffer com;
    com.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteCommentSegment(com, text));
    QByteArray sjis;
    ASSERT_TRUE(EncodeJpegComment(text, TJpegCommentCoding::Cp932, sjis));
    EXPECT_EQ(sjis.size(), 2 * 8 + 5);
    EXPECT_EQ(com.data(), QByteArray("\xFF\xFE", 2) + char(0) + char(sjis.size() + 3) + sjis + QByteArray(1, '\0'));
    QByteArray bytes;
    ASSERT_TRUE(EncodeJpegComment(QString(2000, QChar(u'あ')), TJpegCommentCoding::Cp932, bytes));
    EXPECT_EQ(bytes.size(), 2 * 2000);
    ASSERT_TRUE(EncodeJpegComment(QString(2000, QChar(u'あ')), TJpegCommentCoding::Utf8, bytes));
    EXPECT_EQ(bytes.size(), 3 * 2000);
    const QString mostKana(kMaxJpegCommentBytes / 2, QChar(u'あ'));
    ASSERT_TRUE(EncodeJpegComment(mostKana, TJpegCommentCoding::Cp932, bytes));
    EXPECT_EQ(bytes.size(), kMaxJpegCommentBytes);
    QString why;
    EXPECT_FALSE(EncodeJpegComment(mostKana, TJpegCommentCoding::Utf8, bytes, &why));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_TRUE(why.contains(QStringLiteral("長すぎます"))) << why.toStdString();

    TJpegMarkerOptions options;
    options.Comment = text;
    options.Icc = TIccEdit::Add;
    options.IccProfilePath = Write(QStringLiteral("p.icc"), profile);
    const QByteArray out = Rewrite(Picture(), options);
    const QString path = Write(QStringLiteral("out.jpg"), out);
    TExifData exif;
    QImage thumb;
    TResourceBlock block;
    ReadExifData(path, thumb, block, exif);
    EXPECT_TRUE(exif.HasComment);
    EXPECT_EQ(exif.Comment, text);
    EXPECT_EQ(ReadIccProfile(path, exif), profile + QByteArray(84, '\0'));
}

// A comment is shown as its bytes say (UTF-8 when they are UTF-8, else Shift_JIS) and a changed one
// is written so that every character comes back: in the file's own coding where that holds them all,
// else in UTF-8; never with a character replaced.
TEST_F(JpegMarkers, CommentsKeepEveryCharacter)
{
    const auto utf8 = [](const char* text) { return QByteArray(text); };
    const auto sjis = [](const char* utf8Text) {
        QByteArray bytes;
        EXPECT_TRUE(EncodeJpegComment(QString::fromUtf8(utf8Text), TJpegCommentCoding::Cp932, bytes));
        return bytes;
    };
    struct TCase {
        const char* Name;
        QByteArray Old;     // the file's comment bytes; none when empty
        QString Shown;      // what the comment box shows of them
        const char* Added;  // typed behind it
        QByteArray Written; // the new comment's bytes
    };
    const auto text = [](const char* utf8Text) { return QString::fromUtf8(utf8Text); };
    const std::vector<TCase> cases = {
        {"UTF-8 stays UTF-8", utf8("Original comment äöü 日本語"), text("Original comment äöü 日本語"),
         " 追加 added", utf8("Original comment äöü 日本語 追加 added")},
        {"UTF-8 with a byte-order mark", utf8("\xEF\xBB\xBF" "café"), QChar(0xFEFF) + text("café"), "!",
         utf8("\xEF\xBB\xBF" "café!")},
        {"UTF-8 that code page 932 would hold", utf8("日本語"), text("日本語"), "です", utf8("日本語です")},
        {"Shift_JIS stays Shift_JIS", sjis("夏の海"), text("夏の海"), "と空 ①", sjis("夏の海と空 ①")},
        {"Shift_JIS with a character it lacks", sjis("夏の海"), text("夏の海"), " äöü", utf8("夏の海 äöü")},
        {"ASCII, then Japanese", utf8("plain"), text("plain"), " 日本", sjis("plain 日本")},
        {"no comment, Japanese", {}, {}, "日本語", sjis("日本語")},
        {"no comment, beyond code page 932", {}, {}, "ü 😀", utf8("ü 😀")},
        // The Shift_JIS bytes C3 A9 of these two kana read as the UTF-8 of "é".
        {"Shift_JIS bytes that read as UTF-8", {}, {}, "ﾃｩ", utf8("ﾃｩ")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray source = c.Old.isEmpty() ? Picture() : Inserted(Picture(), 1, Segment(0xFE, c.Old));
        TExifData exif;
        QImage thumb;
        TResourceBlock block;
        ReadExifData(Write(QStringLiteral("shown.jpg"), source), thumb, block, exif);
        const QString shown = exif.HasComment ? exif.Comment : QString();
        EXPECT_EQ(shown, c.Shown);
        TJpegMarkerOptions options;
        options.InitialComment = shown;
        options.Comment = shown + QString::fromUtf8(c.Added);
        const QByteArray out = Rewrite(source, options);
        QByteArrayList comments;
        for (const TSegment& s : Segments(out))
            if (s.Marker == 0xFE)
                comments << s.Bytes.mid(4);
        ASSERT_EQ(comments.size(), 1);
        EXPECT_EQ(comments[0], c.Written + QByteArray(1, '\0'));
        ReadExifData(Write(QStringLiteral("written.jpg"), out), thumb, block, exif);
        EXPECT_EQ(exif.Comment, options.Comment) << "the comment does not read back as written";
    }
    // Shown as the program reads them: UTF-8 as UTF-8, the rest as Shift_JIS.
    EXPECT_EQ(JpegCommentToQString(utf8("Original comment äöü 日本語")), QStringLiteral("Original comment äöü 日本語"));
    EXPECT_EQ(JpegCommentToQString(sjis("夏の海")), QStringLiteral("夏の海"));
    EXPECT_EQ(JpegCommentToQString(utf8("\xC0\xAF")), SjisToQString(utf8("\xC0\xAF"))) << "an overlong form is not UTF-8";

    // A comment the reader could not decode shows U+FFFD; an edit of it is refused, the file unchanged.
    const QByteArray latin1 = Inserted(Picture(), 1, Segment(0xFE, "caf\xE9"));
    TJpegMarkerOptions options;
    options.InitialComment = SjisToQString("caf\xE9");
    ASSERT_TRUE(options.InitialComment.contains(QChar::ReplacementCharacter));
    options.Comment = options.InitialComment + QStringLiteral(" more");
    QString message;
    EXPECT_TRUE(Rewrite(latin1, options, &message).isEmpty());
    EXPECT_TRUE(message.contains(QStringLiteral("コメント"))) << message.toStdString();
    // ... while left as it was, it stays byte for byte.
    options.Comment = options.InitialComment;
    options.ConvertToJfif = true;
    EXPECT_TRUE(Rewrite(latin1, options).contains(Segment(0xFE, "caf\xE9")));
    QByteArray bytes;
    EXPECT_FALSE(EncodeJpegComment(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), TJpegCommentCoding::Utf8, bytes));
    ASSERT_TRUE(EncodeJpegComment(QStringLiteral("a") + QChar(0) + QStringLiteral("b😀"), TJpegCommentCoding::Cp932, bytes));
    EXPECT_EQ(bytes, utf8("ab😀")) << "NULs left out, a character code page 932 lacks in UTF-8";
}

TEST_F(JpegMarkers, LargeProfilesAreSpreadOverNumberedSegments)
{
    struct TCase {
        qsizetype Size;
        std::vector<int> Lengths; // the APP2 segments' declared lengths
        bool Padded;
    };
    const TCase cases[] = {
        {65435, {65535}, true},          // the largest that fits with its padding
        {65436, {65452}, false},         // one segment, no padding
        {70000, {65535, 4497}, false},   // two segments
        {200000, {65535, 65535, 65535, 3459}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Size);
        const QByteArray profile = Profile(c.Size);
        TJpegMarkerOptions options;
        options.Icc = TIccEdit::Add;
        options.IccProfilePath = Write(QStringLiteral("big.icc"), profile);
        const QByteArray out = Rewrite(Picture(), options);
        std::vector<int> lengths;
        QByteArray joined;
        const int count = int(c.Lengths.size());
        for (const TSegment& s : Segments(out)) {
            if (s.Marker != 0xE2)
                continue;
            lengths.push_back(std::uint8_t(s.Bytes[2]) << 8 | std::uint8_t(s.Bytes[3]));
            EXPECT_EQ(s.Bytes.mid(4, 12), QByteArray("ICC_PROFILE\0", 12));
            EXPECT_EQ(int(s.Bytes[16]), int(lengths.size())) << "sequence number";
            EXPECT_EQ(int(s.Bytes[17]), count) << "segment count";
            joined += s.Bytes.mid(18);
        }
        EXPECT_EQ(lengths, c.Lengths);
        EXPECT_EQ(joined, c.Padded ? profile + QByteArray(84, '\0') : profile);

        // The metadata reader joins the segments back into the profile, and Little CMS reads it.
        const QString path = Write(QStringLiteral("out.jpg"), out);
        TExifData exif;
        QImage thumb;
        TResourceBlock block;
        ReadExifData(path, thumb, block, exif);
        EXPECT_EQ(exif.IccChunks.size(), c.Lengths.size());
        const QByteArray back = ReadIccProfile(path, exif);
        EXPECT_EQ(back.left(c.Size), profile);
        TIccProfileInfo info;
        EXPECT_TRUE(ReadIccProfileInfo(back, info));
    }
}

TEST_F(JpegMarkers, ThePictureDecodesTheSame)
{
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        // A progressive picture has tables between its scans, and the file has bytes after EOI.
        const QByteArray source = ExifJpeg(Picture(progressive), 1) + "trailer";
        TJpegMarkerOptions options;
        options.ConvertToJfif = true;
        options.Icc = TIccEdit::Add;
        options.IccProfilePath = Write(QStringLiteral("p.icc"), Profile(70000));
        options.Comment = QStringLiteral("コメント");
        const QByteArray out = Rewrite(source, options);
        ASSERT_FALSE(out.isEmpty());
        const qsizetype scan = source.indexOf("\xFF\xDA");
        EXPECT_TRUE(out.endsWith(source.mid(scan))) << "the compressed data changed";
        QImage before, after;
        ASSERT_FALSE(DecodeJpegFile(Write(QStringLiteral("a.jpg"), source), before, {}));
        ASSERT_FALSE(DecodeJpegFile(Write(QStringLiteral("b.jpg"), out), after, {}));
        EXPECT_EQ(before, after);
    }
}

TEST_F(JpegMarkers, MalformedFilesAreRefused)
{
    const QByteArray picture = Picture();
    const std::vector<TSegment> list = Segments(picture);
    const qsizetype dhtAt = picture.indexOf("\xFF\xC4");
    QByteArray lengthOne = picture;
    lengthOne[picture.indexOf("\xFF\xDB") + 3] = 1;
    lengthOne[picture.indexOf("\xFF\xDB") + 2] = 0;
    // The picture with APP15 segments added to make Count markers in all before the scan.
    const auto withMarkers = [&](int count) {
        QByteArray fill;
        for (int i = int(list.size()) - 1; i < count; ++i)
            fill += Segment(0xEF, "x");
        return Inserted(picture, 1, fill);
    };
    const QByteArray progressive = Picture(true);
    const qsizetype secondDht = progressive.indexOf("\xFF\xC4", progressive.indexOf("\xFF\xDA"));
    ASSERT_GT(secondDht, 0);

    struct TCase {
        const char* Name;
        QByteArray Source;
    };
    const TCase cases[] = {
        {"empty file", {}},
        {"not a JPEG", QByteArray("\x89PNG\r\n\x1A\n", 8) + picture},
        {"only SOI", picture.left(2)},
        {"segment length 1", lengthOne},
        {"cut inside a segment", picture.left(dhtAt + 20)},
        {"cut inside a length", picture.left(dhtAt + 3)},
        {"cut after a marker's FF", picture.left(dhtAt + 1)},
        {"cut before the scan", picture.left(dhtAt)},
        {"segment running past the end", picture.left(2) + Segment(0xE0, QByteArray(40, 'j')).left(30)},
        {"garbage between segments", Inserted(picture, 2, "junk")},
        {"101 markers before the scan", withMarkers(101)},
        {"100 markers before the scan", withMarkers(100)},
        {"EOI before the scan", Inserted(picture, 2, "\xFF\xD9")},
        {"second SOI", Inserted(picture, 2, "\xFF\xD8")},
        {"scan without a frame header", Without(picture, 0xC0)},
        {"cut inside a table between progressive scans", progressive.left(secondDht + 10)},
        {"cut inside a marker after the scan", picture.left(picture.size() - 1)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJpegMarkerOptions options;
        options.Comment = "c";
        EXPECT_TRUE(Rewrite(c.Source, options).isEmpty());
    }
    // The limit: the scan as the 100th marker is still read.
    TJpegMarkerOptions options;
    EXPECT_EQ(Rewrite(withMarkers(99), options), withMarkers(99));
    // ... but not when the new segments would push the scan of the rewritten file past it (the
    // JFIF segment takes the place of the file's own).
    options.ConvertToJfif = true;
    options.Comment = "c";
    EXPECT_TRUE(Rewrite(withMarkers(99), options).isEmpty());
    options.Comment = "";
    EXPECT_FALSE(Rewrite(withMarkers(99), options).isEmpty());
    options.ConvertToJfif = false;
    // A file without EOI keeps its scan as it is.
    EXPECT_EQ(Rewrite(picture.left(picture.size() - 2), options), picture.left(picture.size() - 2));
}

TEST_F(JpegMarkers, ProfilesThatAreNotIccAreRefused)
{
    QByteArray badSize = Profile(3144);
    badSize[3] = char(badSize[3] + 1);
    QByteArray noSignature = Profile(3144);
    noSignature.replace(36, 4, "abcd");
    // A sound header whose tag table Little CMS refuses (more tags than any profile has).
    QByteArray badTags = Profile(3144).left(128) + QByteArray("\xFF\xFF\xFF\xFF", 4);
    badTags[0] = 0, badTags[1] = 0, badTags[2] = 0, badTags[3] = char(132);
    struct TCase {
        const char* Name;
        QString Path;
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.icc")));
    const TCase cases[] = {
        {"missing", dir.filePath(QStringLiteral("none.icc"))},
        {"a folder", dir.filePath(QStringLiteral("folder.icc"))},
        {"a JPEG", Write(QStringLiteral("jpeg.icc"), Picture())},
        {"too short", Write(QStringLiteral("short.icc"), Profile(3144).left(100))},
        {"size field not the file's", Write(QStringLiteral("size.icc"), badSize)},
        {"no acsp", Write(QStringLiteral("acsp.icc"), noSignature)},
        {"refused by Little CMS", Write(QStringLiteral("tags.icc"), badTags)},
        {"too large for 255 segments", Write(QStringLiteral("huge.icc"), Profile(255 * 65519 + 1))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QString why;
        EXPECT_TRUE(ReadIccProfileFile(c.Path, &why).isEmpty());
        EXPECT_FALSE(why.isEmpty());
        TJpegMarkerOptions options;
        options.Icc = TIccEdit::Add;
        options.IccProfilePath = c.Path;
        EXPECT_TRUE(Rewrite(Picture(), options).isEmpty());
    }
}

TEST_F(JpegMarkers, OnlyRegularSourcesAndASeparateOutput)
{
    const QByteArray picture = Picture();
    const QString in = Write(QStringLiteral("a.jpg"), picture);
    const QString out = Write(QStringLiteral("out.tmp"), {});
    TJpegMarkerOptions options;
    options.Comment = "x";
    // The output given as the source itself, or through a link, is refused and the file stays whole.
    EXPECT_FALSE(RewriteMarkers(in, in, options).Ok);
    const QString link = dir.filePath(QStringLiteral("hard.jpg"));
    ASSERT_TRUE(::link(QFile::encodeName(in).constData(), QFile::encodeName(link).constData()) == 0);
    EXPECT_FALSE(RewriteMarkers(in, link, options).Ok);
    EXPECT_EQ(ReadTestFile(in), picture);
    // A missing output is not made; a folder is no source.
    EXPECT_FALSE(RewriteMarkers(in, dir.filePath(QStringLiteral("missing.tmp")), options).Ok);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.tmp"))));
    EXPECT_FALSE(RewriteMarkers(dir.path(), out, options).Ok);
    EXPECT_TRUE(RewriteMarkers(in, out, options).Ok);
}

} // namespace
