// The comparison-sheet run over folders of small JPEGs: the rows it draws and the pages it writes,
// where the parts land on a page, the row limit, stopping, a full disk, a page that would replace
// one of its own pictures and an existing page file.
#include "compare/core/SheetPage.h"
#include "compare/frames/SheetRunner.h"
#include "picture/ImageIO.h"
#include "platform/SafeFile.h"
#include "tests/TestFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Left half white, right half a colour; the clipping view shows the white half as (234, 248, 139).
const QColor kColour(40, 90, 160);

QImage HalfWhite()
{
    QImage image(300, 200, QImage::Format_BGR888);
    image.fill(Qt::white);
    for (int y = 0; y < 200; ++y)
        for (int x = 150; x < 300; ++x)
            image.setPixelColor(x, y, kColour);
    return image;
}

bool Near(const QColor& a, const QColor& b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether a pixel darker than mid-grey lies in Rect of Page.
bool HasInk(const QImage& page, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                return true;
    return false;
}

class SheetRunTest : public TTempFolderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("b")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
        const QImage picture = HalfWhite();
        for (int k = 1; k <= 5; ++k)
            ASSERT_TRUE(SaveImageFile(Path(QStringLiteral("a/%1.jpg").arg(k)), picture, 95));
        for (int k = 1; k <= 3; ++k)
            ASSERT_TRUE(SaveImageFile(Path(QStringLiteral("b/%1.jpg").arg(k)), picture, 95));
        request.Paths[0] = Path(QStringLiteral("a/1.jpg"));
        request.Paths[1] = Path(QStringLiteral("b/1.jpg"));
        request.Folder = Path(QStringLiteral("out/"));
        request.Prefix = QStringLiteral("cmp");
        request.Workers = 3;
    }
    void TearDown() override { SafeFileFaultHook = nullptr; }

    // Runs the request; Lines gets the log without the cells' own lines.
    TSheetReport Run()
    {
        TSheetCallbacks callbacks;
        callbacks.Abort = &abort;
        callbacks.Log = [this](const QString& line) {
            if (line.contains(QStringLiteral("段目")) || line.contains(QStringLiteral("ページ目"))
                || line.contains(QStringLiteral("終了しました")))
                lines.append(line);
            if (onLog)
                onLog(line);
        };
        callbacks.AskReplace = askReplace;
        return RunSheet(request, callbacks);
    }
    QStringList OutFiles() const { return QDir(Path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden); }

    TSheetRequest request;
    std::atomic<bool> abort{false};
    QStringList lines;
    std::function<void(const QString&)> onLog;
    std::function<TSheetReplace(const QString&)> askReplace;
};

} // namespace

