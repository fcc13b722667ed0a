// The Photoshop-resource and IPTC readers over the camera fixtures, read the way the information
// panel reads them, checked against the reference readers (tests/data/iptc-expectations.json, made
// by make_iptc_expectations.py from exiv2 and exiftool).
#include "formats/ExifReader.h"
#include "formats/PhotoshopThumbnail.h"
#include "metadata/PhotoshopResources.h"
#include "tests/metadata/FixtureData.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace {
using namespace fixture_data;

// Parses the expectations file through fixture_data's Expectations; its "iptc" array drives the
// first test and its "resources" array the second.
QJsonObject expectations() { return Expectations("iptc-expectations.json").object(); }

// ORVI_FIXTURES is a string literal, so the prefix joins it at compile time; names from the JSON
// are taken relative to that directory.
QString fixture(const QString& name) { return QStringLiteral(ORVI_FIXTURES "/") + name; }

// What the information panel shows of a file: the resources of its Photoshop block and the IPTC
// records, found where the metadata reader says the block lies.
struct TPanel {
    // Filled by ReadExifData; the PSD checks read the ICC and thumbnail offsets from here.
    TExifData exif;
    // Where the metadata reader found the Photoshop or IPTC block; Offset 0 means none was found.
    TResourceBlock block;
    TMakerResult resources;
    // IPTC items, read either from the resources' IPTC sub-block or straight from a bare IPTC
    // block.
    TMakerResult iptc;
};

// Photoshop blocks are read in two steps: the resources come first, and the resource reader
// reports where its IPTC sub-block lies (IptcOffset, IptcLength), which is then read as records.
// Any other kind is read directly as IPTC records over the whole block.
void readBlock(TExifFile& f, const TResourceBlock& block, TPanel& p)
{
    if (block.Offset == 0)
        return;
    switch (block.Kind) {
    case rbPhotoshopJpeg:
    case rbPhotoshopTiff:
    case rbPhotoshopPsd:
        ReadPhotoshopResources(f, false, block.Offset, p.resources, block.Kind == rbPhotoshopPsd ? 0 : -1,
                               block.Length);
        if (p.resources.IptcOffset != 0)
            ReadIptcRecords(f, false, p.resources.IptcOffset, p.iptc, p.resources.IptcLength);
        break;
    default:
        ReadIptcRecords(f, false, block.Offset, p.iptc, block.Length);
    }
}

// The thumbnail image is read and dropped. If the file cannot be opened, the panel keeps its exif
// data but has empty resource and IPTC results.
TPanel readPanel(const QString& path)
{
    TPanel p;
    QImage thumb;
    ReadExifData(path, thumb, p.block, p.exif);
    TExifFile f;
    if (f.Open(path))
        readBlock(f, p.block, p);
    return p;
}

} // namespace

// Every dataset exiv2 lists is among our items in the same order, with the same text where exiv2's
// text can be compared; exiv2 leaves out datasets it does not know, we list them too.
TEST(IptcFixtures, DatasetsAgreeWithExiv2)
{
    // Guards against a truncated or wrong expectations file before the per-file checks run.
    const QJsonArray all = expectations()[QLatin1String("iptc")].toArray();
    ASSERT_GT(all.size(), 40);
    int files = 0, datasets = 0, texts = 0;
    for (const QJsonValue& v : all) {
        const QJsonObject e = v.toObject();
        const QString name = e[QLatin1String("file")].toString();
        SCOPED_TRACE(name.toStdString());
        const QJsonArray expected = e[QLatin1String("datasets")].toArray();
        const TPanel p = readPanel(fixture(name));
        // Files where exiv2 found no datasets must give no IPTC items at all.
        if (expected.isEmpty()) {
            EXPECT_EQ(p.iptc.Count, 0);
            continue;
        }
        ++files;
        // The count may be higher because datasets exiv2 does not know are listed here as well.
        EXPECT_GE(p.iptc.Count, expected.size());
        // Matches the expected list as an ordered subsequence, and the scan only moves forward.
        // For example, items 2:5, 2:200, 2:25 against expected 2:5, 2:25 match at 0 and 2, and
        // 2:200 is passed over.
        size_t next = 0;
        for (const QJsonValue& dv : expected) {
            const QJsonObject d = dv.toObject();
            const int key = d[QLatin1String("key")].toInt();
            while (next < p.iptc.Items.size() && p.iptc.Items[next].Key != key)
                ++next;
            if (next == p.iptc.Items.size()) {
                // Keys pack record*256+dataset, so key 592 prints as "2:80".
                ADD_FAILURE() << "dataset " << key / 256 << ":" << key % 256 << " ("
                              << d[QLatin1String("name")].toString().toStdString() << ") missing or out of order";
                // Once one dataset is missed, later ones cannot be matched in order, so the file
                // stops here.
                break;
            }
            ++datasets;
            if (d.contains(QLatin1String("text"))) {
                ++texts;
                EXPECT_EQ(p.iptc.Items[next].Value.toStdString(), d[QLatin1String("text")].toString().toStdString())
                    << "dataset " << key / 256 << ":" << key % 256;
            }
            ++next;
        }
    }
    // Exactly seven fixtures carry IPTC datasets.
    EXPECT_EQ(files, 7);
    std::printf("IPTC: %d files, %d datasets, %d texts compared\n", files, datasets, texts);
}

