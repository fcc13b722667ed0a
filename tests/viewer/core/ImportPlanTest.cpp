// The plan of a camera-media import on a card made in a temporary folder: which files it takes, the
// sub-folders and names they get, the running number, the limits, and targets that never leave the
// destination however the metadata names things, with taken targets marked.
#include "viewer/core/ImportPlan.h"
#include "tests/TestFile.h"
#include "tests/metadata/ExifBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

// A small JPEG with an Exif segment: IFD0 with Make and Model (when given) and an Exif IFD with
// DateTimeOriginal (when given).
QByteArray exifJpeg(std::string_view make, std::string_view model, std::string_view shot)
{
    using namespace exif_test;
    // IFD0 gets an entry for the maker and one for the model only when they are non-empty, then a
    // pointer to the Exif IFD whose value is filled in once that IFD has been added.
    TTiff tiff;
    std::vector<TEntry> ifd0;
    if (!make.empty())
        ifd0.push_back(Ascii(271, make));
    if (!model.empty())
        ifd0.push_back(Ascii(272, model));
    // The Exif IFD's offset is not known yet, so this entry starts at 0; SetField below patches it
    // at index size() - 1, which is why it must be pushed last.
    ifd0.push_back(Long(34665, {0}));
    const std::uint32_t at = tiff.AddIfd(ifd0);
    std::vector<TEntry> exif{Undefined(36864, "0220")};
    if (!shot.empty())
        exif.push_back(Ascii(36867, shot));
    tiff.SetField(at, static_cast<int>(ifd0.size()) - 1, tiff.AddIfd(exif));
    const QByteArray picture = EncodeJpeg(16, 8);
    // The Exif segment is spliced in after the first two bytes of the encoded JPEG, ahead of
    // everything else in it.
    return picture.left(2) + ExifSegment(tiff.Data) + picture.mid(2);
}

// Both exceed the 255-byte limit of a path component; the model also starts with a slash, which
// cleaning must drop.
const std::string kLongMaker(300, 'M');
const std::string kLongModel = "/" + std::string(300, 'm');

// The card: two DCIM folders with a name in both, a file without Exif, a movie, a RAW file with its
// THM, and makers and models that try to leave the destination. Files without a shooting date were
// last written on 2003-05-04 12:00 local time.
class ImportPlanTest : public ::testing::Test {
protected:
    // Nine files in all, which is what FilesSeen must report; IMG_0001.JPG exists in both DCIM
    // folders, so a flat layout gives two rows the same target.
    void SetUp() override
    {
        ASSERT_TRUE(m_card.isValid() && m_dest.isValid());
        Put("DCIM/100ABCDE/IMG_0001.JPG", exifJpeg("Maker", "CAM 1.5", "2003:05:03 10:20:00"));
        Put("DCIM/100ABCDE/IMG_0002.JPG", exif_test::EncodeJpeg(16, 8));
        Put("DCIM/100ABCDE/MVI_0003.MOV", fixture("QuickTime.mov"));
        Put("DCIM/100ABCDE/CRW_0004.CRW", fixture("CanonRaw.crw"));
        Put("DCIM/100ABCDE/CRW_0004.THM", exifJpeg("Canon", "Canon EOS", "2003:05:04 08:00:00"));
        Put("DCIM/101ABCDE/IMG_0001.JPG", exifJpeg("Maker", "CAM 1.5", "2003:05:05 18:30:00"));
        // Makers and models that climb out of the destination, hide a folder or put a slash in a
        // folder name, checked in HostileMetadataStaysInTheDestination.
        Put("DCIM/101ABCDE/IMG_0005.JPG", exifJpeg("../../x", "a/b", "2003:05:04 09:00:00"));
        Put("DCIM/101ABCDE/IMG_0006.JPG", exifJpeg("..", ".hidden", "2003:05:04 09:10:00"));
        Put("DCIM/101ABCDE/IMG_0007.JPG", exifJpeg(kLongMaker, kLongModel, "2003:05:04 09:20:00"));
    }

