// The maker notes of the camera fixtures read by the metadata reader, checked against what exiftool found in
// them (tests/data/maker-expectations.json, made by make_maker_expectations.py): the maker kind, the note's
// tags, value texts, embedded previews and lens ranges.
#include "formats/ExifReader.h"
#include "metadata/ExifFile.h"
#include "tests/metadata/FixtureData.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {
// Items of decoders carry keys of their own: 0x900000 and above, or below 65536.
constexpr int FirstDecoderKey = 0x900000;

// The "files" array of the expectations document, one object per fixture.
QJsonArray expectations()
{
    return fixture_data::Expectations("maker-expectations.json").object()[QLatin1String("files")].toArray();
}

// Exif data read from one fixture and whether reading threw.
struct TRead {
    TExifData exif;
    bool raised = false;
};

// Catches std::exception so that a failing fixture only marks raised and the loops go on to the
// other files; the thumbnail and resource block are discarded.
TRead readFixture(const QString& name)
{
    TRead r;
    TResourceBlock block;
    QImage thumb;
    try {
        ReadExifData(QStringLiteral(ORVI_FIXTURES "/") + name, thumb, block, r.exif);
    } catch (const std::exception&) {
        r.raised = true;
    }
    return r;
}

// 37500 is the Exif MakerNote tag; its value holds the label checked below, and the result is
// empty when the Exif IFD lacks it.
QString makerNoteValue(const TExifData& x)
{
    for (const TIFDItem& i : x.ExifIFD.Items)
        if (i.Key == 37500)
            return i.Value;
    return {};
}

// Keys read from the note carry the maker kind above bit 16, so they start at 0x10000; decoder
// items lie outside this range.
bool isNoteKey(int key) { return key >= 0x10000 && key < FirstDecoderKey; }

// At least four hex digits: 1 gives 0x0001.
QString hexTag(int tag) { return QStringLiteral("0x%1").arg(tag, 4, 16, QLatin1Char('0')); }
} // namespace

TEST(MakerFixtures, KindsAndTagsAgreeWithExiftool)
{
    const QJsonArray all = expectations();
    // Guards against an expectations file that lost most of its entries.
    ASSERT_GT(all.size(), 20);
    int tagsMatched = 0;
    for (const QJsonValue& v : all) {
        const QJsonObject e = v.toObject();
        const QString name = e[QLatin1String("file")].toString();
        SCOPED_TRACE(name.toStdString());
        const TRead r = readFixture(name);
        const TExifData& x = r.exif;
        EXPECT_FALSE(r.raised);
        EXPECT_FALSE(x.HasComment && x.Comment == QLatin1String("Makernote Error"));
        // Count must agree with the vector it counts.
        ASSERT_EQ(x.Maker.Count, static_cast<int>(x.Maker.Items.size()));
        EXPECT_LE(x.Maker.Count, MaxItems);

        // The kind shows in the MakerNote item's label and in the upper half of the note's keys.
        const int kind = e[QLatin1String("kind")].toInt();
        const QString label = e[QLatin1String("label")].toString() + QStringLiteral(" Format : ");
        EXPECT_TRUE(makerNoteValue(x).startsWith(label))
            << "MakerNote item " << makerNoteValue(x).toStdString() << ", expected " << label.toStdString();
        // Nikon D100 notes use the Nikon kind in their keys.
        const int keyKind = kind == mkNikonD100 ? mkNikon : kind;
        std::set<int> ours;
        int otherKinds = 0;
        for (const TIFDItem& i : x.Maker.Items)
            if (isNoteKey(i.Key)) {
                // A key such as 0x10200 splits into kind 1 and tag 0x0200.
                otherKinds += (i.Key >> 16) != keyKind;
                ours.insert(i.Key & 0xFFFF);
            }
        EXPECT_EQ(otherKinds, 0) << "items whose key is not of kind " << keyKind;

        const QJsonArray tags = e[QLatin1String("exiftoolTags")].toArray();
        // A fixture with no exiftool tags, or marked noItems, must give no maker items at all.
        if (tags.isEmpty() || e.contains(QLatin1String("noItems"))) {
            EXPECT_EQ(x.Maker.Count, 0);
            continue;
        }
        std::vector<int> theirs;
        for (const QJsonValue& t : tags)
            theirs.push_back(t.toObject()[QLatin1String("tag")].toInt());
        std::set<int> optional;
        for (const QJsonValue& o : e[QLatin1String("optional")].toArray())
            optional.insert(o.toObject()[QLatin1String("tag")].toInt());

        // Each tag decoded from the note must be one that exiftool lists.
        for (int tag : ours)
            EXPECT_TRUE(std::find(theirs.begin(), theirs.end(), tag) != theirs.end())
                << "item for tag " << hexTag(tag).toStdString() << " that exiftool does not list";
        // Past the last tag with an item, a full result may have dropped the rest.
        std::size_t last = 0;
        // last is the index of the final exiftool tag that also has an item, or 0 if none has.
        for (std::size_t i = 0; i < theirs.size(); ++i)
            if (ours.count(theirs[i]))
                last = i;
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            const int tag = theirs[i];
            if (ours.count(tag)) {
                ++tagsMatched;
                continue;
            }
            // Optional tags may be absent, and when the result is at MaxItems the tags after last
            // may have been cut off.
            if (optional.count(tag) || (x.Maker.Count == MaxItems && i > last))
                continue;
            const QJsonObject t = tags[static_cast<qsizetype>(i)].toObject();
            ADD_FAILURE() << "no item for tag " << hexTag(tag).toStdString() << " ("
                          << t[QLatin1String("format")].toString().toStdString() << ")";
        }
    }
    // Printed, not checked, to show coverage.
    std::printf("%d maker-note tags matched\n", tagsMatched);
}