// The resources of every Photoshop block: ids and sizes as exiftool lists them, the JPEG quality,
// the thumbnails, and for the PSD file the ICC profile.
TEST(IptcFixtures, ResourcesAgreeWithExiftool)
{
    const QJsonArray all = expectations()[QLatin1String("resources")].toArray();
    ASSERT_EQ(all.size(), 5);
    int resources = 0;
    for (const QJsonValue& v : all) {
        const QJsonObject e = v.toObject();
        const QString name = e[QLatin1String("file")].toString();
        const QString path = fixture(name);
        SCOPED_TRACE(name.toStdString());
        const TPanel p = readPanel(path);
        const QJsonArray expected = e[QLatin1String("resources")].toArray();
        // Items keyed -1 are dropped, so only entries with a resource id are paired with
        // exiftool's list by position.
        std::vector<TIFDItem> items;
        for (const TIFDItem& i : p.resources.Items)
            if (i.Key != -1)
                items.push_back(i);
        ASSERT_EQ(items.size(), static_cast<size_t>(expected.size()));
        for (qsizetype k = 0; k < expected.size(); ++k) {
            const QJsonObject r = expected[k].toObject();
            const int id = r[QLatin1String("id")].toInt();
            const int size = r[QLatin1String("size")].toInt();
            EXPECT_EQ(items[k].Key, id);
            EXPECT_FALSE(items[k].Name.isEmpty());
            // Only id 1030 has its text compared. Ids 1033 and 1036 get no value check. Every
            // other resource shows its size rounded up to even, so 13 gives "14Byte" and 14 also
            // gives "14Byte".
            if (id == 1030) {
                EXPECT_EQ(items[k].Value.toStdString(), r[QLatin1String("value")].toString().toStdString());
            } else if (id != 1033 && id != 1036) {
                EXPECT_EQ(items[k].Value, QString::number(size + size % 2) + QLatin1String("Byte")) << id;
            }
            ++resources;
        }

        // The Photoshop thumbnail, found the way the metadata reader looks for it.
        const QJsonObject thumb = e[QLatin1String("photoshopThumbnail")].toObject();
        std::int64_t thumbLength = 0, thumbOffset = 0, iccLength = 0, iccOffset = 0, exifPos = 0;
        QImage picture;
        TExifFile f;
        ASSERT_TRUE(f.Open(path));
        const bool psd = p.block.Kind == rbPhotoshopPsd;
        // The same block is scanned again with the per-kind arguments of the thumbnail search; the
        // PSD passes -1 and Pascal names where the other kinds pass 0 and names chosen by first
        // byte.
        const bool found = ScanPhotoshopResources(f, false, p.block.Offset, thumbLength, thumbOffset, psd ? -1 : 0,
                                                  iccLength, iccOffset, exifPos, picture, p.block.Length,
                                                  psd ? TResourceNames::Pascal : TResourceNames::ByFirstByte);
        EXPECT_EQ(found, !thumb.isEmpty());
        if (found) {
            // Hashes the raw bytes at the offset found and compares them with exiftool's SHA-1.
            EXPECT_EQ(Sha1(BytesAt(path, thumbOffset, thumbLength)), thumb[QLatin1String("sha1")].toString());
        }

        // Only the PSD fixture has ICC and embedded-thumbnail expectations.
        if (!psd)
            continue;
        const QJsonObject icc = e[QLatin1String("icc")].toObject();
        ASSERT_FALSE(icc.isEmpty());
        EXPECT_EQ(p.exif.IccLength, icc[QLatin1String("length")].toInt());
        EXPECT_EQ(Sha1(ReadIccProfile(path, p.exif)), icc[QLatin1String("sha1")].toString());
        const QJsonObject image = e[QLatin1String("thumbnail")].toObject();
        EXPECT_EQ(p.exif.HasThumbnail, !image.isEmpty());
        if (image.isEmpty()) {
            EXPECT_EQ(p.exif.ThumbLength, 0);
        } else {
            EXPECT_EQ(Sha1(BytesAt(path, p.exif.ThumbOffset, p.exif.ThumbLength)),
                      image[QLatin1String("sha1")].toString());
        }
    }
    std::printf("Photoshop resources: %d compared\n", resources);
}

