// Damaged JPEGs through the marker editor's rewrite: every camera JPEG fixture cut at 64 lengths and
// with 200 seeded byte changes, rewritten with every kind of edit. A rewrite may fail (and then leaves
// its output empty) but never crashes, reads outside the file or hangs; one that succeeds gives a file
// whose marker walk is itself sound, so rewriting it again with nothing to change gives the same bytes.
#include "viewer/core/JpegMarkers.h"
#include "tests/robustness/DamagedRead.h"
#include "tests/TestFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

} // namespace

TEST(JpegMarkersRobustness, DamagedJpegsAreRewrittenOrRefusedCleanly)
{
    const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
    const QStringList names = fixtures.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 20);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    const QString out = dir.filePath(QStringLiteral("RETAG-out.tmp"));
    const QString again = dir.filePath(QStringLiteral("RETAG-again.tmp"));

    // The edits taken in turn: each exercises other drops and insertions.
    std::vector<TJpegMarkerOptions> edits(4);
    edits[0].ConvertToJfif = true;
    edits[0].Icc = TIccEdit::Add;
    edits[0].IccProfilePath = fixtures.filePath(QStringLiteral("ICC_Profile.icc"));
    edits[0].Comment = QStringLiteral("新しいコメント");
    edits[1].Icc = TIccEdit::Remove;
    edits[2].InitialComment = QStringLiteral("old");
    edits[2].Comment = QStringLiteral("new");
    edits[3].InitialComment = edits[3].Comment = QStringLiteral("kept");
    // Nothing changes: every segment is kept and nothing is added.
    const TJpegMarkerOptions keep = edits[3];

    robustness::TSlowest slowest;
    int rewrites = 0, succeeded = 0;
    for (int n = 0; n < names.size(); ++n) {
        const QByteArray original = ReadTestFile(fixtures.filePath(names[n]));
        std::mt19937 random(static_cast<unsigned>(3000 + n));
        robustness::ForEachDamaged(
            original, names[n].toStdString() + " (seed " + std::to_string(3000 + n) + ")", random, {},
            [&](const QByteArray& bytes, const std::string& what) {
                ASSERT_TRUE(WriteTestFile(in, bytes));
                ASSERT_TRUE(WriteTestFile(out, {}));
                const auto timer = robustness::ReadTimer();
                const TJpegMarkerResult r = RewriteMarkers(in, out, edits[size_t(rewrites++) % edits.size()]);
                slowest.Note(timer.Ms(), what);
                EXPECT_EQ(ReadTestFile(in), bytes) << what;
                if (!r.Ok) {
                    EXPECT_EQ(QFileInfo(out).size(), 0) << what;
                    return;
                }
                ++succeeded;
                ASSERT_TRUE(WriteTestFile(again, {}));
                const TJpegMarkerResult second = RewriteMarkers(out, again, keep);
                EXPECT_TRUE(second.Ok) << what << ": " << second.Message.toStdString();
                EXPECT_EQ(ReadTestFile(again), ReadTestFile(out)) << what;
            });
    }
    EXPECT_GT(succeeded, 0);
    std::printf("%d rewrites, %d succeeded; slowest %lld ms of CPU (%s)\n", rewrites, succeeded,
                static_cast<long long>(slowest.CpuMs), slowest.Case.c_str());
}