// Column 1 shows a/3.jpg .. a/5.jpg and column 2 b/1.jpg .. b/3.jpg; pane 6 steps through a/1.jpg ..
// a/5.jpg. After each row every pane steps on, and the run ends after the row in which all nine are
// empty: that row is drawn (empty) and counted. On "5列縦" (four rows a page) pane 6 is never drawn
// but keeps the run going to row 5; on "8列横" (three rows a page) it is column 6.
TEST_F(SheetRunTest, RowsAndPages)
{
    request.Paths[0] = Path(QStringLiteral("a/3.jpg"));
    request.Paths[5] = Path(QStringLiteral("a/1.jpg"));
    const QStringList rows6{"1段目の処理を開始します", "2段目の処理を開始します", "3段目の処理を開始します"};
    const struct {
        int Limit, Format;
        int Rows;
        QStringList Pages;
        QStringList Lines;
    } cases[] = {
        {0, 0, 6, {"cmp001.jpg", "cmp002.jpg"},
         rows6 + QStringList{"4段目の処理を開始します", "1ページ目に改ページ処理します", "5段目の処理を開始します",
                             "6段目の処理を開始します", "すべてのフォルダの画像が終了しました"}},
        {0, 1, 6, {"cmp001.jpg", "cmp002.jpg"},
         rows6 + QStringList{"1ページ目に改ページ処理します", "4段目の処理を開始します", "5段目の処理を開始します",
                             "6段目の処理を開始します", "2ページ目に改ページ処理します",
                             "すべてのフォルダの画像が終了しました"}},
        {4, 0, 4, {"cmp001.jpg"},
         rows6 + QStringList{"4段目の処理を開始します", "1ページ目に改ページ処理します", "指定した段数が終了しました"}},
        {2, 1, 2, {"cmp001.jpg"}, {"1段目の処理を開始します", "2段目の処理を開始します", "指定した段数が終了しました"}},
        // The limit reaches the closing empty row: the end of the folders is what is said.
        {6, 0, 6, {"cmp001.jpg", "cmp002.jpg"},
         rows6 + QStringList{"4段目の処理を開始します", "1ページ目に改ページ処理します", "5段目の処理を開始します",
                             "6段目の処理を開始します", "すべてのフォルダの画像が終了しました"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.Limit << ", format " << c.Format);
        for (const QString& f : OutFiles())
            QFile::remove(Path(QStringLiteral("out/") + f));
        lines.clear();
        request.RowLimit = c.Limit;
        request.Format = c.Format;
        EXPECT_EQ(EstimateSheetRows(request), c.Rows);
        const TSheetReport report = Run();
        EXPECT_TRUE(report.Error.isEmpty()) << report.Error.toStdString();
        EXPECT_FALSE(report.Stopped);
        EXPECT_EQ(report.Rows, c.Rows);
        EXPECT_EQ(lines, c.Lines);
        EXPECT_EQ(OutFiles(), c.Pages);
        if (c.Limit != 0)
            continue;
        // The second page, read back by Qt's own JPEG reader: pane 6's rows 4 and 5 in column 6 of
        // "8列横", nothing at all on "5列縦"; the closing row is empty either way.
        const QImage second(Path(QStringLiteral("out/cmp002.jpg")));
        ASSERT_FALSE(second.isNull());
        const TSheetGeometry g(SheetFormat(c.Format));
        const int firstRow = c.Format == 0 ? 4 : 3; // 0-based run row at the top of page 2
        for (int r = 0; r < 6 - firstRow; ++r) {
            const bool drawn = c.Format == 1 && firstRow + r < 5;
            for (int column = 0; column < g.Format().Columns; ++column)
                EXPECT_EQ(HasInk(second, QRect(g.CellOrigin(column, r), QSize(g.CellWidth(), 2 * g.CellHeight() + 40))),
                          drawn && column == 5)
                    << "row " << firstRow + r << ", column " << column;
        }
    }

    // With every pane empty one empty row is drawn and one page written that carries only its footer.
    for (const auto& f : OutFiles())
        QFile::remove(Path(QStringLiteral("out/") + f));
    lines.clear();
    request = TSheetRequest{.Folder = request.Folder, .Prefix = request.Prefix};
    EXPECT_EQ(EstimateSheetRows(request), 1);
    const TSheetReport none = Run();
    EXPECT_EQ(none.Rows, 1);
    EXPECT_EQ(lines, (QStringList{"1段目の処理を開始します", "すべてのフォルダの画像が終了しました"}));
    ASSERT_EQ(OutFiles(), QStringList{"cmp001.jpg"});
    const QImage page(Path(QStringLiteral("out/cmp001.jpg")));
    ASSERT_EQ(page.size(), QSize(3150, 4455));
    const TSheetGeometry g(SheetFormat(0));
    EXPECT_FALSE(HasInk(page, QRect(0, 0, page.width(), g.FooterOrigin().y() - 2)));
    EXPECT_TRUE(HasInk(page, QRect(g.FooterOrigin(), QSize(200, 16))));
}

// Where the parts of the cells land on the first page, read back from its file.
TEST_F(SheetRunTest, PagePixelsFollowTheGeometry)
{
    request.Paths[1].clear(); // column 2 blank
    request.Paths[2] = Path(QStringLiteral("b/1.jpg"));
    // A camera's file for the texts and the header.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("c")));
    request.Paths[3] = Path(QStringLiteral("c/Canon.jpg"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVI_FIXTURES "/Canon.jpg"), request.Paths[3]));
    ASSERT_TRUE(Run().Error.isEmpty());
    QImage page;
    ASSERT_TRUE(LoadImageFile(Path(QStringLiteral("out/cmp001.jpg")), page));
    const TSheetGeometry g(SheetFormat(0));
    ASSERT_EQ(page.size(), QSize(3150, 4455));
    const int ch = g.CellHeight();
    for (int row = 0; row < 3; ++row) { // b runs out after three rows
        const QPoint o = g.CellOrigin(2, row);
        // 300 x 200 fitted into 620 x 482: 620 x 413, white then the colour.
        EXPECT_TRUE(Near(page.pixelColor(o + QPoint(100, 200)), Qt::white)) << row;
        EXPECT_TRUE(Near(page.pixelColor(o + QPoint(500, 200)), kColour)) << row;
        EXPECT_TRUE(Near(page.pixelColor(o + QPoint(300, 450)), Qt::white)) << row; // below the photo
        // The clipping view, 300 x 200 at (0, ch): the white half marked, the colour half grey.
        EXPECT_TRUE(Near(page.pixelColor(o + QPoint(50, ch + 100)), QColor(234, 248, 139))) << row;
        const int grey = 127 + 50; // Y 82
        EXPECT_TRUE(Near(page.pixelColor(o + QPoint(250, ch + 100)), QColor(grey, grey, grey))) << row;
        EXPECT_TRUE(Near(page.pixelColor(o + QPoint(150, ch + 215)), Qt::white)) << row; // below it
        // The corners of the histogram and chart boxes: black.
        for (const QRect& box : {g.HistogramRect(), g.LabChartRect(), g.UVChartRect()})
            EXPECT_TRUE(Near(page.pixelColor(o + box.topLeft() + QPoint(2, 2)), Qt::black)) << row;
        // Three text lines under the parts, none further down.
        EXPECT_TRUE(HasInk(page, QRect(o + QPoint(0, 2 * ch), QSize(g.CellWidth(), 32)))) << row;
        EXPECT_FALSE(HasInk(page, QRect(o + QPoint(0, 2 * ch + 34), QSize(g.CellWidth(), 14)))) << row;
    }
    // The blank column and the empty cell of row 4 stay white.
    EXPECT_FALSE(HasInk(page, QRect(g.CellOrigin(1, 0), g.CellSize())));
    EXPECT_FALSE(HasInk(page, QRect(g.CellOrigin(2, 3), QSize(g.CellWidth(), 2 * ch + 40))));
    EXPECT_TRUE(Near(page.pixelColor(g.CellOrigin(2, 3) + QPoint(500, 200)), Qt::white));
    // The camera's header over its column (the other pictures have none), its texts in three lines,
    // and the footer.
    EXPECT_FALSE(HasInk(page, QRect(0, 0, g.CellOrigin(3, 0).x(), 40)));
    EXPECT_TRUE(HasInk(page, QRect(g.CellOrigin(3, 0).x(), 0, 600, 40)));
    for (int line = 0; line < 3; ++line)
        EXPECT_TRUE(HasInk(page, QRect(g.CellOrigin(3, 0) + QPoint(0, g.TextLineTop(line) + 4), QSize(600, 5)))) << line;
    EXPECT_TRUE(HasInk(page, QRect(g.FooterOrigin(), QSize(200, 16))));
}

