/*
 * Turns per-file outcomes into one batch summary: a heading with the done and total counts, one
 * flattened line per step that carries a message, and a list title.
 */
#include "viewer/core/FileSteps.h"

#include <algorithm>

TBatchSummary FileStepsSummary(const std::vector<TFileStep>& steps, const QString& doneText)
{
    const auto done = std::count_if(steps.begin(), steps.end(), [](const TFileStep& s) { return s.Done; });
    TBatchSummary s;
    s.Heading = QStringLiteral("%1 個のうち %2 個のファイル%3。").arg(steps.size()).arg(done).arg(doneText);
    bool notes = false, failures = false;
    for (const TFileStep& step : steps) {
        if (step.Message.isEmpty())
            continue;
        (step.Done ? notes : failures) = true;
        // One line a file: the list shows each on a row of its own.
        s.Lines << QString(step.Message).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    s.Failure = !s.Lines.isEmpty();
    // The title depends on whether the lines came from done steps (notes), failed steps, or both.
    s.ListTitle = notes && failures ? QStringLiteral("注意と、処理できなかったファイル:")
        : notes                     ? QStringLiteral("注意:")
                                    : QStringLiteral("処理できなかったファイル:");
    return s;
}
