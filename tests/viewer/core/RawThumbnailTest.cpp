// RAW files in the thumbnail pass: each RAW extension the file list knows gets its thumbnail through
// MakeEntryThumbnail, from files whose preview is a real JPEG (the camera fixtures hold placeholder
// texts where their previews should be, so two of them are given a real one, and the other formats
// are built).
#include "viewer/core/ThumbnailMaker.h"

#include "tests/TestFile.h"
#include "tests/formats/RawFiles.h"

#include <QFile>
#include <vector>
#include <gtest/gtest.h>

namespace {

using namespace exif_test;

const QString kFixtures = QStringLiteral(ORVI_FIXTURES);

QByteArray Fixture(const char* name) { return ReadTestFile(kFixtures + QLatin1Char('/') + QLatin1String(name)); }

TThumbnailResult ThumbnailOf(const QString& path)
{
    const std::atomic<bool> stop{false};
    return MakeEntryThumbnail(TThumbnailJob{0, path, KindByExtension(path), false}, false, stop);
}

struct TRawCase {
    const char* name;
    QByteArray data;
};

// Each file's thumbnail is its 640 x 424 preview fitted into 160 x 120.
void ExpectPreviewThumbnails(const std::vector<TRawCase>& cases)
{
    TFiles files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.isEmpty());
        const TThumbnailResult r = ThumbnailOf(files.Write(QLatin1String(c.name), c.data));
        ASSERT_FALSE(r.Thumb.isNull());
        EXPECT_EQ(r.Thumb.size(), QSize(160, 106));
        EXPECT_EQ(r.Thumb.format(), QImage::Format_BGR888);
    }
}

TEST(RawThumbnail, TiffStructuredRawFilesGetTheirPreview)
{
    const QByteArray preview = EncodeJpeg(640, 424);
    ExpectPreviewThumbnails({
        {"fixture.mrw", MrwFixtureWithPreview(Fixture("Minolta.mrw"), preview)},
        {"built.nef", Nef(true, 3, preview)},
        {"built.pef", LinkedIfds(true, 2, preview)},
        {"built.srf", LinkedIfds(false, 1, preview)},
        {"built.erf", Erf(true, preview)},
        {"built.mrw", Mrw(preview, 3264, 2448)},
        {"built.raf", Raf("FinePix S5Pro", true, preview)},
    });
}

// CRW and X3F previews are found by the container readers.
TEST(RawThumbnail, ContainerRawFilesGetTheirPreview)
{
    const QByteArray preview = EncodeJpeg(640, 424);
    ExpectPreviewThumbnails({
        {"fixture.crw", CrwFixtureWithPreview(Fixture("CanonRaw.crw"), preview)},
        {"built.crw", Crw({0x2008, 0x2007}, {preview, preview})},
        {"built.x3f", X3f(640, 424)},
    });
}

// The fixtures as they are: only FujiFilm.raf carries real pictures (an 8 x 8 preview and its Exif
// thumbnail); the others' previews are placeholder texts, which give no thumbnail and no fault.
TEST(RawThumbnail, RawFixturesAsTheyAre)
{
    const QString raf = kFixtures + QStringLiteral("/FujiFilm.raf");
    const TThumbnailResult r = ThumbnailOf(raf);
    EXPECT_FALSE(r.Thumb.isNull());
    EXPECT_LE(r.Thumb.width(), 160);
    EXPECT_LE(r.Thumb.height(), 120);
    for (const char* name : {"CanonRaw.crw", "CanonRaw.cr2", "Nikon.nef", "Minolta.mrw", "Sigma.x3f", "SigmaDP2.x3f",
                             "DNG.dng"}) {
        const TThumbnailResult t = ThumbnailOf(kFixtures + QLatin1Char('/') + QLatin1String(name));
        if (!t.Thumb.isNull()) {
            EXPECT_LE(t.Thumb.width(), 160) << name;
            EXPECT_LE(t.Thumb.height(), 120) << name;
        }
    }
}

} // namespace
