// The information panel's rows without widgets: the basic page of every camera fixture against a
// reviewed snapshot, the view modes, the compare marks, the hidden-item settings, the exports and
// the profile and IPTC pages.
//
// The snapshot tests/data/info-expectations.json is rewritten (and the check skipped) when the
// environment holds ORVI_WRITE_INFO_EXPECTATIONS=1; review its diff before committing it.
#include "viewer/core/InfoItems.h"

#include "formats/ExifReader.h"
#include "metadata/NumText.h"
#include "platform/RegKey.h"
#include "tests/TestFile.h"
#include "tests/metadata/ExifBuilder.h"
#include "viewer/core/ThumbnailMaker.h"
#include "viewer/core/ViewerSettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <map>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kFixtures = QStringLiteral(ORVI_FIXTURES);

QString expectationsPath()
{
    return QStringLiteral(ORVI_TEST_DATA "/info-expectations.json");
}

std::string s(const QString& text) { return text.toStdString(); }

// Every picture of the fixture folder listed and read as the thumbnail pass does, once.
class TFixtureList {
public:
    static TFixtureList& Get()
    {
        static TFixtureList list;
        return list;
    }
    TFileList List;
    TMemoryStream Stream;

    const TImageCache* Find(const char* name) const
    {
        for (const auto& e : List.Items)
            if (FileNameOf(e->Path) == QLatin1String(name))
                return e.get();
        return nullptr;
    }

private:
    TFixtureList()
    {
        ListFolder(List, kFixtures, &Stream, soName);
        const std::atomic<bool> stop{false};
        for (int i = 0; i < List.Count(); ++i) {
            const TImageCache& e = *List.Items[static_cast<size_t>(i)];
            TThumbnailJob job{i, e.Path, e.Kind, e.FileSize == 0};
            StoreThumbnail(List, Stream, MakeEntryThumbnail(job, false, stop));
        }
    }
};

int depth(const std::vector<TInfoRow>& rows, int i)
{
    int d = 0;
    for (int p = rows[static_cast<size_t>(i)].Parent; p >= 0; p = rows[static_cast<size_t>(p)].Parent)
        ++d;
    return d;
}

// Rows come in tree order: every parent before its children, and everything between a parent and
// one of its children lies below that parent.
void expectTreeOrder(const std::vector<TInfoRow>& rows, const std::string& what)
{
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const int p = rows[static_cast<size_t>(i)].Parent;
        ASSERT_LT(p, i) << what << " row " << i;
        for (int j = p + 1; j < i && p >= 0; ++j) {
            int a = j;
            while (a >= 0 && a != p)
                a = rows[static_cast<size_t>(a)].Parent;
            ASSERT_EQ(a, p) << what << ": row " << j << " lies between row " << p << " and its child " << i;
        }
    }
}

const TInfoRow* findRow(const std::vector<TInfoRow>& rows, const QString& text)
{
    for (const TInfoRow& r : rows)
        if (r.Text == text)
            return &r;
    return nullptr;
}

std::vector<std::pair<QString, int>> textsAndKeys(const std::vector<TInfoRow>& rows)
{
    std::vector<std::pair<QString, int>> out;
    for (const TInfoRow& r : rows)
        out.emplace_back(r.Text, r.Key);
    return out;
}

// The snapshot form of a row: depth, key, data, text, value (the modification date's value depends
// on the checkout and is left out).
QJsonArray rowJson(const std::vector<TInfoRow>& rows, int i)
{
    const TInfoRow& r = rows[static_cast<size_t>(i)];
    return QJsonArray{depth(rows, i), r.Key, r.Data, r.Text, r.Key == -3 ? QString() : r.Value};
}

// A tiny RFC 4180 reader: quoted fields with doubled quotes, records ended by CR LF.
std::vector<QStringList> parseCsv(const QString& text)
{
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            fieldStarted = true;
        } else if (c == u',') {
            record << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            record << field;
            records.push_back(record);
            record.clear();
            field.clear();
            fieldStarted = false;
            ++i;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (fieldStarted || !record.isEmpty()) {
        record << field;
        records.push_back(record);
    }
    return records;
}

} // namespace

// ---- the basic page -------------------------------------------------------------------------------

