#include "viewer/core/ThumbnailMaker.h"
#include "tests/TestFile.h"

#include "tests/HostileInputs.h"
#include "tests/viewer/TestPictures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewer_test;

namespace {
const QColor Red(220, 30, 30), Blue(30, 30, 220), Green(30, 200, 30), White(250, 250, 250);

class ThumbnailPassTest : public TTempFolderTest {
protected:
    // Lists the folder and runs one whole pass over it.
    void RunPass(const TThumbnailOptions& options = {})
    {
        ListFolder(m_list, dir.path(), &m_stream, soName);
        m_passes.Start(options);
        ASSERT_TRUE(SpinUntil([&] { return m_passes.Live() == 0; }));
    }
    TImageCache& Entry(const QString& name)
    {
        for (auto& e : m_list.Items)
            if (FileNameOf(e->Path) == name)
                return *e;
        ADD_FAILURE() << name.toStdString();
        static TImageCache none;
        return none;
    }
    TFileList m_list;
    TMemoryStream m_stream;
    TThumbnailPasses m_passes{m_list, m_stream};
};
} // namespace

// The Exif orientation decides the turn of the cached thumbnail; an embedded thumbnail whose shape
// disagrees with the picture's is replaced by the decoded picture and not turned.
TEST_F(ThumbnailPassTest, OrientationTurnsTheCachedThumbnail)
{
    const QSize wide(96, 64), tall(64, 96), wideThumb(64, 48), tallThumb(48, 64);
    struct TCase {
        const char* name;
        int orientation;
        QSize picture;
        QSize thumb; // empty: no embedded thumbnail
        bool noRotation;
        int code;
        bool decoded;         // the stored thumbnail is the decoded picture, not the embedded one
        bool portraitStored;  // the stored thumbnail's shape
        QColor first, second; // along its longer side
    };
    // The embedded thumbnails are red then blue along their longer side, the pictures green then white.
    const TCase cases[] = {
        {"upright.jpg", 1, wide, wideThumb, false, 0, false, false, Red, Blue},
        {"o6.jpg", 6, wide, wideThumb, false, 1, false, true, Red, Blue},         // clockwise: left goes up
        {"o8.jpg", 8, wide, wideThumb, false, 3, false, true, Blue, Red},         // counter-clockwise: right goes up
        {"o6-norotation.jpg", 6, wide, wideThumb, true, 0, false, false, Red, Blue},
        {"o8-tall.jpg", 8, tall, tallThumb, false, 3, false, false, Red, Blue},   // top goes left
        {"o6-tall-widethumb.jpg", 6, tall, wideThumb, false, 0, true, true, Green, White},
        {"o1-wide-tallthumb.jpg", 1, wide, tallThumb, false, 0, true, false, Green, White},
        {"o6-nothumb.jpg", 6, wide, QSize(), false, 1, true, true, Green, White}, // decoded, then turned
    };
    for (const TCase& c : cases) {
        const QByteArray thumb = c.thumb.isEmpty() ? QByteArray() : HalvesJpeg(c.thumb, Red, Blue);
        Write(QString::fromLatin1(c.name), ExifJpeg(HalvesJpeg(c.picture, Green, White), c.orientation, thumb));
    }
    // The option is a per-pass copy: one pass with it, one without.
    for (bool noRotation : {false, true}) {
        RunPass(TThumbnailOptions{2, noRotation, true});
        for (const TCase& c : cases) {
            if (c.noRotation != noRotation && (c.noRotation || c.code != 0))
                continue; // the case is made for the other setting
            SCOPED_TRACE(c.name);
            const TImageCache& e = Entry(QString::fromLatin1(c.name));
            EXPECT_EQ(e.ThumbDone, 10);
            EXPECT_EQ(e.Kind, fkExifJpeg);
            ASSERT_TRUE(e.Exif);
            EXPECT_EQ(e.Rotation, c.code);
            EXPECT_EQ(QSize(e.Width, e.Height), c.picture);
            QImage stored;
            ASSERT_TRUE(ReadCachedThumbnail(m_stream, e.ThumbOffset, stored));
            EXPECT_EQ(stored.height() > stored.width(), c.portraitStored) << stored.width() << "x" << stored.height();
            if (!c.decoded) {
                EXPECT_EQ(stored.size(), c.portraitStored ? QSize(48, 64) : QSize(64, 48));
            }
            EXPECT_TRUE(Near(AlongLongerSide(stored, 0.25), c.first)) << AlongLongerSide(stored, 0.25).name().toStdString();
            EXPECT_TRUE(Near(AlongLongerSide(stored, 0.75), c.second)) << AlongLongerSide(stored, 0.75).name().toStdString();
        }
    }
}

