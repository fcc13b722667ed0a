// The reader keeps no state between calls: eight threads reading the fixtures at once give the
// records that one thread gives.
#include "tests/tools/ExifRecordText.h"

#include <QDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(ExifReaderThreads, EightThreadsGiveTheRecordsOfOne)
{
    const QStringList names = QDir(QStringLiteral(ORVI_FIXTURES)).entryList(QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 40);
    QStringList files;
    for (const QString& n : names)
        files << QStringLiteral(ORVI_FIXTURES "/") + n;
    QStringList expected;
    for (const QString& f : files)
        expected << ExifRecordText(f);

    constexpr int Threads = 8, Rounds = 5;
    std::vector<QStringList> results(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            for (int r = 0; r < Rounds; ++r)
                for (int i = 0; i < files.size(); ++i) {
                    // Each thread starts at a different file so that different files are read at once.
                    const int k = (i + t * 7) % static_cast<int>(files.size());
                    const QString text = ExifRecordText(files[k]);
                    if (text != expected[k])
                        results[static_cast<size_t>(t)] << files[k];
                }
        });
    for (auto& w : workers)
        w.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_TRUE(results[static_cast<size_t>(t)].isEmpty())
            << "thread " << t << " differs on " << results[static_cast<size_t>(t)].join(QLatin1Char(' ')).toStdString();
}