// The fixtures' blocks cut short and with seeded byte changes: the readers stay inside the file,
// keep to 101 items and never raise.
TEST(IptcFixtures, DamagedBlocks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int reads = 0;
    for (const char* name : {"ExifTool.jpg", "IPTC.jpg", "PhotoMechanic.jpg", "Photoshop.psd", "ExifTool.tif"}) {
        SCOPED_TRACE(name);
        const QString source = fixture(QString::fromLatin1(name));
        const TPanel original = readPanel(source);
        // Each file must have a block, so that cuts and byte changes land inside it.
        ASSERT_NE(original.block.Offset, 0);
        QFile in(source);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const qsizetype from = original.block.Offset;
        // Clipped to the file's end in case the recorded Length runs past it.
        const qsizetype span = std::min<qsizetype>(original.block.Length, bytes.size() - from);
        // A fixed seed makes every damaged variant repeat from run to run.
        std::mt19937 random(2024);
        const QString path = dir.filePath(QStringLiteral("damaged.bin"));
        for (int k = 0; k < 120; ++k) {
            QByteArray damaged = bytes;
            // Runs 0 to 19 cut the file inside the block: k=0 cuts at the block's start and k=10
            // halfway through it. Runs 20 to 119 each overwrite 1 to 6 random bytes within the
            // block.
            if (k < 20)
                damaged.truncate(from + span * k / 20);
            else
                for (int c = 1 + static_cast<int>(random() % 6); c > 0; --c)
                    damaged[from + static_cast<qsizetype>(random() % span)] = static_cast<char>(random());
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(damaged);
            out.close();
            TExifFile f;
            ASSERT_TRUE(f.Open(path));
            TPanel p;
            // Reads at the undamaged block's offset and length, so the readers must bound
            // themselves by the real, possibly shorter, file.
            EXPECT_NO_THROW(readBlock(f, original.block, p));
            EXPECT_LE(p.resources.Count, MaxItems);
            EXPECT_LE(p.iptc.Count, MaxItems);
            // Count must stay equal to the number of items actually kept.
            EXPECT_EQ(p.resources.Items.size(), static_cast<size_t>(p.resources.Count));
            EXPECT_EQ(p.iptc.Items.size(), static_cast<size_t>(p.iptc.Count));
            // A reported IPTC sub-block must lie wholly inside the original Photoshop block.
            if (p.resources.IptcOffset != 0) {
                EXPECT_GE(p.resources.IptcOffset, from);
                EXPECT_LE(p.resources.IptcOffset + p.resources.IptcLength, from + original.block.Length);
            }
            ++reads;
        }
    }
    std::printf("damaged blocks: %d reads\n", reads);
}