TEST(InfoItems, CameraFixturesMatchTheSnapshot)
{
    const TFixtureList& fixtures = TFixtureList::Get();
    ASSERT_GT(fixtures.List.Count(), 40);
    QJsonArray all;
    for (const auto& e : fixtures.List.Items) {
        const std::vector<TInfoRow> rows = BasicInfoRows(*e, TInfoSettings(), nullptr);
        expectTreeOrder(rows, s(e->Path));
        QJsonArray jsonRows;
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            jsonRows.append(rowJson(rows, i));
        all.append(QJsonObject{{QStringLiteral("file"), FileNameOf(e->Path)}, {QStringLiteral("rows"), jsonRows}});
    }

    if (qEnvironmentVariable("ORVI_WRITE_INFO_EXPECTATIONS") == QLatin1String("1")) {
        // One row a line, so that a change shows as a readable diff.
        QByteArray out = "[\n";
        for (qsizetype f = 0; f < all.size(); ++f) {
            const QJsonObject o = all[f].toObject();
            const QByteArray name =
                QJsonDocument(QJsonArray{o[QStringLiteral("file")]}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
            out += " {\"file\": " + name + ", \"rows\": [\n";
            const QJsonArray rows = o[QStringLiteral("rows")].toArray();
            for (qsizetype r = 0; r < rows.size(); ++r)
                out += "  " + QJsonDocument(rows[r].toArray()).toJson(QJsonDocument::Compact)
                    + (r + 1 < rows.size() ? ",\n" : "\n");
            out += f + 1 < all.size() ? " ]},\n" : " ]}\n";
        }
        out += "]\n";
        QFile file(expectationsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(out);
        GTEST_SKIP() << "wrote " << s(expectationsPath());
    }

    QFile file(expectationsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << s(expectationsPath());
    const QJsonArray expected = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_EQ(expected.size(), all.size());
    for (qsizetype f = 0; f < all.size(); ++f) {
        const QJsonObject want = expected[f].toObject(), got = all[f].toObject();
        const std::string name = s(got[QStringLiteral("file")].toString());
        ASSERT_EQ(want[QStringLiteral("file")], got[QStringLiteral("file")]);
        const QJsonArray w = want[QStringLiteral("rows")].toArray(), g = got[QStringLiteral("rows")].toArray();
        EXPECT_EQ(w.size(), g.size()) << name;
        auto text = [](const QJsonValue& v) {
            return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString();
        };
        for (qsizetype r = 0; r < std::min(w.size(), g.size()); ++r)
            EXPECT_EQ(w[r], g[r]) << name << " row " << r << ": expected " << text(w[r]) << ", got " << text(g[r]);
    }
}

// The groups, the file information and where the items come from, on one camera file.
TEST(InfoItems, BasicPageOfACanonFile)
{
    const TImageCache* canon = TFixtureList::Get().Find("Canon.jpg");
    ASSERT_TRUE(canon && canon->Exif);
    const TExifData& x = *canon->Exif;
    const std::vector<TInfoRow> rows = BasicInfoRows(*canon, TInfoSettings(), nullptr);

    std::vector<std::pair<QString, int>> groups;
    for (const TInfoRow& r : rows)
        if (r.Parent < 0)
            groups.emplace_back(r.Text, r.Group);
    const std::vector<std::pair<QString, int>> expectedGroups = {
        {QStringLiteral("ファイル情報"), igFile}, {QStringLiteral("Exif情報"), igExif}, {QStringLiteral("メーカー固有情報"), igMaker}};
    EXPECT_EQ(groups, expectedGroups);

    const std::vector<std::pair<QString, QString>> file = {
        {QStringLiteral("ファイル名"), QStringLiteral("Canon.jpg")}, {QStringLiteral("種類"), QStringLiteral("ExifJPEG")},
        {QStringLiteral("更新日時"), canon->DateText},             {QStringLiteral("サイズ"), canon->SizeText},
        {QStringLiteral("画像サイズ"), QStringLiteral("8×8")},
    };
    for (size_t i = 0; i < file.size(); ++i) {
        EXPECT_EQ(rows[i + 1].Text, file[i].first);
        EXPECT_EQ(rows[i + 1].Value, file[i].second);
        EXPECT_EQ(rows[i + 1].Key, -1 - static_cast<int>(i));
        EXPECT_EQ(rows[i + 1].Parent, 0);
    }
    // Every item of IFD0, the Exif IFD and the maker note, in order, under its group with its list.
    std::vector<std::tuple<int, QString, QString, int>> items, expected;
    for (const TInfoRow& r : rows)
        if (r.Data != idNone)
            items.emplace_back(r.Key, r.Text, r.Value, r.Data);
    for (const auto& [list, data] :
         {std::pair{&x.IFD0.Items, idMain}, {&x.ExifIFD.Items, idExif}, {&x.Maker.Items, idMaker}})
        for (const TIFDItem& i : *list)
            expected.emplace_back(i.Key, i.Name, i.Value, data);
    EXPECT_EQ(items, expected);
    for (const TInfoRow& r : rows)
        EXPECT_TRUE(r.Colour == InfoNoColour && !r.Checkable) << s(r.Text);

    // A picture not handled by the pass yet, with a comment; a PSD's comment is its recording mode.
    TImageCache fresh;
    fresh.Path = QStringLiteral("/x/new.jpg");
    fresh.Kind = fkJpeg;
    fresh.HasComment = 1;
    fresh.Comment = QStringLiteral("line 1\r\nline 2");
    std::vector<TInfoRow> r = BasicInfoRows(fresh, TInfoSettings(), nullptr);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[5].Text, QStringLiteral("ステータス"));
    EXPECT_EQ(r[5].Value, QStringLiteral("画像情報がキャッシュされていません"));
    EXPECT_EQ(r[6].Text, QStringLiteral("コメント"));
    EXPECT_EQ(r[6].Key, -6);
    fresh.Kind = fkPsd;
    fresh.ThumbDone = 10; // done, but no size known: no size row
    r = BasicInfoRows(fresh, TInfoSettings(), nullptr);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[5].Text, QStringLiteral("記録モード"));

    // The group flags decide which nodes start expanded.
    TInfoSettings closed;
    closed.GroupFlags = {false, true, false, true};
    for (const TInfoRow& g : BasicInfoRows(*canon, closed, nullptr)) {
        if (g.Parent < 0) {
            EXPECT_EQ(g.Expanded, closed.GroupFlags[static_cast<size_t>(g.Group - 1)]) << s(g.Text);
        }
    }
}

// The modification time is shown to the second, as the file system holds it: odd seconds too, a
// fraction never rounded up, the first second after midnight with its time.
TEST(InfoItems, ModifiedTimeToTheSecond)
{
    const struct {
        QTime time;
        long nanoseconds;
    } cases[] = {
        {QTime(3, 4, 5), 0}, {QTime(3, 4, 5), 999999999}, {QTime(23, 59, 59), 500000000},
        {QTime(0, 0, 1), 0}, {QTime(0, 0, 0), 0},         {QTime(12, 30, 58), 1},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::map<QString, QString> expected;
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("t%1.jpg").arg(n++));
        ASSERT_TRUE(WriteTestFile(path, "x"));
        const QDateTime local(QDate(2024, 5, 1), c.time);
        const timespec times[2] = {{time_t(local.toSecsSinceEpoch()), c.nanoseconds},
                                   {time_t(local.toSecsSinceEpoch()), c.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        // The reader's own form of the time, from Qt's clock: "2024/05/01 3:04:05", midnight without it.
        expected[FileNameOf(path)] = QFileInfo(path).lastModified().toString(
            c.time == QTime(0, 0) ? QStringLiteral("yyyy/MM/dd") : QStringLiteral("yyyy/MM/dd H:mm:ss"));
    }
    TFileList list;
    TMemoryStream stream;
    ASSERT_EQ(ListFolder(list, dir.path(), &stream, soName).Count, n);
    for (const auto& e : list.Items) {
        const std::vector<TInfoRow> rows = BasicInfoRows(*e, TInfoSettings(), nullptr);
        const TInfoRow* modified = findRow(rows, QStringLiteral("更新日時"));
        ASSERT_TRUE(modified);
        EXPECT_EQ(s(modified->Value), s(expected[FileNameOf(e->Path)])) << s(e->Path);
    }
}

TEST(InfoItems, IsSummaryTag)
{
    const QSet<int> summary = {270,   271,   272,   33432, 33434, 33437, 34850, 34855, 36867, 37377, 37378,
                               37379, 37380, 37381, 37382, 37383, 37384, 37385, 37386, 40964, 41986, 41987,
                               41988, 41989, 41990, 41991, 41992, 41993, 41994, 41996, 50736};
    for (int tag = -10; tag < 70000; ++tag)
        ASSERT_EQ(IsSummaryTag(tag), summary.contains(tag)) << tag;
}

// The short view keeps the summary tags of IFD0 and the Exif IFD, every GPS item and the maker items
// except the listed keys, the "Unknown" names and Canon's custom functions; manual selection leaves
// out the hidden keys of each list; selection mode shows everything with check boxes.
TEST(InfoItems, ViewModes)
{
    const QSet<int> makerLeftOut = {0x0C0000, 0x060001, 0x060011, 0x220815, 0x220816, 0x220817, 0x222005, 0x222007,
                                    0x222008, 0x1F0003, 0x1F0004, 0x1F0012, 0x1F0013, 0x1F0016, 0x1F0023, 0x1F0024};
    int withCustomFunctions = 0, withGps = 0, withLeftOutKeys = 0;
    for (const auto& e : TFixtureList::Get().List.Items) {
        const std::string name = s(FileNameOf(e->Path));
        const std::vector<TInfoRow> all = BasicInfoRows(*e, TInfoSettings(), nullptr);

        // The short view, worked out from the full one.
        std::vector<std::pair<QString, int>> expected;
        bool inCustomFunctions = false;
        for (const TInfoRow& r : all) {
            if (r.Key == CanonCustomFunctionsKey && r.Data == idMaker) {
                inCustomFunctions = true;
                ++withCustomFunctions;
                continue;
            }
            if (inCustomFunctions && r.Parent >= 0 && all[static_cast<size_t>(r.Parent)].Key == CanonCustomFunctionsKey)
                continue;
            inCustomFunctions = false;
            bool keep = true;
            if (r.Data == idMain || r.Data == idExif)
                keep = IsSummaryTag(r.Key);
            else if (r.Data == idMaker) {
                keep = !makerLeftOut.contains(r.Key) && !r.Text.contains(QLatin1String("Unknown"));
                withLeftOutKeys += makerLeftOut.contains(r.Key) ? 1 : 0;
            }
            withGps += r.Data == idGps ? 1 : 0;
            if (keep)
                expected.emplace_back(r.Text, r.Key);
        }
        TInfoSettings shortView;
        shortView.ViewMode = vmAutoHide;
        const std::vector<TInfoRow> brief = BasicInfoRows(*e, shortView, nullptr);
        expectTreeOrder(brief, name);
        EXPECT_EQ(textsAndKeys(brief), expected) << name;

        // Selection mode: the rows of the full view; items of the four lists with check boxes (maker
        // items only for keys above 65534), all checked.
        TInfoSettings select;
        select.ViewMode = vmSelect;
        const std::vector<TInfoRow> sel = BasicInfoRows(*e, select, nullptr);
        EXPECT_EQ(textsAndKeys(sel), textsAndKeys(all)) << name;
        for (const TInfoRow& r : sel) {
            const bool checkable = r.Data == idMaker ? r.Key > 65534 : r.Data != idNone;
            EXPECT_EQ(r.Checkable, checkable) << name << " " << s(r.Text);
            EXPECT_EQ(r.Checked, checkable) << name << " " << s(r.Text);
        }
    }
    EXPECT_GT(withCustomFunctions, 0); // the fixtures cover the custom functions,
    EXPECT_GT(withGps, 0);             // GPS items
    EXPECT_GT(withLeftOutKeys, 0);     // and listed maker keys

    // Canon's custom functions become a node over the "Fn" items outside the short view.
    const TImageCache* cr2 = TFixtureList::Get().Find("CanonRaw.cr2");
    ASSERT_TRUE(cr2);
    const std::vector<TInfoRow> rows = BasicInfoRows(*cr2, TInfoSettings(), nullptr);
    const TInfoRow* node = findRow(rows, QStringLiteral("カスタムファンクション"));
    ASSERT_TRUE(node);
    const int n = static_cast<int>(node - rows.data());
    int children = 0;
    for (const TInfoRow& r : rows)
        if (r.Parent == n) {
            EXPECT_TRUE(r.Text.contains(QLatin1String("Fn"))) << s(r.Text);
            ++children;
        }
    EXPECT_EQ(children, 9);

    // Manual selection: the hidden keys of each list are left out, the others stay.
    const TImageCache* gps = TFixtureList::Get().Find("Canon1DmkIII.jpg");
    ASSERT_TRUE(gps && gps->Exif && !gps->Exif->GPS.Items.empty() && !gps->Exif->Maker.Items.empty());
    const TExifData& x = *gps->Exif;
    TInfoSettings manual;
    manual.ViewMode = vmManual;
    const int hidden[4] = {x.IFD0.Items.front().Key, x.ExifIFD.Items.back().Key, x.Maker.Items.front().Key,
                           x.GPS.Items.back().Key};
    for (int l = 0; l < 4; ++l)
        manual.Hidden[static_cast<size_t>(l)] = {hidden[l]};
    const std::vector<TInfoRow> full = BasicInfoRows(*gps, TInfoSettings(), nullptr);
    std::vector<std::pair<QString, int>> expected;
    for (const TInfoRow& r : full)
        if (r.Data == idNone || r.Key != hidden[r.Data - idMain])
            expected.emplace_back(r.Text, r.Key);
    EXPECT_LT(expected.size(), full.size());
    EXPECT_EQ(textsAndKeys(BasicInfoRows(*gps, manual, nullptr)), expected);
}

// With itself as reference nothing is marked; with another camera every row whose value differs from
// the reference's is marked and, with the reference values asked for, followed by the reference's value.
TEST(InfoItems, CompareMode)
{
    const TFixtureList& f = TFixtureList::Get();
    const TImageCache* canon = f.Find("Canon.jpg");
    ASSERT_TRUE(canon && canon->Exif);
    TInfoSettings s0;
    TInfoReference self{canon->Exif, canon->Path};
    const std::vector<TInfoRow> same = BasicInfoRows(*canon, s0, &self);
    for (const TInfoRow& r : same)
        EXPECT_EQ(r.Colour, InfoNoColour) << s(r.Text); // also the maker note's two items of key 0x80000
    const TInfoRow* refName = findRow(same, QStringLiteral("比較ファイル名"));
    ASSERT_TRUE(refName);
    EXPECT_EQ(refName->Value, QStringLiteral("Canon.jpg"));
    EXPECT_EQ(refName->Key, 0);
    EXPECT_EQ(refName - same.data(), 2);
    s0.HikakuInfo = true;
    EXPECT_EQ(BasicInfoRows(*canon, s0, &self).size(), same.size());

    for (const char* other : {"Canon1DmkIII.jpg", "Nikon.jpg", "GPS.jpg"}) {
        const TImageCache* ref = f.Find(other);
        ASSERT_TRUE(ref && ref->Exif) << other;
        const TInfoReference reference{ref->Exif, ref->Path};
        for (bool info : {false, true}) {
            TInfoSettings settings;
            settings.HikakuInfo = info;
            const std::vector<TInfoRow> rows = BasicInfoRows(*canon, settings, &reference);
            expectTreeOrder(rows, other);
            int marked = 0;
            std::map<std::pair<int, int>, int> seen;
            for (size_t i = 0; i < rows.size(); ++i) {
                const TInfoRow& r = rows[i];
                if (r.Colour == InfoReferenceColour) {
                    ASSERT_TRUE(info);
                    ASSERT_GT(i, 0u);
                    EXPECT_EQ(rows[i - 1].Colour, InfoDifferColour);
                    continue;
                }
                // A key met again is compared with the reference's item of that key met as often.
                const std::vector<TIFDItem>* list = r.Data == idMain ? &ref->Exif->IFD0.Items
                    : r.Data == idExif                             ? &ref->Exif->ExifIFD.Items
                    : r.Data == idMaker                            ? &ref->Exif->Maker.Items
                                                                   : nullptr;
                const bool compared = list != nullptr;
                QString referenceValue;
                if (compared) {
                    int n = seen[{r.Data, r.Key}]++;
                    for (const TIFDItem& item : *list)
                        if (item.Key == r.Key && n-- == 0) {
                            referenceValue = item.Value;
                            break;
                        }
                }
                const bool differs = compared && referenceValue != r.Value;
                EXPECT_EQ(r.Colour, differs ? InfoDifferColour : InfoNoColour) << other << " " << s(r.Text);
                marked += differs ? 1 : 0;
                if (differs && info) {
                    ASSERT_LT(i + 1, rows.size());
                    const TInfoRow& next = rows[i + 1];
                    EXPECT_EQ(next.Colour, InfoReferenceColour);
                    EXPECT_EQ(next.Value, referenceValue);
                    EXPECT_EQ(next.Text, r.Data == idMain ? QStringLiteral(" ") : QStringLiteral("　"));
                    EXPECT_EQ(next.Parent, r.Parent);
                    EXPECT_EQ(next.Key, 0);
                }
            }
            EXPECT_GT(marked, 3) << other;
        }
    }
    // Two Canon notes share keys: some maker items agree, so only part of the group is marked.
    const TImageCache* other = f.Find("Canon1DmkIII.jpg");
    const TInfoReference reference{other->Exif, other->Path};
    int makerMarked = 0, makerSame = 0;
    for (const TInfoRow& r : BasicInfoRows(*canon, TInfoSettings(), &reference))
        if (r.Data == idMaker)
            (r.Colour == InfoDifferColour ? makerMarked : makerSame)++;
    EXPECT_GT(makerMarked, 0);
    EXPECT_GT(makerSame, 0);
}

// Canon's custom functions in every mode: the node with its "Fn" children (its reference row after
// them), left out with them in the short view, where the item behind them has its own test too.
TEST(InfoItems, CustomFunctionsNode)
{
    auto note = [](std::vector<TIFDItem> items) {
        auto x = std::make_shared<TExifData>();
        x->Maker.Items = std::move(items);
        x->Maker.Count = static_cast<int>(x->Maker.Items.size());
        return std::shared_ptr<const TExifData>(std::move(x));
    };
    const QString fn = QStringLiteral("▽カスタムファンクション");
    TImageCache e;
    e.Path = QStringLiteral("/x/a.cr2");
    e.ThumbDone = 10;
    e.Exif = note({{CanonCustomFunctionsKey, fn, QStringLiteral("x")},
                   {CanonCustomFunctionsKey + 1, QStringLiteral("Fn.1"), QStringLiteral("1")},
                   {CanonCustomFunctionsKey + 2, QStringLiteral("Fn.2"), QStringLiteral("2")},
                   {0x80001, QStringLiteral("Unknown (0001)"), QStringLiteral("u")},
                   {0x80002, QStringLiteral("Other"), QStringLiteral("o")}});
    const TInfoReference reference{note({{CanonCustomFunctionsKey, fn, QStringLiteral("y")},
                                         {CanonCustomFunctionsKey + 1, QStringLiteral("Fn.1"), QStringLiteral("1")},
                                         {0x80001, QStringLiteral("Unknown (0001)"), QStringLiteral("u")},
                                         {0x80002, QStringLiteral("Other"), QStringLiteral("o")}}),
                                   QStringLiteral("/x/b.cr2")};
    using TRows = std::vector<std::tuple<int, QString, QString, int>>; // depth, text, value, colour
    // The rows below the maker-note group.
    auto maker = [](const std::vector<TInfoRow>& rows) {
        TRows out;
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            int top = i;
            while (rows[static_cast<size_t>(top)].Parent >= 0)
                top = rows[static_cast<size_t>(top)].Parent;
            const TInfoRow& r = rows[static_cast<size_t>(i)];
            if (top != i && rows[static_cast<size_t>(top)].Group == igMaker)
                out.emplace_back(depth(rows, i), r.Text, r.Value, r.Colour);
        }
        return out;
    };
    const QString node = QStringLiteral("カスタムファンクション");
    const int d = InfoDifferColour, g = InfoReferenceColour, n = InfoNoColour;
    TInfoSettings all;
    const TRows plain = {{1, node, "x", n},   {2, "Fn.1", "1", n}, {2, "Fn.2", "2", n},
                         {1, "Unknown (0001)", "u", n}, {1, "Other", "o", n}};
    EXPECT_EQ(maker(BasicInfoRows(e, all, nullptr)), plain);

    all.HikakuInfo = true;
    const std::vector<TInfoRow> compared = BasicInfoRows(e, all, &reference);
    expectTreeOrder(compared, "compared");
    const TRows marks = {{1, node, "x", d},   {2, "Fn.1", "1", n}, {2, "Fn.2", "2", d}, {2, "　", "", g},
                         {1, "　", "y", g},   {1, "Unknown (0001)", "u", n}, {1, "Other", "o", n}};
    EXPECT_EQ(maker(compared), marks);

    TInfoSettings brief;
    brief.ViewMode = vmAutoHide;
    EXPECT_EQ(maker(BasicInfoRows(e, brief, nullptr)), (TRows{{1, "Other", "o", n}}));

    TInfoSettings manual;
    manual.ViewMode = vmManual;
    manual.Hidden[2] = {CanonCustomFunctionsKey + 2};
    EXPECT_EQ(maker(BasicInfoRows(e, manual, nullptr)),
              (TRows{{1, node, "x", n}, {2, "Fn.1", "1", n}, {1, "Unknown (0001)", "u", n}, {1, "Other", "o", n}}));
    manual.Hidden[2] = {CanonCustomFunctionsKey};
    EXPECT_EQ(maker(BasicInfoRows(e, manual, nullptr)), (TRows{{1, "Unknown (0001)", "u", n}, {1, "Other", "o", n}}));
}

// ---- settings -------------------------------------------------------------------------------------

TEST(InfoItems, HiddenItemSettings)
{
    QTemporaryDir config;
    TRegistry::SetSettingsFolder(config.path());
    struct TReset {
        ~TReset() { TRegistry::SetSettingsFolder(QString()); }
    } reset;

    // Nothing stored: the defaults.
    TInfoSettings s0;
    s0.ViewMode = vmSelect;
    s0.Hidden[0] = {1, 2};
    {
        TRegistry reg;
        ReadInfoSettings(reg, s0);
    }
    EXPECT_EQ(s0.ViewMode, vmShowAll);
    EXPECT_EQ(s0.GroupFlags, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_FALSE(s0.HikakuInfo);
    for (const auto& list : s0.Hidden)
        EXPECT_TRUE(list.empty());

    // Selection mode, "レンズF値" unchecked, then manual selection: the item is gone, and the Exif
    // subkey holds n = 1 and "0" = 33437.
    const TImageCache* canon = TFixtureList::Get().Find("Canon.jpg");
    ASSERT_TRUE(canon);
    TInfoSettings settings;
    settings.ViewMode = vmSelect;
    const std::vector<TInfoRow> sel = BasicInfoRows(*canon, settings, nullptr);
    const TInfoRow* fNumber = findRow(sel, QStringLiteral("レンズF値"));
    ASSERT_TRUE(fNumber && fNumber->Checkable && fNumber->Checked);
    SetInfoItemChecked(settings, fNumber->Data, fNumber->Key, false);
    SetInfoItemChecked(settings, fNumber->Data, fNumber->Key, false); // no duplicates
    SetInfoItemChecked(settings, idNone, 5, false);                   // rows of no list change nothing
    EXPECT_EQ(settings.Hidden[1], std::vector<int>{33437});
    const std::vector<TInfoRow> after = BasicInfoRows(*canon, settings, nullptr);
    const TInfoRow* unchecked = findRow(after, QStringLiteral("レンズF値"));
    ASSERT_TRUE(unchecked);
    EXPECT_FALSE(unchecked->Checked);
    settings.ViewMode = vmManual;
    EXPECT_FALSE(findRow(BasicInfoRows(*canon, settings, nullptr), QStringLiteral("レンズF値")));
    EXPECT_TRUE(findRow(BasicInfoRows(*canon, settings, nullptr), QStringLiteral("露出時間")));
    settings.GroupFlags = {false, true, false, true};
    settings.HikakuInfo = true;
    settings.Hidden[2] = {0x80001, 0x90002};
    {
        TRegistry reg;
        WriteInfoSettings(reg, settings);
    }
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("ExifInfoFrame\\Exif")), false));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("Default")), 1);
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("0")), 33437);
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("ExifInfoFrame")), false));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("ViewMode")), vmManual);
        EXPECT_FALSE(reg.ReadBool(QStringLiteral("ShowMain")));
    }
    TInfoSettings back;
    {
        TRegistry reg;
        ReadInfoSettings(reg, back);
    }
    EXPECT_EQ(back.ViewMode, settings.ViewMode);
    EXPECT_EQ(back.GroupFlags, settings.GroupFlags);
    EXPECT_EQ(back.HikakuInfo, settings.HikakuInfo);
    EXPECT_EQ(back.Hidden, settings.Hidden);

    // Checking it again takes it out; a shorter list leaves the values behind it unread.
    SetInfoItemChecked(back, idExif, 33437, true);
    EXPECT_TRUE(back.Hidden[1].empty());
    {
        TRegistry reg;
        WriteInfoSettings(reg, back);
        ReadInfoSettings(reg, back);
    }
    EXPECT_TRUE(back.Hidden[1].empty());

    // A missing value ends its group: the values before it stay, the rest keep their defaults.
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("ExifInfoFrame")), true));
        reg.DeleteValue(QStringLiteral("ShowMaker"));
        reg.WriteBool(QStringLiteral("ShowExif"), false);
        reg.WriteInteger(QStringLiteral("ViewMode"), 3);
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("ExifInfoFrame\\GPS")), true));
        reg.WriteInteger(QStringLiteral("Default"), 3);
        reg.WriteInteger(QStringLiteral("0"), 4);
        reg.WriteInteger(QStringLiteral("2"), 6); // "1" is missing
    }
    TInfoSettings partial;
    {
        TRegistry reg;
        ReadInfoSettings(reg, partial);
    }
    EXPECT_EQ(partial.GroupFlags, (std::array<bool, 4>{false, false, true, true}));
    EXPECT_EQ(partial.ViewMode, vmShowAll);
    EXPECT_FALSE(partial.HikakuInfo);
    EXPECT_EQ(partial.Hidden[3], std::vector<int>{4});
    EXPECT_EQ(partial.Hidden[2], (std::vector<int>{0x80001, 0x90002}));
}

