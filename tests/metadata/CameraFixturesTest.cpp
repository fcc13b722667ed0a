// Every camera fixture read by the metadata reader, checked against what the reference readers
// found in it (tests/data/camera-expectations.json, made by make_camera_expectations.py).
#include "formats/ExifReader.h"
#include "metadata/ExifFile.h"
#include "tests/metadata/FixtureData.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
using namespace fixture_data;

// Reads each camera fixture listed in the expectations array with ReadExifData and compares it
// with the recorded values: file kind and size, ICC profile length and hash, thumbnail length and
// hash, and the listed tag items. expectations() loads that array, and groupItems() maps each
// item's group name to the matching item vector of the read TExifData. Entries marked pending are
// checked only for kind and size. The test then records and prints how many items and value texts
// it compared.
QJsonArray expectations() { return Expectations("camera-expectations.json").array(); }

const std::vector<TIFDItem>* groupItems(const TExifData& x, const QString& group)
{
    if (group == QLatin1String("ifd0"))
        return &x.IFD0.Items;
    if (group == QLatin1String("exif"))
        return &x.ExifIFD.Items;
    if (group == QLatin1String("gps"))
        return &x.GPS.Items;
    // Any other group name gives nullptr, which the ASSERT_NE in the test turns into a fatal
    // failure that ends the whole test, not just that fixture.
    return nullptr;
}
} // namespace

TEST(CameraFixtures, RecordsAgreeWithTheReferenceReaders)
{
    const QJsonArray all = expectations();
    // More than 40 entries are required, so an empty or cut-off expectations file fails instead of
    // passing with nothing checked.
    ASSERT_GT(all.size(), 40);
    int itemsChecked = 0, valuesChecked = 0;
    for (const QJsonValue& v : all) {
        const QJsonObject e = v.toObject();
        const QString name = e[QLatin1String("file")].toString();
        const QString path = QStringLiteral(ORVI_FIXTURES "/") + name;
        SCOPED_TRACE(name.toStdString());
        TExifData x;
        TResourceBlock block;
        QImage thumb;
        try {
            ReadExifData(path, thumb, block, x);
        } catch (const std::exception& ex) {
            // A read that throws counts as one failure for this fixture, and continue moves on so
            // the remaining fixtures are still checked.
            ADD_FAILURE() << "read raised: " << ex.what();
            continue;
        }
        EXPECT_EQ(x.FileKind, e[QLatin1String("kind")].toInt());
        EXPECT_EQ(x.Width, e[QLatin1String("width")].toInt());
        EXPECT_EQ(x.Height, e[QLatin1String("height")].toInt());
        if (e.contains(QLatin1String("pending")))
            continue;

        const QJsonObject icc = e[QLatin1String("icc")].toObject();
        const QByteArray profile = ReadIccProfile(path, x);
        // The length is compared even when the entry has no icc object: the missing length reads
        // as 0, so such a fixture must give an empty profile.
        EXPECT_EQ(profile.size(), icc[QLatin1String("length")].toInt());
        if (!icc.isEmpty()) {
            EXPECT_EQ(Sha1(profile), icc[QLatin1String("sha1")].toString());
        }

        const QJsonObject th = e[QLatin1String("thumb")].toObject();
        if (th.isEmpty()) {
            // A stripped preview that does not decode still leaves its place in ThumbOffset and ThumbLength.
            EXPECT_FALSE(x.HasThumbnail);
        } else {
            EXPECT_TRUE(x.HasThumbnail);
            // ASSERT, so a wrong length stops before bytes of the wrong extent are hashed; it ends
            // the whole test, not only this fixture.
            ASSERT_EQ(x.ThumbLength, th[QLatin1String("length")].toInt());
            EXPECT_EQ(Sha1(BytesAt(path, x.ThumbOffset, x.ThumbLength)), th[QLatin1String("sha1")].toString());
        }

        for (const QJsonValue& iv : e[QLatin1String("items")].toArray()) {
            const QJsonObject item = iv.toObject();
            const QString group = item[QLatin1String("group")].toString();
            const int key = item[QLatin1String("key")].toInt();
            const std::vector<TIFDItem>* items = groupItems(x, group);
            ASSERT_NE(items, nullptr);
            // Only the first item with the key is compared, and an expected item without a value
            // is checked for presence only.
            const auto found = std::find_if(items->begin(), items->end(), [&](const TIFDItem& i) { return i.Key == key; });
            ++itemsChecked;
            if (found == items->end()) {
                ADD_FAILURE() << group.toStdString() << " item " << key << " missing";
                continue;
            }
            if (item.contains(QLatin1String("value"))) {
                ++valuesChecked;
                EXPECT_EQ(found->Value.toStdString(), item[QLatin1String("value")].toString().toStdString())
                    << group.toStdString() << " item " << key;
            }
        }
    }
    RecordProperty("items", itemsChecked);
    RecordProperty("values", valuesChecked);
    std::printf("checked %d items, %d value texts\n", itemsChecked, valuesChecked);
}
