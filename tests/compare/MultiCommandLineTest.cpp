// The compare program's command line: what lands in which pane, the comparison file, the switch, the
// entries that are not regular files, and the base folder for relative comparison-file entries.
#include "compare/core/MultiCommandLine.h"
#include "tests/TestFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

namespace {

// A folder with pictures a.jpg .. k.jpg, comparison files x.cmp and Y.CMP, a sub-folder "sub", a
// folder named "d.cmp", a FIFO "pipe.jpg" and a FIFO "pipe.cmp".
class MultiCommandLineTest : public ::testing::Test {
protected:
    // Builds the fixture folder afresh for each test; any failed step here stops the test before
    // its body runs, so no case runs against a half-made folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Eleven pictures, a to k, so that the "past nine" case has two arguments, j and k, left
        // over beyond the nine panes.
        for (char c = 'a'; c <= 'k'; ++c)
            ASSERT_TRUE(WriteTestFile(P(QStringLiteral("%1.jpg").arg(QLatin1Char(c))), "\xFF\xD8\xFF\xD9"));
        // x.cmp names a.jpg, so the last test can show that a command-line comparison file gives
        // its relative entries no base.
        ASSERT_TRUE(WriteTestFile(P("x.cmp"), "[CMP]\nfile0=a.jpg\n"));
        ASSERT_TRUE(WriteTestFile(P("Y.CMP"), "[CMP]\n"));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
        ASSERT_TRUE(WriteTestFile(P("sub/e.jpg"), "\xFF\xD8\xFF\xD9"));
        // A folder whose name ends in ".cmp" checks that the parser goes by the entry's kind, not
        // only by its extension.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("d.cmp")));
        // mkfifo returns 0 on success. A FIFO is never a regular file, and opening one for reading
        // would wait for a writer, so these entries must be refused without being opened.
        ASSERT_EQ(::mkfifo(QFile::encodeName(P("pipe.jpg")).constData(), 0600), 0);
        ASSERT_EQ(::mkfifo(QFile::encodeName(P("pipe.cmp")).constData(), 0600), 0);
    }

    // The path of a name in the folder; names starting with '!' stand as they are, names starting with
    // '@' are taken in the current folder.
    QString P(const char* name) const { return P(QString::fromUtf8(name)); }
    // Expected values are written as bare names and mapped here. For example,
    // P("!-makeprintimage") gives "-makeprintimage", and P("@-makeprintimage") gives the current
    // folder plus "/-makeprintimage", which is the full path the parser makes of a relative
    // argument.
    QString P(const QString& name) const
    {
        if (name.startsWith(QLatin1Char('!')))
            return name.mid(1);
        if (name.startsWith(QLatin1Char('@')))
            return QDir::current().filePath(name.mid(1));
        // An empty name stays empty, so case fields left as "" compare equal to the parser's empty
        // results.
        return name.isEmpty() ? name : m_dir.filePath(name);
    }
    // Keeps the order of the names, so the parser's lists are checked entry by entry and in
    // sequence.
    QStringList Ps(const std::vector<const char*>& names) const
    {
        QStringList paths;
        for (const char* n : names)
            paths.append(P(n));
        return paths;
    }