// Stopping leaves no page file, whole or in part, and no temporary file: at the start of a row, or
// while the first page is being written.
TEST_F(SheetRunTest, StopLeavesNoPartOfAPage)
{
    request.RowLimit = 4;
    for (bool whileWriting : {false, true}) {
        abort = false;
        onLog = [&](const QString& line) {
            if (!whileWriting && line == QStringLiteral("2段目の処理を開始します"))
                abort = true;
        };
        bool writing = false;
        SafeFileFaultHook = [&](TSafeStep step) {
            if (whileWriting && step == TSafeStep::Write) {
                writing = true;
                abort = true;
            }
            return 0;
        };
        const TSheetReport report = Run();
        EXPECT_TRUE(report.Stopped) << whileWriting;
        EXPECT_TRUE(report.Error.isEmpty()) << report.Error.toStdString();
        EXPECT_TRUE(report.Pages.isEmpty());
        EXPECT_EQ(writing, whileWriting);
        EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
    }
}

// A full disk ends the run with the file and the reason named, and leaves nothing behind.
TEST_F(SheetRunTest, FullDiskGivesAClearError)
{
    SafeFileFaultHook = [](TSafeStep step) { return step == TSafeStep::Write ? ENOSPC : 0; };
    const TSheetReport report = Run();
    EXPECT_FALSE(report.Stopped);
    EXPECT_TRUE(report.Pages.isEmpty());
    EXPECT_TRUE(report.Error.contains(QStringLiteral("cmp001.jpg"))) << report.Error.toStdString();
    EXPECT_TRUE(report.Error.contains(SystemErrorText(ENOSPC))) << report.Error.toStdString();
    EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
}

// A page file that is one of the page's own pictures is never written over; another existing file
// is replaced only when the user says so.
TEST_F(SheetRunTest, ExistingFiles)
{
    // The pictures of folder a are named like the pages: page 1 would be a/x001.jpg, its first cell.
    for (int k = 1; k <= 2; ++k)
        ASSERT_TRUE(QFile::rename(Path(QStringLiteral("a/%1.jpg").arg(k)), Path(QStringLiteral("a/x00%1.jpg").arg(k))));
    TSheetRequest own = request;
    own.Paths = {Path(QStringLiteral("a/x001.jpg"))};
    own.Folder = Path(QStringLiteral("a/"));
    own.Prefix = QStringLiteral("x");
    const QByteArray before = ReadTestFile(Path(QStringLiteral("a/x001.jpg")));
    std::swap(request, own);
    bool asked = false;
    askReplace = [&](const QString&) {
        asked = true;
        return TSheetReplace::Replace;
    };
    const TSheetReport refused = Run();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(refused.Error.contains(QStringLiteral("x001.jpg"))) << refused.Error.toStdString();
    QFile source(Path(QStringLiteral("a/x001.jpg")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(source.readAll(), before);
    std::swap(request, own);

    const QByteArray old("an older page");
    for (TSheetReplace answer : {TSheetReplace::Stop, TSheetReplace::Replace}) {
        const QString page = Write(QStringLiteral("out/cmp001.jpg"), old);
        QStringList questions;
        askReplace = [&](const QString& path) {
            questions.append(path);
            return answer;
        };
        const TSheetReport report = Run();
        EXPECT_EQ(questions, QStringList{page});
        EXPECT_EQ(report.Stopped, answer == TSheetReplace::Stop);
        EXPECT_TRUE(report.Error.isEmpty()) << report.Error.toStdString();
        QImage written;
        EXPECT_EQ(LoadImageFile(page, written), answer == TSheetReplace::Replace);
        EXPECT_EQ(OutFiles().size(), answer == TSheetReplace::Replace ? 2 : 1); // 001 and 002, or the old one
    }
}