// What the pass keeps of each kind of file; bad files end up done without a thumbnail and the pass
// goes on to the next.
TEST_F(ThumbnailPassTest, KindsAndBadFiles)
{
    using namespace exif_test;
    const QByteArray exifJpeg = ExifJpeg(HalvesJpeg(QSize(96, 64), Green, White), 1, HalvesJpeg(QSize(64, 48), Red, Blue));
    // A TIFF whose IFD0 lies beyond the end of the file, and one whose IFD0 is cut short.
    TTiff badIfd;
    badIfd.SetIfd0(1000);
    TTiff cutIfd;
    cutIfd.AddIfdCounted({Long(256, {64})}, 400);
    struct TCase {
        const char* name;
        QByteArray bytes;
        int kind;
        bool exif;
        bool thumb; // a thumbnail from the file's own data (the embedded one here)
    };
    const TCase cases[] = {
        {"a-exif.jpg", exifJpeg, fkExifJpeg, true, true},
        {"b-empty.jpg", QByteArray(), fkJpeg, false, false},
        {"c-cut.jpg", exifJpeg.left(60), fkJpeg, false, false}, // the reader fails before it knows the kind
        {"d-junk.jpg", QByteArray(300, 'x'), fkJpeg, true, false},
        {"e-badifd.nef", badIfd.Data, fkTiff, false, false}, // an unreadable IFD: no metadata kept, nothing decoded
        {"f-cutifd.tif", cutIfd.Data, fkTiff, true, false},  // the reader fails: what it read stays, nothing decoded
        {"g-exif.jpg", exifJpeg, fkExifJpeg, true, true},
    };
    for (const TCase& c : cases)
        Write(QString::fromLatin1(c.name), c.bytes);
    RunPass();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TImageCache& e = Entry(QString::fromLatin1(c.name));
        EXPECT_EQ(e.ThumbDone, 10);
        EXPECT_EQ(e.Kind, c.kind);
        EXPECT_EQ(bool(e.Exif), c.exif);
        if (c.thumb) {
            QImage stored;
            EXPECT_TRUE(ReadCachedThumbnail(m_stream, e.ThumbOffset, stored));
        } else if (e.ThumbOffset >= 0) {
            // Only the decoder's fallback may give a thumbnail here; never a turned one.
            EXPECT_EQ(e.Rotation, 0);
        }
    }
    for (const char* undecoded : {"b-empty.jpg", "c-cut.jpg", "e-badifd.nef", "f-cutifd.tif"})
        EXPECT_EQ(Entry(QString::fromLatin1(undecoded)).ThumbOffset, -1) << undecoded;
}

// A stopped pass stores nothing more, and its end never ends the pass that replaced it.
TEST_F(ThumbnailPassTest, StoppedPassesAreDropped)
{
    for (int i = 0; i < 150; ++i)
        Write(QStringLiteral("p%1.jpg").arg(i), HalvesJpeg(QSize(320, 240), Green, White));
    ListFolder(m_list, dir.path(), &m_stream, soName);
    int stored = 0, ended = 0;
    QObject::connect(&m_passes, &TThumbnailPasses::EntryStored, [&] { ++stored; });
    QObject::connect(&m_passes, &TThumbnailPasses::PassEnded, [&] { ++ended; });

    m_passes.Start({});
    m_passes.Stop(); // before any of its results could arrive
    ASSERT_TRUE(SpinUntil([&] { return m_passes.Live() == 0; }));
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(m_list.Items[0]->ThumbDone, 0);

    m_passes.Start({});
    m_passes.Start({}); // the first is stopped at once; only the second reports
    EXPECT_TRUE(m_passes.Running());
    ASSERT_TRUE(SpinUntil([&] { return m_passes.Live() == 0; }));
    EXPECT_FALSE(m_passes.Running());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(stored, 150);
    for (const auto& e : m_list.Items)
        EXPECT_EQ(e->ThumbDone, 10);

    // A pass over entries already done goes through them storing nothing; one over no entries does
    // not even end.
    for (bool empty : {false, true}) {
        if (empty)
            ClearFileList(m_list, &m_stream);
        m_passes.Start({});
        ASSERT_TRUE(SpinUntil([&] { return m_passes.Live() == 0; }));
    }
    EXPECT_EQ(stored, 150);
    EXPECT_EQ(ended, 2); // the pass over done entries still goes through them; the empty one sends no end
}

