/*
 * Checks the image-information CSV at three levels: single rows from CsvLine, ImageInfoCsvHeader
 * in each mode, and whole ImageInfoCsv output from a TFileList that the fixture builds. The
 * fixture adds four entries in a fixed order, and only those at indexes 0, 2 and 3 are marked. The
 * expected rows are the header followed by the ColumnTexts of those three entries and the fields
 * each mode adds. The bytes must begin with a UTF-8 byte order mark, end in CRLF and parse back to
 * those exact rows with both readers.
 */
#include "viewer/core/ImageInfoCsv.h"

#include "formats/ExifReader.h"
#include "tests/TestFile.h"
#include "tests/viewer/CsvReading.h"

#include <gtest/gtest.h>

// The image-information CSV: quoting, the header of each mode, and whole files of awkward entries
// read back by a strict RFC 4180 reader and by Python's csv module.

namespace {

using csv_test::TRows;

// A field is quoted only when it holds a comma, a double quote, CR or LF; spaces, apostrophes,
// semicolons and non-ASCII text stay bare. Inside quotes each quote is doubled, so the two-quote
// field becomes four quotes and the enclosing pair brings it to six. An empty list and a list of
// one empty field both give an empty line.
TEST(ImageInfoCsv, LineQuotesOnlyFieldsThatHoldSeparatorsQuotesOrLineBreaks)
{
    const struct {
        QStringList Fields;
        QString Line;
    } cases[] = {
        {{}, QString()},
        {{QString()}, QString()},
        {{QStringLiteral("IMG_0001.JPG"), QStringLiteral("写真 1.jpg"), QString()},
         QStringLiteral("IMG_0001.JPG,写真 1.jpg,")},
        {{QStringLiteral("a,b"), QStringLiteral("22.80\" [DMS]")}, QStringLiteral("\"a,b\",\"22.80\"\" [DMS]\"")},
        {{QStringLiteral("\"\""), QStringLiteral("it's; fine")}, QStringLiteral("\"\"\"\"\"\",it's; fine")},
        {{QStringLiteral("a\nb"), QStringLiteral("a\rb")}, QStringLiteral("\"a\nb\",\"a\rb\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvLine(c.Fields), c.Line) << c.Line.toStdString();
}

TEST(ImageInfoCsv, HeaderHasTheColumnsWithoutTheLastRowThenTheModesFields)
{
    TListConfigs columns;
    DefaultColumns(columns);
    const QStringList titles{"ファイル名", "種類", "シャッタースピード", "絞り", "露出補正", "W/B",
                             "フラッシュ", "AE", "ズーム", "撮影日時", "サイズ", "更新日時"};
    // DefaultColumns gives the twelve titles; cmModel adds one title and cmGps adds three, the
    // last of them empty.
    EXPECT_EQ(ImageInfoCsvHeader(columns, cmColumns), titles);
    EXPECT_EQ(ImageInfoCsvHeader(columns, cmModel), titles + QStringList{"機種名"});
    EXPECT_EQ(ImageInfoCsvHeader(columns, cmGps), titles + QStringList({"緯度", "経度", ""})); // ends in a comma
}

class ImageInfoCsvFile : public TTempFolderTest {
protected:
    void SetUp() override
    {
        DefaultColumns(columns);
        // Metadata with GPS data (its latitude text holds a double quote), metadata without, none.
        auto gps = std::make_shared<TExifData>();
        QImage thumb;
        TResourceBlock block;
        ReadExifData(QStringLiteral(ORVI_FIXTURES "/GPS.jpg"), thumb, block, *gps);
        auto model = std::make_shared<TExifData>();
        // A single IFD0 item, tag 272, whose value holds both a quote and a comma; Count is kept
        // in step with Items.
        model->IFD0.Items = {TIFDItem{272, QStringLiteral("Model"), QStringLiteral("Model \"X\", 2")}};
        model->IFD0.Count = 1;
        // The order of these calls fixes the indexes used by columnsOf and the test; the unmarked
        // entry at index 1 must never reach the output.
        add(QStringLiteral("写真,\"一\".jpg"), true, gps);
        add(QStringLiteral("unmarked.jpg"), false, model);
        add(QStringLiteral("plain.jpg"), true, model);
        add(QStringLiteral("line\r\nbreak.jpg"), true, nullptr);
    }
    void add(const QString& name, bool marked, std::shared_ptr<const TExifData> exif)
    {
        auto e = std::make_unique<TImageCache>();
        e->Path = QStringLiteral("/pictures/") + name;
        e->Kind = 3;
        e->SizeText = QStringLiteral("1,024 KB"); // a comma in a column text too
        e->DateText = QStringLiteral("2024/01/02 3:04:05");
        e->Marked = marked ? 1 : 0;
        e->Exif = std::move(exif);
        list.Items.push_back(std::move(e));
    }
    QStringList columnsOf(int index)
    {
        const auto& texts = ColumnTexts(*list.Items[static_cast<size_t>(index)], columns);
        // Only the first twelve texts are kept, one for each column title of the header.
        return QStringList(texts.begin(), texts.begin() + 12);
    }

    TFileList list;
    TListConfigs columns;
};

TEST_F(ImageInfoCsvFile, ReadsBackAsTheColumnsAndTheModesFieldsInEveryMode)
{
    const QString latitude = QStringLiteral("N54ﾟ 59.38 [DM]   54ﾟ 59' 22.80\" [DMS]");
    const QString longitude = QStringLiteral("W1ﾟ 54.85 [DM]   1ﾟ 54' 51.00\" [DMS]");
    // The extra fields of the GPS picture, of the one without GPS (two empty fields: the line ends
    // in two commas), and of the one without metadata (none).
    const struct {
        int Mode;
        QStringList First, Plain, None;
    } cases[] = {
        {cmColumns, {}, {}, {}},
        {cmModel, {QStringLiteral("FinePixS1Pro")}, {QStringLiteral("Model \"X\", 2")}, {}},
        {cmGps, {latitude, longitude}, {QString(), QString()}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        // Row 0 is the header, then entries 0, 2 and 3 in list order; the unmarked entry 1 is left
        // out.
        const TRows expected{ImageInfoCsvHeader(columns, c.Mode), columnsOf(0) + c.First, columnsOf(2) + c.Plain,
                             columnsOf(3) + c.None};
        // These checks make sure the names holding a comma, quotes and a CR LF pair really are in
        // the expected rows, so the comparison exercises quoting.
        EXPECT_EQ(expected[1][0], QStringLiteral("写真,\"一\".jpg"));
        EXPECT_EQ(expected[3][0], QStringLiteral("line\r\nbreak.jpg"));
        const QByteArray bytes = ImageInfoCsv(list, columns, c.Mode);
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" "ファイル名,"));
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // The strict reader yields no value for bytes it cannot parse, so a quoting fault stops
        // the test here before any rows are compared.
        const std::optional<TRows> strict = csv_test::ReadStrictCsv(bytes);
        ASSERT_TRUE(strict.has_value());
        EXPECT_EQ(*strict, expected);

        const QString path = Write(QStringLiteral("info.csv"), bytes);
        const std::optional<TRows> python = csv_test::ReadPythonCsv(path);
        ASSERT_TRUE(python.has_value()) << "python3 is not installed";
        EXPECT_EQ(*python, expected);
    }
}

TEST_F(ImageInfoCsvFile, WithNoMarkedEntryHoldsTheHeaderAlone)
{
    for (auto& e : list.Items)
        e->Marked = 0;
    // With nothing marked only the header line remains; the empty last GPS title leaves a comma
    // just before CRLF.
    EXPECT_EQ(ImageInfoCsv(list, columns, cmGps),
              QByteArray("\xEF\xBB\xBF") + QStringLiteral("ファイル名,種類,シャッタースピード,絞り,露出補正,W/B,フラッシュ,"
                                                            "AE,ズーム,撮影日時,サイズ,更新日時,緯度,経度,\r\n")
                                                 .toUtf8());
}

} // namespace