TEST(MakerFixtures, ValueTextsAgreeWithExiftool)
{
    int checked = 0;
    for (const QJsonValue& v : expectations()) {
        const QJsonObject e = v.toObject();
        const QJsonArray values = e[QLatin1String("values")].toArray();
        if (values.isEmpty())
            continue;
        const QString name = e[QLatin1String("file")].toString();
        SCOPED_TRACE(name.toStdString());
        const TRead r = readFixture(name);
        for (const QJsonValue& rv : values) {
            const QJsonObject row = rv.toObject();
            const int key = row[QLatin1String("key")].toInt();
            const QString keyText = row[QLatin1String("keyText")].toString();
            const auto& items = r.exif.Maker.Items;
            // Takes the first item with the key, as the reader may add the same key more than
            // once.
            const auto found =
                std::find_if(items.begin(), items.end(), [&](const TIFDItem& i) { return i.Key == key; });
            ++checked;
            if (found == items.end()) {
                ADD_FAILURE() << "no item " << keyText.toStdString();
                continue;
            }
            EXPECT_EQ(found->Value.toStdString(), row[QLatin1String("expected")].toString().toStdString())
                << keyText.toStdString() << " (exiftool "
                << row[QLatin1String("exiftool")].toObject()[QLatin1String("tag")].toString().toStdString() << ")";
        }
    }
    // More than 100 value rows must be checked, so the test cannot pass on an expectations file
    // without values.
    EXPECT_GT(checked, 100);
}

TEST(MakerFixtures, PreviewsAndLensRanges)
{
    int previews = 0, lenses = 0;
    for (const QJsonValue& v : expectations()) {
        const QJsonObject e = v.toObject();
        const QString name = e[QLatin1String("file")].toString();
        SCOPED_TRACE(name.toStdString());
        const QJsonObject preview = e[QLatin1String("preview")].toObject();
        const QJsonObject focal = e[QLatin1String("focal")].toObject();
        if (preview.isEmpty() && focal.isEmpty())
            continue;
        const TRead r = readFixture(name);
        const TMakerResult& m = r.exif.Maker;
        if (!preview.isEmpty()) {
            ++previews;
            // The note's preview offset counts from the TIFF header.
            ASSERT_EQ(m.PreviewLength, preview[QLatin1String("length")].toInt());
            // base is the fixture's file offset of the TIFF header, so base + PreviewOffset is the
            // preview's position in the file.
            const QByteArray bytes = fixture_data::BytesAt(QStringLiteral(ORVI_FIXTURES "/") + name,
                                                           e[QLatin1String("base")].toInt() + m.PreviewOffset,
                                                           m.PreviewLength);
            EXPECT_EQ(fixture_data::Sha1(bytes), preview[QLatin1String("sha1")].toString());
        }
        if (!focal.isEmpty()) {
            ++lenses;
            EXPECT_DOUBLE_EQ(m.MinFocal, focal[QLatin1String("min")].toDouble());
            EXPECT_DOUBLE_EQ(m.MaxFocal, focal[QLatin1String("max")].toDouble());
        }
    }
    // Exact counts, so fixtures that add or drop preview or focal data require updating these
    // numbers.
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(lenses, 6);
}