// ---- exports --------------------------------------------------------------------------------------

TEST(InfoItems, DisplayWidth)
{
    const struct {
        const char16_t* Text;
        int Width;
    } cases[] = {
        {u"", 0},           {u"abc", 3},          {u"ファイル情報", 12}, {u"ｶﾀｶﾅ", 4},     {u"Exif情報", 8},
        {u"e\u0301", 1},    {u"\U00020BB7", 2},  {u"×", 1},             {u"Ａ１", 4},      {u"한글", 4},
        {u"\r\n変換", 4},  {u"　", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayWidth(QStringView(c.Text)), c.Width) << s(QString::fromUtf16(c.Text));
}

TEST(InfoItems, Exports)
{
    const TImageCache* canon = TFixtureList::Get().Find("Canon.jpg");
    ASSERT_TRUE(canon);
    TImageCache e = *canon;
    e.HasComment = 1;
    e.Comment = QStringLiteral("a, \"quoted\" word\r\nand a second line");
    std::vector<TInfoRow> rows = BasicInfoRows(e, TInfoSettings(), nullptr);
    TInfoRow odd;
    odd.Text = QStringLiteral("name, with \"quotes\"");
    odd.Value = QStringLiteral("\"");
    rows.push_back(odd);

    // CSV: UTF-8 with a byte-order mark; parsed back, the same rows.
    const QByteArray csv = InfoCsv(rows);
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const std::vector<QStringList> records = parseCsv(QString::fromUtf8(csv.mid(3)));
    ASSERT_EQ(records.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(records[i], (QStringList{rows[i].Text, rows[i].Value})) << i;
    EXPECT_TRUE(csv.endsWith("\r\n"));

    // Text: the values start in column 26 whatever the width of the texts.
    const QStringList lines = QString::fromUtf8(InfoText(rows)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines[0], QStringLiteral("ファイル情報") + QString(13, u' ') + QStringLiteral(":"));
    EXPECT_EQ(lines[1], QStringLiteral("ファイル名") + QString(15, u' ') + QStringLiteral(":Canon.jpg"));
    int checked = 0;
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || line.startsWith(u' ') || line.startsWith(QLatin1String("and a")))
            continue;
        if (DisplayWidth(line.left(colon).trimmed()) <= 25) {
            EXPECT_EQ(DisplayWidth(line.left(colon)), 25) << s(line);
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
    EXPECT_TRUE(lines.contains(QStringLiteral("露出時間") + QString(17, u' ') + QStringLiteral(":4.00秒")));

    // The clipboard text: text:value, or the text alone.
    EXPECT_EQ(InfoCopyText({&rows[0], &rows[1]}), QStringLiteral("ファイル情報\r\nファイル名:Canon.jpg\r\n"));
}

// ---- the profile and IPTC pages ---------------------------------------------------------------------

namespace {
// The entry of a picture file as the thumbnail pass makes it.
TImageCache entryOf(const QString& path)
{
    TImageCache e;
    e.Path = path;
    e.Kind = KindByExtension(path);
    const std::atomic<bool> stop{false};
    const TThumbnailResult r = MakeEntryThumbnail(TThumbnailJob{0, path, e.Kind, false}, false, stop);
    e.Kind = r.Kind;
    e.ThumbDone = 10;
    e.Exif = r.Exif;
    e.IccOffset = r.IccOffset;
    e.IccLength = r.IccLength;
    e.Block = r.Block;
    e.Width = r.Width;
    e.Height = r.Height;
    return e;
}

QString xyz(const cmsCIEXYZ& v) { return DelphiFormat(u"X:%1.4f Y:%1.4f Z:%1.4f", {v.X, v.Y, v.Z}); }
} // namespace

TEST(InfoItems, ProfilePage)
{
    using namespace exif_test;
    const QByteArray icc = ReadTestFile(kFixtures + QStringLiteral("/ICC_Profile.icc"));
    ASSERT_GT(icc.size(), 128);
    TFiles files;
    const QByteArray picture = EncodeJpeg(16, 16);
    const QString path =
        files.Write(QStringLiteral("icc.jpg"), picture.left(2) + IccSegment(1, 1, icc) + picture.mid(2));
    TImageCache e = entryOf(path);
    ASSERT_NE(e.IccOffset, 0);
    ASSERT_EQ(e.IccLength, icc.size());

    // What Little CMS reads from the profile directly.
    cmsHPROFILE h = cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
    ASSERT_TRUE(h);
    char desc[256] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", desc, sizeof desc);
    const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    const auto* red = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigRedColorantTag));
    const auto* green = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigGreenColorantTag));
    const auto* blue = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigBlueColorantTag));
    ASSERT_TRUE(white && red && green && blue);
    const QString matrix = DelphiFormat(u"R(%1.4f %1.4f %1.4f)", {red->X, red->Y, red->Z}) + QStringLiteral("\r\n")
        + DelphiFormat(u"G(%1.4f %1.4f %1.4f)", {green->X, green->Y, green->Z}) + QStringLiteral("\r\n")
        + DelphiFormat(u"B(%1.4f %1.4f %1.4f)", {blue->X, blue->Y, blue->Z});
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("プロファイル情報"), QString()},
        {QStringLiteral("名前"), QString::fromLatin1(desc)}, // no manufacturer or model tags: the description
        {QStringLiteral("説明"), QString::fromLatin1(desc)},
        {QStringLiteral("色空間"), cmsGetColorSpace(h) == cmsSigRgbData ? QStringLiteral("RGB") : QString()},
        {QStringLiteral("デバイスクラス"), cmsGetDeviceClass(h) == cmsSigDisplayClass ? QStringLiteral("Display") : QString()},
        {QStringLiteral("PCS色空間"), cmsGetPCS(h) == cmsSigXYZData ? QStringLiteral("XYZ") : QString()},
        {QStringLiteral("WhitePoint"), xyz(*white)},
        {QStringLiteral("色温度"), QStringLiteral("X:0.9642 Y:1.0000 Z:0.8249")}, // header bytes 68 to 79
        {QStringLiteral("\r\n変換マトリクス"), matrix},
    };
    EXPECT_EQ(QString::fromLatin1(desc), QStringLiteral("Nikon Adobe RGB 4.0.0.3000"));
    EXPECT_EQ(xyz(*white), QStringLiteral("X:0.9505 Y:1.0000 Z:1.0891"));
    cmsCloseProfile(h);

    std::vector<TInfoRow> rows = ProfileInfoRows(e);
    std::vector<std::pair<QString, QString>> got;
    for (const TInfoRow& r : rows)
        got.emplace_back(r.Text, r.Value);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(rows[0].Expanded);
    EXPECT_EQ(rows[0].Group, igFile);

    // No profile; a damaged one; one whose range no longer lies in the file; a file that is gone.
    const auto only = [](const std::vector<TInfoRow>& r) { return r.size() == 2 ? r[1].Text : QStringLiteral("?"); };
    TImageCache none = e;
    none.IccOffset = 0;
    EXPECT_EQ(only(ProfileInfoRows(none)), QStringLiteral("見つかりません"));
    QByteArray broken = icc;
    broken.replace(36, 4, "xxxx"); // the 'acsp' signature
    TImageCache damaged = entryOf(files.Write(QStringLiteral("broken.jpg"),
                                              picture.left(2) + IccSegment(1, 1, broken) + picture.mid(2)));
    ASSERT_NE(damaged.IccOffset, 0);
    EXPECT_EQ(only(ProfileInfoRows(damaged)), QStringLiteral("破損しています"));
    TImageCache cut = e;
    cut.IccLength = 1 << 20;
    EXPECT_EQ(only(ProfileInfoRows(cut)), QStringLiteral("破損しています"));
    TImageCache gone = e;
    gone.Path = files.Path(QStringLiteral("gone.jpg"));
    EXPECT_EQ(only(ProfileInfoRows(gone)), QStringLiteral("破損しています"));
}