// Each of the eight Exif orientations gives the entry the turn and flags that show the picture
// upright, and the cached thumbnail shows it upright, whether it is the embedded thumbnail or the
// decoded picture. With setup_NoUseRolate the entry keeps no turn and the thumbnail shows the picture
// as stored.
TEST_F(ThumbnailPassTest, EveryOrientationShowsUpright)
{
    const QImage upright = QuartersPicture(QSize(96, 64), {Red, Green, Blue, QColor(230, 220, 40)});
    const QImage uprightThumb =
        QuartersPicture(QSize(48, 32), {QColor(200, 40, 200), QColor(40, 200, 200), White, QColor(20, 20, 20)});
    const struct {
        int orientation;
        int rotation;
        bool flip, mirror;
    } cases[] = {{1, 0, false, false}, {2, 0, false, true}, {3, 2, false, false}, {4, 0, true, false},
                 {5, 3, false, true},  {6, 1, false, false}, {7, 1, false, true}, {8, 3, false, false}};
    // Each orientation with no thumbnail of its own, with one, and in IFD0 alone (no Exif sub-IFD).
    enum TVariant { vPlain, vEmbedded, vIfd0 };
    auto name = [](int orientation, TVariant v) {
        return QStringLiteral("o%1-%2.jpg").arg(orientation).arg(int(v));
    };
    for (const auto& c : cases)
        for (const TVariant v : {vPlain, vEmbedded, vIfd0})
            Write(name(c.orientation, v),
                  ExifJpeg(JpegOf(StoredAs(upright, c.orientation)), c.orientation,
                           v == vEmbedded ? JpegOf(StoredAs(uprightThumb, c.orientation)) : QByteArray(), v != vIfd0));
    for (bool noRotation : {false, true}) {
        RunPass(TThumbnailOptions{2, noRotation, true});
        for (const auto& c : cases)
            for (const TVariant v : {vPlain, vEmbedded, vIfd0}) {
                SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", variant " << int(v)
                                                << (noRotation ? ", no rotation" : ""));
                const TImageCache& e = Entry(name(c.orientation, v));
                EXPECT_EQ(e.Rotation, noRotation ? 0 : c.rotation);
                EXPECT_EQ(e.Flip, noRotation ? 0 : c.flip);
                EXPECT_EQ(e.Mirror, noRotation ? 0 : c.mirror);
                const QImage& shown = v == vEmbedded ? uprightThumb : upright;
                QImage stored;
                ASSERT_TRUE(ReadCachedThumbnail(m_stream, e.ThumbOffset, stored));
                std::string why;
                EXPECT_TRUE(SameQuarters(stored, noRotation ? StoredAs(shown, c.orientation) : shown, &why)) << why;
            }
    }
}

// Pictures without metadata are decoded by the pass however small: the 8 x 8 palette BMP among the
// camera fixtures (all white) and the 16 x 16 PNG get their picture size and a thumbnail that is
// the picture itself.
TEST_F(ThumbnailPassTest, SmallPicturesWithoutMetadata)
{
    const struct {
        const char* name;
        int kind;
        QSize size;
    } cases[] = {{"BMP.bmp", fkBitmap, {8, 8}}, {"PNG.png", fkPng, {16, 16}}};
    for (const auto& c : cases) {
        QFile fixture(QStringLiteral(ORVI_FIXTURES "/") + QString::fromLatin1(c.name));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << c.name;
        Write(QString::fromLatin1(c.name), fixture.readAll());
    }
    RunPass();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TImageCache& e = Entry(QString::fromLatin1(c.name));
        EXPECT_EQ(e.ThumbDone, 10);
        EXPECT_EQ(e.Kind, c.kind);
        EXPECT_EQ(QSize(e.Width, e.Height), c.size);
        QImage stored;
        ASSERT_TRUE(ReadCachedThumbnail(m_stream, e.ThumbOffset, stored));
        const QImage picture(QStringLiteral(ORVI_FIXTURES "/") + QString::fromLatin1(c.name));
        EXPECT_EQ(stored, picture.convertToFormat(QImage::Format_BGR888));
    }
}