    // The temporary folder and everything made in it go away when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// Only the root, the label and the removable flag vary between cases; the device is the same for
// every volume.
TVolume Volume(const char* root, const char* label, bool removable)
{
    TVolume v;
    v.Root = QString::fromUtf8(root);
    v.Label = QString::fromUtf8(label);
    v.Device = QStringLiteral("/dev/sdz1");
    v.Removable = removable;
    return v;
}

TEST_F(MultiCommandLineTest, ArgumentsBecomePanesAComparisonFileOrTheSwitch)
{
    // Layout is the layout number the panes need: 2 for up to four panes, 3 for five or six, 4 for
    // seven or eight, 5 for nine. NotRegular lists arguments that are not regular files, including
    // an empty one, and Dropped lists those beyond the last pane.
    struct TCase {
        const char* Name;
        std::vector<const char*> Arguments;
        TMultiStart Start;
        std::vector<const char*> Panes; // pane 0 onwards; the rest empty
        int Layout;
        std::vector<const char*> NotRegular;
        std::vector<const char*> Dropped;
        const char* ComparisonFile;
        const char* Base;
    };
    // Worked case: seven arguments with one of them empty give six panes. The empty argument takes
    // no pane but is still listed in NotRegular, and six panes mean layout 3. A missing comparison
    // file still starts in comparison-file mode, with ComparisonFile left empty.
    const std::vector<TCase> cases = {
        {"no arguments", {}, TMultiStart::Nothing, {}, 2, {}, {}, "", ""},
        {"an empty first argument ends the reading", {"", "a.jpg"}, TMultiStart::Nothing, {}, 2, {}, {}, "", ""},
        {"the switch first: nothing is loaded", {"!-makeprintimage", "a.jpg", "b.jpg"}, TMultiStart::PrintImage,
         {}, 2, {}, {}, "", ""},
        {"the switch elsewhere is a path like any", {"a.jpg", "!-makeprintimage"}, TMultiStart::Pictures,
         {"a.jpg", "@-makeprintimage"}, 2, {"!-makeprintimage"}, {}, "", ""},
        {"two pictures keep the four-pane start", {"a.jpg", "b.jpg"}, TMultiStart::Pictures, {"a.jpg", "b.jpg"}, 2,
         {}, {}, "", ""},
        {"five pictures grow to six panes", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}, TMultiStart::Pictures,
         {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}, 3, {}, {}, "", ""},
        {"seven pictures: eight panes", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg"},
         TMultiStart::Pictures, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg"}, 4, {}, {}, "", ""},
        {"past nine the rest are dropped",
         {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg", "i.jpg", "j.jpg", "k.jpg"},
         TMultiStart::Pictures, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg", "i.jpg"}, 5,
         {}, {"j.jpg", "k.jpg"}, "", ""},
        {"a FIFO, a folder and a missing file keep their panes; an empty argument takes none",
         {"a.jpg", "pipe.jpg", "sub", "missing.jpg", "b.jpg", "", "c.jpg"}, TMultiStart::Pictures,
         {"a.jpg", "pipe.jpg", "sub", "missing.jpg", "b.jpg", "c.jpg"}, 3, {"pipe.jpg", "sub", "missing.jpg", ""},
         {}, "", ""},
        {"a missing file first keeps the others in their places", {"gone.jpg", "a.jpg", "b.jpg"},
         TMultiStart::Pictures, {"gone.jpg", "a.jpg", "b.jpg"}, 2, {"gone.jpg"}, {}, "", ""},
        {"a folder first is the base and takes the first pane", {"sub", "sub/e.jpg"}, TMultiStart::Pictures,
         {"sub", "sub/e.jpg"}, 2, {"sub"}, {}, "", "sub/"},
        {"a comparison file first: the rest are ignored", {"x.cmp", "a.jpg", "b.jpg"}, TMultiStart::ComparisonFile,
         {}, 2, {}, {}, "x.cmp", ""},
        {"the extension in upper case", {"Y.CMP"}, TMultiStart::ComparisonFile, {}, 2, {}, {}, "Y.CMP", ""},
        {"a comparison file after a picture is a picture path", {"a.jpg", "x.cmp"}, TMultiStart::Pictures,
         {"a.jpg", "x.cmp"}, 2, {}, {}, "", ""},
        {"a FIFO named .cmp is not read", {"pipe.cmp", "a.jpg"}, TMultiStart::ComparisonFile, {}, 2, {"pipe.cmp"},
         {}, "", ""},
        {"a folder named .cmp is not read", {"d.cmp"}, TMultiStart::ComparisonFile, {}, 2, {"d.cmp"}, {}, "", "d.cmp/"},
        {"a missing comparison file", {"gone.cmp"}, TMultiStart::ComparisonFile, {}, 2, {"gone.cmp"}, {}, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TMultiCommandLine line = ParseMultiCommandLine(Ps(c.Arguments), {});
        EXPECT_EQ(line.Start, c.Start);
        // Only the first Panes.size() entries are filled; the other panes are expected to be empty
        // strings.
        std::array<QString, kPaneCount> panes;
        for (size_t k = 0; k < c.Panes.size(); ++k)
            panes[k] = P(c.Panes[k]);
        for (int k = 0; k < kPaneCount; ++k)
            EXPECT_EQ(line.PaneFiles[k], panes[k]) << "pane " << k;
        EXPECT_EQ(line.Layout, c.Layout);
        EXPECT_EQ(line.NotRegular, Ps(c.NotRegular));
        EXPECT_EQ(line.Dropped, Ps(c.Dropped));
        EXPECT_EQ(line.ComparisonFile, P(c.ComparisonFile));
        EXPECT_EQ(line.BaseFolder, P(c.Base));
    }
}

TEST_F(MultiCommandLineTest, RelativeArgumentsBecomeFullPaths)
{
    // The parser makes relative arguments absolute against the current folder. The current folder
    // is therefore switched to the fixture folder for parsing only, and restored before any check,
    // so a failed check cannot leave later tests running in the wrong place.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const TMultiCommandLine pictures = ParseMultiCommandLine({QStringLiteral("a.jpg"), QStringLiteral("sub/e.jpg")}, {});
    const TMultiCommandLine cmp = ParseMultiCommandLine({QStringLiteral("x.cmp")}, {});
    const TMultiCommandLine folder = ParseMultiCommandLine({QStringLiteral("sub")}, {});
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(before));

    EXPECT_EQ(pictures.PaneFiles[0], here + QStringLiteral("/a.jpg"));
    EXPECT_EQ(pictures.PaneFiles[1], here + QStringLiteral("/sub/e.jpg"));
    EXPECT_EQ(cmp.ComparisonFile, here + QStringLiteral("/x.cmp"));
    // A base folder always ends with '/', here "sub" becoming ".../sub/".
    EXPECT_EQ(folder.BaseFolder, here + QStringLiteral("/sub/"));
}

TEST_F(MultiCommandLineTest, TheCompanionDiscIsTheFirstRemovableVolumeWithItsLabel)
{
    struct TCase {
        const char* Name;
        std::vector<TVolume> Volumes;
        const char* Root;
    };
    // Per the cases, only removable volumes whose label matches exactly count. Among those,
    // "/media/u/a" is chosen over "/media/u/b" in whichever order they are listed. A different
    // case, a trailing space, an extra suffix or an empty label all fail to match.
    const std::vector<TCase> cases = {
        {"none", {}, ""},
        {"the earlier mount point wins, whatever the listing's order",
         {Volume("/media/u/b", "K_VEMRA", true), Volume("/media/u/a", "K_VEMRA", true)}, "/media/u/a"},
        {"a fixed disk does not count",
         {Volume("/data", "K_VEMRA", false), Volume("/media/u/card", "K_VEMRA", true)}, "/media/u/card"},
        {"only a fixed disk", {Volume("/data", "K_VEMRA", false)}, ""},
        {"the label is exact", {Volume("/media/u/a", "k_vemra", true), Volume("/media/u/b", "K_VEMRA ", true),
                                Volume("/media/u/c", "K_VEMRA2", true), Volume("/media/u/d", "", true)}, ""},
        {"other labels are passed over", {Volume("/media/u/a", "NIKON D1", true),
                                          Volume("/run/media/u/K_VEMRA", "K_VEMRA", true)}, "/run/media/u/K_VEMRA"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TVolume> volumes(c.Volumes.begin(), c.Volumes.end());
        EXPECT_EQ(FindDiscRoot(volumes), QString::fromUtf8(c.Root));
        // The disc is the base whatever the arguments are; without one a folder argument is.
        const QString base = FindDiscBase(volumes, {P("sub"), P("a.jpg")});
        // With a disc found, the base is its root plus '/', whatever the arguments are. Without
        // one, the folder argument "sub" supplies the base.
        EXPECT_EQ(base, *c.Root ? QString::fromUtf8(c.Root) + QLatin1Char('/') : P("sub/"));
        // A comparison-file argument alone gives no base unless a disc is found.
        EXPECT_EQ(FindDiscBase(volumes, {P("x.cmp")}), *c.Root ? QString::fromUtf8(c.Root) + QLatin1Char('/') : "");
    }

    // Unlike the no-disc case in the last test, a found disc becomes the base even when the
    // argument is a comparison file.
    const TMultiCommandLine line = ParseMultiCommandLine({P("Y.CMP")}, {Volume("/media/u/a", "K_VEMRA", true)});
    EXPECT_EQ(line.Start, TMultiStart::ComparisonFile);
    EXPECT_EQ(line.BaseFolder, QStringLiteral("/media/u/a/"));
}

TEST_F(MultiCommandLineTest, ComparisonEntriesResolveToRegularFilesOnly)
{
    struct TCase {
        const char* Name;
        const char* Entry;
        const char* Base;
        const char* Expected;
    };
    // An entry is first tried as it stands, then joined to the base; a result comes back only for
    // a regular file. For example, "e.jpg" with the base ".../sub/" resolves to ".../sub/e.jpg".
    const std::vector<TCase> cases = {
        {"a file as it stands", "a.jpg", "", "a.jpg"},
        {"a file as it stands wins over the base", "a.jpg", "sub/", "a.jpg"},
        {"relative to the base", "!e.jpg", "sub/", "sub/e.jpg"},
        {"a relative entry without a base", "!e.jpg", "", ""},
        {"missing under the base too", "!none.jpg", "sub/", ""},
        {"an empty entry loads nothing", "", "sub/", ""},
        {"an empty entry loads nothing without a base", "", "", ""},
        {"a folder is not a file", "sub", "", ""},
        {"a FIFO is not opened", "pipe.jpg", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Relative entries ("!") are tried as they stand first, where the test runs (not the folder).
        EXPECT_EQ(ResolveComparisonEntry(P(c.Entry), P(c.Base)), P(c.Expected));
    }
    // Bare relative names joined to the fixture folder: the folder "sub" and the FIFO are still
    // refused after joining, while "a.jpg" is found.
    const QString base = m_dir.path() + QLatin1Char('/');
    EXPECT_EQ(ResolveComparisonEntry(QStringLiteral("sub"), base), QString());
    EXPECT_EQ(ResolveComparisonEntry(QStringLiteral("pipe.jpg"), base), QString());
    EXPECT_EQ(ResolveComparisonEntry(QStringLiteral("a.jpg"), base), P("a.jpg"));
}

// A comparison file opened from the command line is no base: its empty pane entries stay empty
// instead of loading the comparison file itself into every pane.
TEST_F(MultiCommandLineTest, AComparisonFileArgumentIsNoBaseForItsEntries)
{
    const TMultiCommandLine line = ParseMultiCommandLine({P("x.cmp")}, {});
    ASSERT_EQ(line.ComparisonFile, P("x.cmp"));
    EXPECT_TRUE(line.BaseFolder.isEmpty());
    // Without a base, an empty entry stays empty and is never turned into the comparison file's
    // own path.
    EXPECT_TRUE(ResolveComparisonEntry(QString(), line.BaseFolder).isEmpty());
    EXPECT_TRUE(ResolveComparisonEntry(QStringLiteral("a.jpg"), line.BaseFolder).isEmpty())
        << "a relative entry joined to the file's path";
}

} // namespace