    void Put(const QString& relative, const QByteArray& bytes)
    {
        const QString path = m_card.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(WriteTestFile(path, bytes)) << path.toStdString();
        // The file is reopened after writing so its modification time can be set; this local time
        // is what dates the files that carry no shooting date.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2003, 5, 4), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    static QByteArray fixture(const char* name)
    {
        return ReadTestFile(QStringLiteral(ORVI_FIXTURES "/") + QLatin1String(name));
    }

    TImportPlan Plan(const TCopySettings& s, const TImportLimits& limits = {})
    {
        // The job time is fixed in UTC, so the levels that name the time of the import give the
        // same folder on every run.
        return PlanImport(s, m_card.path(), m_dest.path(), limits, QDateTime(QDate(2024, 1, 2), QTime(17, 15), Qt::UTC));
    }
    // The row of a source file given relative to the card.
    static const TImportRow* Row(const TImportPlan& plan, const QString& relative)
    {
        // The slash before Relative keeps a name from matching the tail of a longer one, such as
        // ._IMG_0001.JPG for IMG_0001.JPG; when two rows match, the first in plan order is
        // returned.
        for (const TImportRow& r : plan.Rows)
            if (r.SourcePath.endsWith(QLatin1Char('/') + relative))
                return &r;
        return nullptr;
    }
    static std::map<QString, QString> SubFolders(const TImportPlan& plan)
    {
        std::map<QString, QString> m;
        for (const TImportRow& r : plan.Rows)
            m[r.SourcePath.section(QLatin1Char('/'), -3)] = r.SubFolder;
        return m;
    }
    QString Dest() const { return m_dest.path() + QLatin1Char('/'); }

    QTemporaryDir m_card, m_dest;
};

} // namespace

