// Comparison files whose comment the window's memo could not lay out in time: one line of 1 MB or of
// nearly 16 MB, and a million or eight million "\n" escapes. Each opens in the compare window, memo
// drawn, within the budget of CPU time and peak memory growth; the memo shows the comment's start
// with a note that it was cut, and saving over the file never cuts the comment.
#include "compare/core/ComparisonFile.h"
#include "compare/core/ProfileFile.h"
#include "compare/form/MultiForm.h"
#include "tests/TestFile.h"
#include "tests/robustness/BudgetMeter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

TEST(CommentMemo, LongCommentsOpenWithinTheBudgetAndStayWholeInTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray head = "[CMP]\r\nzoom=100\r\ncomment=";
    const struct {
        std::string name;
        QByteArray comment;  // as written in the file
        bool cut;
    } cases[] = {
        {"two short lines", "first line\\nsecond line", false},
        {"one line of 1 MB", QByteArray(1 << 20, 'x'), true},
        {"one line of nearly 16 MB", QByteArray(TProfileFile::kMaxFileSize - 64, 'x'), true},
        {"a million escapes", QByteArray("\\n").repeated(1'000'000), true},
        {"eight million escapes", QByteArray("\\n").repeated(8'000'000) + "end", true},
    };
    for (const auto& c : cases) {
        const QString cmp = dir.filePath(QStringLiteral("comment.cmp"));
        ASSERT_TRUE(WriteTestFile(cmp, head + c.comment + "\r\n")) << c.name;
        TMultiForm form;
        QString reported;
        form.Report = [&](const QString& text) { reported += text; };
        form.resize(786, 625);
        form.show();
        QApplication::processEvents();

        const budget::TPeakGrowth memory;
        const budget::TMeter meter;
        ASSERT_TRUE(form.OpenComparison(cmp)) << c.name;
        QApplication::processEvents();
        (void)form.grab();  // the memo laid out and drawn
        const double cpu = meter.CpuSeconds();
        const std::int64_t peak = memory.KiB();
        std::printf("%s: %.3f s of CPU, peak grew %lld KiB\n", c.name.c_str(), cpu, static_cast<long long>(peak));
        EXPECT_LE(cpu, budget::kMaxCpuSeconds) << c.name;
        EXPECT_LE(peak, budget::kMaxPeakGrowthKiB) << c.name;

        EXPECT_TRUE(reported.isEmpty()) << c.name << ": " << reported.toStdString();
        const QString shown = form.MookMemo->toPlainText();
        EXPECT_TRUE(form.MookMemo->isVisibleTo(&form)) << c.name;
        EXPECT_LE(shown.count(QLatin1Char('\n')), kMemoLines) << c.name;
        EXPECT_LE(shown.size(), qsizetype(kMemoLines) * (kMemoLineChars + 1) + 100) << c.name;
        EXPECT_EQ(shown.contains(QStringLiteral("一部だけを表示")), c.cut) << c.name;
        if (!c.cut)
            EXPECT_EQ(shown, QStringLiteral("first line\nsecond line"));

        // Saved over (or refused with a reason when the file would pass the reader's size), the file
        // still holds the comment as it was.
        EXPECT_TRUE(form.SaveComparison(cmp) || !reported.isEmpty()) << c.name;
        EXPECT_TRUE(ReadTestFile(cmp).contains("comment=" + c.comment + "\r\n")) << c.name;
    }
}
