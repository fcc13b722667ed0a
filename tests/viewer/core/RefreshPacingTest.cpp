#include "viewer/core/RefreshPacing.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
// Runs notices at the given times (milliseconds) through a pacing and a simulated one-shot timer;
// returns the times at which refreshes ran, up to End.
std::vector<qint64> Refreshes(const std::vector<qint64>& notices, qint64 end)
{
    TRefreshPacing pacing;
    std::vector<qint64> done;
    qint64 due = -1;
    size_t next = 0;
    for (qint64 t = 0; t <= end; ++t) {
        if (due >= 0 && t >= due) {
            done.push_back(t);
            pacing.Refreshed();
            due = -1;
        }
        while (next < notices.size() && notices[next] == t)
            due = t + pacing.Notice(notices[next++]);
    }
    return done;
}
} // namespace

TEST(RefreshPacing, OneRefreshAfterABurstAndAtLeastEveryThreeSecondsWhileBusy)
{
    // Twenty notices 10 ms apart: one refresh a second after the last.
    std::vector<qint64> burst;
    for (int i = 0; i < 20; ++i)
        burst.push_back(i * 10);
    EXPECT_EQ(Refreshes(burst, 5000), std::vector<qint64>{1190});

    // Notices every 50 ms for ten seconds: a refresh every three seconds, one a second after the end.
    std::vector<qint64> busy;
    for (qint64 t = 0; t < 10000; t += 50)
        busy.push_back(t);
    const std::vector<qint64> done = Refreshes(busy, 15000);
    ASSERT_GE(done.size(), 3u);
    qint64 last = 0;
    for (qint64 t : done) {
        EXPECT_LE(t - last, TRefreshPacing::Longest + 50) << t;
        last = t;
    }
    EXPECT_EQ(done.back(), 9950 + TRefreshPacing::Quiet);
}
