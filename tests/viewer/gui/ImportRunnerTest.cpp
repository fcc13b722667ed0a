// The import's worker front: questions reach the window by signal and wait for its answer without
// holding up the event loop, statuses arrive per file, and closing while a question waits ends the
// worker.
#include "viewer/frames/ImportRunner.h"
#include "tests/TestFile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds n jobs from a fresh card folder into dest/sub, where file i holds 70000 + i bytes of the
// letter 'a' + i, so the recorded size matches what was written. The sub folder is left for each
// test to make.
TImportRequest Request(const QTemporaryDir& dir, int n)
{
    TImportRequest request;
    request.Destination = dir.filePath(QStringLiteral("dest"));
    QDir().mkpath(dir.filePath(QStringLiteral("card")));
    for (int i = 0; i < n; ++i) {
        const QString source = dir.filePath(QStringLiteral("card/IMG_%1.JPG").arg(i));
        EXPECT_TRUE(WriteTestFile(source, QByteArray(70000 + i, char('a' + i))));
        request.Jobs.push_back({source, request.Destination + QStringLiteral("/sub/%1.JPG").arg(i), 70000 + i});
    }
    return request;
}

TEST(ImportRunnerTest, QuestionsAreAnsweredFromTheWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TImportRequest request = Request(dir, 3);
    QDir().mkpath(request.Destination + QStringLiteral("/sub"));
    // A file already at job 1's target is what makes the runner raise a question with Index 1.
    ASSERT_TRUE(WriteTestFile(request.Jobs[1].Target, "in the way"));

    TImportRunner runner;
    std::vector<std::pair<int, TImportStatus>> statuses;
    QObject::connect(&runner, &TImportRunner::Status, [&](int index, TImportStatus status, const QString&) {
        statuses.emplace_back(index, status);
    });
    // Removing the blocking file before answering Retry lets the second attempt succeed, so the
    // report counts every job as done.
    QObject::connect(&runner, &TImportRunner::Question, [&](const TImportQuestion& q) {
        EXPECT_EQ(q.Index, 1);
        QFile::remove(request.Jobs[1].Target);
        runner.Answer(TImportAnswer::Retry);
    });
    QSignalSpy finished(&runner, &TImportRunner::Finished);
    ASSERT_TRUE(runner.Start(request));
    // A second Start while the first run is busy is refused.
    EXPECT_FALSE(runner.Start(request));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(runner.Busy());
    // The report is the second argument of Finished.
    const TImportReport report = finished.at(0).at(1).value<TImportReport>();
    EXPECT_TRUE(report.Success());
    // Each of the three indexes must have been reported both as Processing and as Copied, in any
    // order.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), std::make_pair(i, TImportStatus::Processing)), statuses.end());
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), std::make_pair(i, TImportStatus::Copied)), statuses.end());
    }
}

TEST(ImportRunnerTest, ClosingWhileAskingEndsTheWorker)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TImportRequest request = Request(dir, 2);
    // With one thread the second job can only follow the first, which the pending question holds.
    request.Threads = 1;
    QDir().mkpath(request.Destination + QStringLiteral("/sub"));
    ASSERT_TRUE(WriteTestFile(request.Jobs[0].Target, "in the way"));
    auto runner = std::make_unique<TImportRunner>();
    QSignalSpy asked(runner.get(), &TImportRunner::Question);
    ASSERT_TRUE(runner->Start(request));
    ASSERT_TRUE(asked.wait(20000));
    runner.reset();     // joins: the question is answered Cancel
    // Job 1 never ran, so its source stays and nothing reaches its target.
    EXPECT_FALSE(QFile::exists(request.Jobs[1].Target));
    EXPECT_TRUE(QFile::exists(request.Jobs[1].Source));
}

} // namespace