// Names listed as pictures that have become named pipes since (the file was replaced, or the
// link's target swapped): the pass refuses them at once, without waiting for a writer, and ends
// with the other entries made.
TEST_F(ThumbnailPassTest, PipesInPlaceOfListedPicturesAreRefused)
{
    const QByteArray jpeg = HalvesJpeg(QSize(96, 64), Green, White);
    Write(QStringLiteral("a.jpg"), jpeg);
    Write(QStringLiteral("z.jpg"), jpeg);
    const char* swapped[] = {"b.jpg", "c.png", "d.bmp", "e.jp2", "f.tif", "g.crw", "h.avi"};
    for (const char* name : swapped)
        Write(QString::fromLatin1(name), jpeg);
    const QString target = Write(QStringLiteral("target.bin"), jpeg);
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    ListFolder(m_list, dir.path(), &m_stream, soName);
    ASSERT_EQ(m_list.Count(), 10);
    std::vector<QString> pipes {target};
    for (const char* name : swapped)
        pipes.push_back(dir.filePath(QString::fromLatin1(name)));
    for (const QString& pipe : pipes)
        ASSERT_TRUE(hostile::MakeFifo(pipe));

    hostile::TPipeWatch watch(pipes);
    m_passes.Start({});
    EXPECT_TRUE(SpinUntil([&] { return m_passes.Live() == 0; }, 120000));
    EXPECT_FALSE(watch.Stop()) << "a reader waited on a pipe";
    EXPECT_GE(Entry(QStringLiteral("a.jpg")).ThumbOffset, 0);
    EXPECT_GE(Entry(QStringLiteral("z.jpg")).ThumbOffset, 0);
    for (const char* name : {"b.jpg", "c.png", "d.bmp", "e.jp2", "f.tif", "g.crw", "h.avi", "link.jpg"}) {
        EXPECT_EQ(Entry(QString::fromLatin1(name)).ThumbDone, 10) << name;
        EXPECT_EQ(Entry(QString::fromLatin1(name)).ThumbOffset, -1) << name;
    }
}

// A receiver that takes no result holds the pass up once MaxResultsInFlight results are on their
// way, each one taken lets one more through, and a stop ends the pass though its workers wait.
TEST_F(ThumbnailPassTest, ResultsWaitForTheReceiver)
{
    constexpr int most = TThumbnailMaker::MaxResultsInFlight;
    const QByteArray picture = ExifJpeg(HalvesJpeg(QSize(96, 64), Green, White), 1);
    for (int i = 0; i < 4 * most; ++i)
        Write(QStringLiteral("p%1.jpg").arg(i), picture);
    ListFolder(m_list, dir.path(), &m_stream, soName);
    TThumbnailMaker pass(1, m_list.Count(), ThumbnailJobs(m_list), TThumbnailOptions());
    std::atomic<int> sent{0};
    std::atomic<bool> ended{false};
    QObject::connect(&pass, &TThumbnailMaker::EntryDone, [&] { ++sent; }); // on the workers' threads
    QObject::connect(&pass, &TThumbnailMaker::PassEnded, [&] { ended = true; });
    pass.start();
    ASSERT_TRUE(SpinUntil([&] { return sent.load() >= most; }));
    QThread::msleep(200); // time enough for the workers to make every other result
    EXPECT_EQ(sent.load(), most);
    for (int i = 0; i < 5; ++i)
        pass.Taken();
    ASSERT_TRUE(SpinUntil([&] { return sent.load() >= most + 5; }));
    QThread::msleep(100);
    EXPECT_EQ(sent.load(), most + 5);
    pass.RequestStop();
    EXPECT_TRUE(pass.wait(QDeadlineTimer(60000))); // a guard against a hang, not a measure of speed
    EXPECT_FALSE(ended.load());
}
