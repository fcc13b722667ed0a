// The comparison sheet's page formats: cell sizes, the places of a cell's parts and the footer, and
// the page files' names.
#include "compare/core/SheetPage.h"

#include <gtest/gtest.h>

TEST(SheetPage, Geometry)
{
    const struct {
        int Format;
        QString Name;
        int Cw, Ch;
        QPoint Column2Row1, Footer;
    } cases[] = {
        {0, QStringLiteral("5列縦"), 620, 482, {1260, 1054}, {10, 4096}},
        {1, QStringLiteral("8列横"), 547, 450, {1114, 990}, {10, 2890}},
    };
    for (const auto& c : cases) {
        const TSheetGeometry g(SheetFormat(c.Format));
        EXPECT_EQ(g.Format().Name, c.Name);
        EXPECT_EQ(g.CellWidth(), c.Cw) << c.Format;
        EXPECT_EQ(g.CellHeight(), c.Ch) << c.Format;
        EXPECT_EQ(g.CellOrigin(0, 0), QPoint(0, 40));
        EXPECT_EQ(g.CellOrigin(2, 1), c.Column2Row1) << c.Format;
        EXPECT_EQ(g.FooterOrigin(), c.Footer) << c.Format;
    }
    // Inside a "5列縦" cell: the photo over the clipping view and the histogram, the charts below.
    const TSheetGeometry g(SheetFormat(0));
    EXPECT_EQ(g.PhotoBox(), QRect(0, 0, 620, 482));
    EXPECT_EQ(g.ClippingBox(), QRect(0, 482, 300, 231));
    EXPECT_EQ(g.HistogramRect(), QRect(310, 482, 310, 231));
    EXPECT_EQ(g.LabChartRect(), QRect(0, 723, 310, 231));
    EXPECT_EQ(g.UVChartRect(), QRect(310, 723, 310, 231));
    EXPECT_EQ(g.TextLineTop(0), 964);
    EXPECT_EQ(g.TextLineTop(2), 984);
}

TEST(SheetPage, FileNamesCountWithAtLeastThreeDigits)
{
    const struct {
        int Page;
        const char* Name;
    } cases[] = {{1, "/out/cmp001.jpg"}, {12, "/out/cmp012.jpg"}, {999, "/out/cmp999.jpg"}, {1000, "/out/cmp1000.jpg"}};
    for (const auto& c : cases)
        EXPECT_EQ(SheetPageFileName(QStringLiteral("/out/"), QStringLiteral("cmp"), c.Page), QString::fromUtf8(c.Name));
    EXPECT_EQ(SheetPageFileName(QStringLiteral("/out/"), QString(), 2), QStringLiteral("/out/002.jpg"));
}