// The storage form of each block kind; without a block nothing is found; a file that cannot be opened
// leaves the storage form alone.
TEST(InfoItems, IptcPageWithoutData)
{
    TImageCache e;
    e.Path = QStringLiteral("/nonexistent/x.jpg");
    std::vector<TInfoRow> rows = IptcInfoRows(e);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Text, QStringLiteral("IPTC情報"));
    EXPECT_EQ(rows[1].Text, QStringLiteral("見つかりません"));
    const char* forms[] = {"Photoshop(JPEG)", "Photoshop(TIFF)", "Photoshop(TIFF)", "Makernote", "Photoshop(PSD)"};
    for (int kind = 0; kind <= 4; ++kind) {
        e.Block = TResourceBlock{kind, 10, 20};
        rows = IptcInfoRows(e);
        ASSERT_EQ(rows.size(), 2u) << kind;
        EXPECT_EQ(rows[1].Text, QStringLiteral("保存方式"));
        EXPECT_EQ(rows[1].Value, QString::fromLatin1(forms[kind]));
    }
}

// Photoshop resources and IPTC records of camera files, as exiftool reads them: the storage form, the
// resources under their own node, the records under the group.
TEST(InfoItems, IptcPageOfFixtures)
{
    const struct {
        const char* File;
        const char* Form;
        int Resources;   // children of "AdobeResource"; -1 when there is no such node
        int Key;         // one record
        const char* Value;
        int Keywords;    // records of key 2:25
    } cases[] = {
        {"IPTC.jpg", "Photoshop(JPEG)", 20, 2 * 256 + 120, "A witty caption", 3},
        {"PhotoMechanic.jpg", "Photoshop(JPEG)", 3, 2 * 256 + 80, "Photographer", 4},
        {"ExifTool.tif", "Photoshop(TIFF)", -1, 2 * 256 + 5, "This is the title", 3}, // IPTC in a TIFF tag
        {"Nikon.nef", "Photoshop(TIFF)", -1, 2 * 256 + 90, "Kingston", 0},
        {"Photoshop.psd", "Photoshop(PSD)", 22, 2 * 256 + 122, "Me too", 0},
    };
    for (const auto& c : cases) {
        const TImageCache* e = TFixtureList::Get().Find(c.File);
        ASSERT_TRUE(e) << c.File;
        const std::vector<TInfoRow> rows = IptcInfoRows(*e);
        expectTreeOrder(rows, c.File);
        ASSERT_GE(rows.size(), 3u) << c.File;
        EXPECT_EQ(rows[0].Text, QStringLiteral("IPTC情報"));
        EXPECT_TRUE(rows[0].Expanded);
        EXPECT_EQ(rows[1].Text, QStringLiteral("保存方式"));
        EXPECT_EQ(rows[1].Value, QString::fromLatin1(c.Form)) << c.File;
        const TInfoRow* node = findRow(rows, QStringLiteral("AdobeResource"));
        int resources = -1, keywords = 0;
        if (node) {
            resources = 0;
            for (const TInfoRow& r : rows)
                resources += r.Parent == node - rows.data() ? 1 : 0;
            const TInfoRow* iptc = findRow(rows, QStringLiteral("IPTC-NAA"));
            ASSERT_TRUE(iptc) << c.File;
            EXPECT_EQ(iptc->Key, 1028);
        }
        EXPECT_EQ(resources, c.Resources) << c.File;
        bool found = false;
        for (const TInfoRow& r : rows) {
            if (r.Parent == 0 && r.Key == c.Key) {
                found = true;
                EXPECT_EQ(r.Value, QString::fromUtf8(c.Value)) << c.File;
            }
            keywords += r.Parent == 0 && r.Key == 2 * 256 + 25 ? 1 : 0;
        }
        EXPECT_TRUE(found) << c.File;
        EXPECT_EQ(keywords, c.Keywords) << c.File;
    }
}