// file_numtype 0 puts the running number first and 1 puts it last, and file_start is the least
// digit count. The date drops its seconds, so 10:20:59 gives 1020, and a number longer than its
// digits, such as 12345 with 3, is written whole.
TEST(ImportNames, RunningNumberNamesFromTheSettings)
{
    struct Case {
        bool first, date, model;
        int digits;
        std::int64_t number;
        const char* want;
    };
    const Case cases[] = {
        {true, true, true, 4, 1, "0001_20030504_1020_CAM1.jpg"},
        {false, true, true, 4, 1, "20030504_1020_CAM1_0001.jpg"},
        {true, false, false, 4, 1, "0001.jpg"},
        {false, false, false, 4, 1, "0001.jpg"},
        {true, false, true, 3, 12345, "12345_CAM1.jpg"},
        {false, true, false, 8, 7, "20030504_1020_00000007.jpg"},
    };
    const QDateTime shot(QDate(2003, 5, 4), QTime(10, 20, 59), Qt::UTC);
    for (const Case& c : cases) {
        TCopySettings s;
        s.file_numtype = c.first ? 0 : 1;
        s.file_datetime = c.date;
        s.file_model = c.model;
        s.file_start = c.digits;
        EXPECT_EQ(MakeNewFileName(s, shot, QStringLiteral("CAM1"), c.number, QStringLiteral(".jpg")), QLatin1String(c.want));
    }
    // A model that is empty leaves the date alone; a broken digit count cannot make a huge name.
    TCopySettings s;
    s.file_model = true;
    EXPECT_EQ(MakeNewFileName(s, shot, QString(), 1, QStringLiteral(".JPG")), QLatin1String("0001_20030504_1020_.JPG"));
    // A digit count of two billion is capped, so the number comes out at 255 characters.
    EXPECT_EQ(FormatRunningNumber(5, 2'000'000'000).size(), 255);
}

TEST(ImportNames, CleanedOneComponentAtATime)
{
    const QString jp = QStringLiteral("写"); // 3 bytes in UTF-8
    struct Case {
        QString text;
        bool fileName;
        QString want;
    };
    // Separators and control characters are dropped and leading dots stripped, and a name left
    // empty or made only of dots becomes Others. Length is cut to 255 UTF-8 bytes; for a file name
    // the cut falls before the extension, so 300 x plus .JPG keeps 251 x.
    const Case cases[] = {
        {QStringLiteral("../../x"), false, QStringLiteral("x")},
        {QStringLiteral("a/b"), false, QStringLiteral("ab")},
        {QStringLiteral("a\\b"), false, QStringLiteral("ab")},
        {QStringLiteral(".."), false, QStringLiteral("Others")},
        {QStringLiteral("."), true, QStringLiteral("Others")},
        {QStringLiteral(".hidden"), false, QStringLiteral("hidden")},
        {QStringLiteral("a\tb\nc\x7f"), false, QStringLiteral("abc")},
        {QString(), false, QStringLiteral("Others")},
        {QString(300, QLatin1Char('x')), false, QString(255, QLatin1Char('x'))},
        {QString(300, QLatin1Char('x')) + QStringLiteral(".JPG"), true, QString(251, QLatin1Char('x')) + QStringLiteral(".JPG")},
        {jp.repeated(100), false, jp.repeated(85)}, // 255 bytes, not 256: no character is cut in half
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanPathComponent(c.text, c.fileName), c.want) << c.text.toStdString();
    // The removals of the two kinds of names.
    EXPECT_EQ(SanitizeFolderPath(QStringLiteral("CAM 1.5 \"a*b,c:d;e<f>g?h|i/j\\")), QStringLiteral("CAM_15_abcdefghij\\"));
    EXPECT_EQ(SanitizeFileName(QStringLiteral("CAM 1.5 \"a*b,c:d;e<f>g?h|i/j\\.jpg")), QStringLiteral("CAM_1.5_abcdefghij.jpg"));
}

TEST(ImportNames, ExifDatesAndExtensions)
{
    // Dates are read as UTC, and one-digit month and day and a missing seconds field are accepted.
    // Each bad text is rejected: blank or zero fields, an impossible day or hour, wrong
    // separators, trailing text and a five-digit year.
    EXPECT_EQ(ExifDateToDateTime(QStringLiteral("2003:05:04 10:20:30")),
              QDateTime(QDate(2003, 5, 4), QTime(10, 20, 30), Qt::UTC));
    EXPECT_EQ(ExifDateToDateTime(QStringLiteral("2003:5:4 10:20")), QDateTime(QDate(2003, 5, 4), QTime(10, 20), Qt::UTC));
    for (const char* bad : {"", "    :  :     :  :  ", "0000:00:00 00:00:00", "2003:02:30 10:00:00", "2003-05-04 10:20:30",
                            "2003:05:04 25:00:00", "2003:05:04 10:20:30 x", "20030:05:04"})
        EXPECT_FALSE(ExifDateToDateTime(QLatin1String(bad)).isValid()) << bad;

    // The list is split on semicolons and an extension is compared without its leading dot, so
    // empty items never match a bare dot, an empty extension or a prefix like .jp.
    const QString list = QStringLiteral(";jpg;JPEG;;raw;");
    EXPECT_TRUE(ExtensionInList(list, QStringLiteral(".jpg")));
    EXPECT_TRUE(ExtensionInList(list, QStringLiteral(".raw")));
    EXPECT_FALSE(ExtensionInList(list, QStringLiteral(".jpeg"))); // items compare exactly
    EXPECT_FALSE(ExtensionInList(list, QStringLiteral(".")));
    EXPECT_FALSE(ExtensionInList(list, QString()));
    EXPECT_FALSE(ExtensionInList(list, QStringLiteral(".jp")));
}

TEST_F(ImportPlanTest, KeptStructureAndWhichFilesAreTaken)
{
    struct Case {
        bool tree, dcim, all;
        const char* subOf0001; // the sub-folder of DCIM/100ABCDE/IMG_0001.JPG
        int rows;
    };
    // Without the all-files setting the movie is left out, giving eight of the nine files. The
    // DCIM setting drops the DCIM component from the kept tree, and without the tree the row sits
    // in the destination itself.
    const Case cases[] = {
        {true, true, false, "100ABCDE/", 8},
        {true, false, false, "DCIM/100ABCDE/", 8},
        {false, true, false, "", 8},
        {true, true, true, "100ABCDE/", 9}, // the movie comes with all files only
    };
    for (const Case& c : cases) {
        TCopySettings s;
        s.TreeCheck = c.tree;
        s.file_dcim = c.dcim;
        s.file_extsel = c.all ? 1 : 0;
        const TImportPlan plan = Plan(s);
        ASSERT_EQ(plan.Rows.size(), size_t(c.rows)) << c.subOf0001;
        const TImportRow* r = Row(plan, QStringLiteral("DCIM/100ABCDE/IMG_0001.JPG"));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->SubFolder, QLatin1String(c.subOf0001));
        EXPECT_EQ(r->NewName, QStringLiteral("IMG_0001.JPG"));
        EXPECT_EQ(r->SourceName, QStringLiteral("IMG_0001.JPG"));
        EXPECT_EQ(r->SourceFolder, m_card.path() + QStringLiteral("/DCIM/100ABCDE/"));
        EXPECT_EQ(r->TargetPath, Dest() + QLatin1String(c.subOf0001) + QStringLiteral("IMG_0001.JPG"));
        EXPECT_EQ(r->Size, QFileInfo(r->SourcePath).size());
        EXPECT_TRUE(r->Checked);
        EXPECT_EQ(Row(plan, QStringLiteral("MVI_0003.MOV")) != nullptr, c.all);
        EXPECT_NE(Row(plan, QStringLiteral("CRW_0004.CRW")), nullptr);
        EXPECT_NE(Row(plan, QStringLiteral("CRW_0004.THM")), nullptr);
        // FilesSeen counts every file found, including the ones the extension filter drops.
        EXPECT_EQ(plan.FilesSeen, 9);
        EXPECT_FALSE(plan.TooManyFiles);
        EXPECT_EQ(ScanStatusText(plan), QStringLiteral("  %1個のファイルが見つかりました").arg(c.rows));
    }
}

TEST_F(ImportPlanTest, LevelsNameTheSubFolders)
{
    struct Case {
        std::vector<int> levels;
        bool op1, op2, tree;
        std::map<QString, QString> want; // sub-folders by the last three path components
        bool noExifChecked;
    };
    const QString noExif = QStringLiteral("DCIM/100ABCDE/IMG_0002.JPG");
    const QString one = QStringLiteral("DCIM/100ABCDE/IMG_0001.JPG");
    const QString model = QStringLiteral("DCIM/101ABCDE/IMG_0001.JPG");
    const QString thm = QStringLiteral("DCIM/100ABCDE/CRW_0004.THM");
    // Each case maps a source, keyed as SubFolders keys it, to its expected sub-folder; the last
    // field says whether the file without Exif stays checked.
    const Case cases[] = {
        // Maker and period: the period runs over every row, the files without a date at their file time.
        {{flMaker, flPeriod}, false, false, false,
         {{one, QStringLiteral("Maker/20030503-05/")}, {noExif, QStringLiteral("Others/20030503-05/")},
          {thm, QStringLiteral("Canon/20030503-05/")}}, true},
        // A level that cannot name the file: Others alone with folderop1, unchecked with folderop2.
        {{flMaker, flModel, flDate}, true, true, true,
         {{noExif, QStringLiteral("Others/100ABCDE/")}, {model, QStringLiteral("Maker/CAM_15/20030505/101ABCDE/")}}, false},
        {{flMaker, flModel}, false, true, false, {{noExif, QStringLiteral("Others/Others/")}}, false},
        // The kind, the month and day, the time of the import.
        {{flKind, flMonth, flDay, flJobDateTime, flJobDate}, true, false, false,
         {{one, QStringLiteral("ExifJPEG/200305/03/20240102_1715/20240102/")},
          {noExif, QStringLiteral("JPEG/200305/04/20240102_1715/20240102/")}}, true},
    };
    for (const Case& c : cases) {
        TCopySettings s;
        s.Folderuse = true;
        s.Levels = c.levels;
        s.folderop1 = c.op1;
        s.folderop2 = c.op2;
        s.TreeCheck = c.tree;
        const TImportPlan plan = Plan(s);
        const auto got = SubFolders(plan);
        for (const auto& [file, sub] : c.want) {
            ASSERT_TRUE(got.count(file)) << file.toStdString();
            EXPECT_EQ(got.at(file), sub) << file.toStdString();
        }
        // The file without Exif is unchecked exactly when folderop2 is on here, and it must be
        // Unclassified unless the first level is the kind.
        EXPECT_EQ(Row(plan, noExif)->Checked, c.noExifChecked);
        EXPECT_TRUE(Row(plan, noExif)->Unclassified || c.levels.front() == flKind);
        EXPECT_TRUE(Row(plan, one)->Checked);
    }
}

// Every target must start with the destination and already be in clean form, with no .. or doubled
// slash. It must also equal destination plus sub-folder plus name, built from parts that are
// non-empty, start without a dot, hold no slash of either kind and fit in 255 UTF-8 bytes.
TEST_F(ImportPlanTest, HostileMetadataStaysInTheDestination)
{
    TCopySettings s;
    s.Folderuse = true;
    s.Levels = {flMaker, flModel};
    s.folderop1 = false;
    s.folderop2 = false;
    s.file_use = true;
    s.file_model = true;
    const TImportPlan plan = Plan(s);
    ASSERT_EQ(plan.Rows.size(), 8u);
    for (const TImportRow& r : plan.Rows) {
        EXPECT_TRUE(r.TargetPath.startsWith(Dest())) << r.TargetPath.toStdString();
        EXPECT_EQ(QDir::cleanPath(r.TargetPath), r.TargetPath);
        EXPECT_EQ(r.TargetPath, Dest() + r.SubFolder + r.NewName);
        for (const QString& part : r.SubFolderParts + QStringList{r.NewName}) {
            EXPECT_FALSE(part.isEmpty() || part.startsWith(QLatin1Char('.')) || part.contains(QLatin1Char('/'))
                         || part.contains(QLatin1Char('\\')));
            EXPECT_LE(part.toUtf8().size(), 255);
        }
    }
    const auto got = SubFolders(plan);
    // ../../x keeps only x and a/b joins into ab, in the folder and in the file name alike.
    EXPECT_EQ(got.at(QStringLiteral("DCIM/101ABCDE/IMG_0005.JPG")), QStringLiteral("x/ab/101ABCDE/"));
    EXPECT_EQ(Row(plan, QStringLiteral("IMG_0005.JPG"))->NewName, QStringLiteral("0005_20030504_0900_ab.JPG"));
    // A maker of .. cleans to nothing and becomes Others, which marks the row Unclassified;
    // .hidden loses its dot.
    EXPECT_EQ(got.at(QStringLiteral("DCIM/101ABCDE/IMG_0006.JPG")), QStringLiteral("Others/hidden/101ABCDE/"));
    EXPECT_TRUE(Row(plan, QStringLiteral("IMG_0006.JPG"))->Unclassified);
    // Each 300-character level is cut to 255 bytes, and the model's leading slash is removed
    // first.
    EXPECT_EQ(got.at(QStringLiteral("DCIM/101ABCDE/IMG_0007.JPG")),
              QString(255, QLatin1Char('M')) + QLatin1Char('/') + QString(255, QLatin1Char('m')) + QStringLiteral("/101ABCDE/"));
    const QString longName = Row(plan, QStringLiteral("IMG_0007.JPG"))->NewName; // cut, keeping the extension
    EXPECT_EQ(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.startsWith(QStringLiteral("0007_20030504_0920_mmm")) && longName.endsWith(QStringLiteral("m.JPG")));
    // The first row matching IMG_0001.JPG is the one in 100ABCDE; its file name keeps the period
    // of CAM 1.5 that the folder name drops.
    EXPECT_EQ(Row(plan, QStringLiteral("IMG_0001.JPG"))->NewName, QStringLiteral("0002_20030503_1020_CAM_1.5.JPG"));
}

TEST_F(ImportPlanTest, TakenTargetsAreMarked)
{
    // A file already at the flat target of IMG_0002.JPG makes that row Exists.
    ASSERT_TRUE(WriteTestFile(Dest() + QStringLiteral("IMG_0002.JPG"), "there"));
    TCopySettings s;
    s.TreeCheck = false; // both IMG_0001.JPG land in the destination itself
    TImportPlan plan = Plan(s);
    std::map<QString, TImportClash> clashes;
    // Rows whose target is free have an empty status; taken ones carry the kImportNameTaken text.
    for (const TImportRow& r : plan.Rows) {
        clashes[r.SourcePath.section(QLatin1Char('/'), -2)] = r.Clash;
        EXPECT_EQ(r.Status, r.Clash == TImportClash::None ? QString() : QString::fromUtf8(kImportNameTaken));
    }
    EXPECT_EQ(clashes[QStringLiteral("100ABCDE/IMG_0001.JPG")], TImportClash::None);
    // The second row aiming at an already planned target is SameTarget, while the first keeps
    // None.
    EXPECT_EQ(clashes[QStringLiteral("101ABCDE/IMG_0001.JPG")], TImportClash::SameTarget);
    EXPECT_EQ(clashes[QStringLiteral("100ABCDE/IMG_0002.JPG")], TImportClash::Exists);
    EXPECT_EQ(clashes[QStringLiteral("101ABCDE/IMG_0005.JPG")], TImportClash::None);

    // Another destination plans again: nothing is there.
    QTemporaryDir other;
    // PlanTargets recomputes the targets of an existing plan; in the empty folder the Exists mark
    // goes away and only the SameTarget clash stays.
    PlanTargets(plan, other.path());
    int marked = 0;
    for (const TImportRow& r : plan.Rows) {
        EXPECT_TRUE(r.TargetPath.startsWith(other.path() + QLatin1Char('/')));
        marked += r.Clash != TImportClash::None;
    }
    EXPECT_EQ(marked, 1); // the second IMG_0001.JPG
    // Without a destination nothing is planned.
    PlanTargets(plan, QString());
    EXPECT_TRUE(plan.Rows.front().TargetPath.isEmpty());
}

TEST_F(ImportPlanTest, RunningNumberAndLimits)
{
    TCopySettings s;
    s.file_use = true;
    s.file_datetime = false;
    // Numbering starts at file_num and advances once per row, so eight rows take 41 to 48 and
    // leave NextNumber at 49; three digits give 041.
    s.file_num = 41;
    s.file_start = 3;
    TImportPlan plan = Plan(s);
    ASSERT_EQ(plan.Rows.size(), 8u);
    EXPECT_EQ(plan.Rows.front().NewName, QStringLiteral("041.CRW")); // CRW_0004.CRW comes first by name
    EXPECT_EQ(plan.NextNumber, 49);

    // Three files seen, the fourth ends the scan.
    plan = Plan(s, {3, 1000});
    EXPECT_EQ(plan.Rows.size(), 3u);
    EXPECT_EQ(plan.NextNumber, 44);
    EXPECT_TRUE(plan.TooManyFiles);
    EXPECT_EQ(ScanStatusText(plan), QStringLiteral("   検索対象ファイルが多すぎます / 3個のファイルが見つかりました"));
    // Rows are limited apart from files.
    plan = Plan(s, {1000, 2});
    // A row limit of two also ends the scan and sets TooManyFiles.
    EXPECT_EQ(plan.Rows.size(), 2u);
    EXPECT_TRUE(plan.TooManyFiles);
}

TEST_F(ImportPlanTest, HiddenLinkedAndUnreadableNamesOfTheSource)
{
    Put(".hidden/IMG_0009.JPG", exif_test::EncodeJpeg(8, 8));
    Put("DCIM/100ABCDE/._IMG_0001.JPG", "AppleDouble"); // a hidden name keeps no leading dot
    // A link from inside DCIM back to the card root would make the walk endless if it were
    // followed.
    ASSERT_TRUE(QFile::link(m_card.path(), m_card.filePath(QStringLiteral("DCIM/loop"))));
    // A name that is not UTF-8 cannot be copied by name: it is counted, not listed.
    const int fd = ::open((QFile::encodeName(m_card.path()) + "/IMG_\xff.JPG").constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Ten rows: the eight usual ones plus the file in the hidden folder and the AppleDouble file,
    // while the non-UTF-8 name only raises Unreadable.
    const TImportPlan plan = Plan(TCopySettings());
    EXPECT_EQ(plan.Unreadable, 1);
    EXPECT_EQ(plan.Rows.size(), 10u); // the link back to the card is not followed
    EXPECT_EQ(Row(plan, QStringLiteral("._IMG_0001.JPG"))->NewName, QStringLiteral("_IMG_0001.JPG"));
    // The hidden source folder keeps its name in the sub-folder, with the dot removed.
    EXPECT_EQ(Row(plan, QStringLiteral(".hidden/IMG_0009.JPG"))->SubFolder, QStringLiteral("hidden/"));
}

// No DCIM gives an empty string, and a DCIM with no folders gives DCIM itself. Otherwise the
// folder last by name is taken; the file 999ZZZZZ sorts after 101ABCDE but is not a folder, so it
// is passed over.
TEST(ImportDcf, LastDcimFolderByName)
{
    QTemporaryDir card;
    EXPECT_EQ(LastDcimFolder(card.path()), QString());
    ASSERT_TRUE(QDir(card.path()).mkpath(QStringLiteral("DCIM")));
    EXPECT_EQ(LastDcimFolder(card.path()), card.filePath(QStringLiteral("DCIM")));
    for (const char* f : {"101ABCDE", "100ABCDE", ".zzz"})
        ASSERT_TRUE(QDir(card.filePath(QStringLiteral("DCIM"))).mkpath(QLatin1String(f)));
    ASSERT_TRUE(WriteTestFile(card.filePath(QStringLiteral("DCIM/999ZZZZZ")), "a file"));
    EXPECT_EQ(LastDcimFolder(card.path()), card.filePath(QStringLiteral("DCIM/101ABCDE")));
}
