// The status text that follows the pointer over a shown picture.
#include "viewer/core/PixelReadout.h"

#include "colour/ColourConvert.h"
#include "metadata/NumText.h"

#include <gtest/gtest.h>

namespace {
// A 4×2 picture whose pixel (3, 1) is pure red and every other one black.
QImage Picture()
{
    QImage picture(4, 2, QImage::Format_BGR888);
    picture.fill(Qt::black);
    uchar* p = picture.scanLine(1) + 3 * 3;
    p[0] = 0, p[1] = 0, p[2] = 255; // blue, green, red
    return picture;
}
} // namespace

TEST(PixelReadout, TextsByChoice)
{
    const QImage picture = Picture();
    const QString hint = QStringLiteral(" a.jpg  1/250秒");
    const struct {
        TReadoutChoice choice;
        int column, row;
        const char* text; // nullptr: the status text stays as it is
    } cases[] = {
        {{true, false, false, false, false}, 3, 1, nullptr}, // the summary alone is never overwritten
        {{false, false, false, false, false}, 0, 0, " (0,0)  "},
        {{true, true, false, false, false}, 3, 1, " a.jpg  1/250秒 (3,1)  R: 255  G:   0  B:   0  "},
        {{false, true, true, true, false}, 3, 1,
         " (3,1)  R: 255  G:   0  B:   0  L:  53  a:  80  b:  67  L:  53  u:  45  v:  52 (sRGB)"},
        {{false, false, false, true, false}, 0, 1, " (0,1)  L:   0  u:   0  v:   0 (sRGB)"},
        // Outside the picture, as over the margin around a small centred picture.
        {{false, true, false, false, false}, 4, 1, nullptr},
        {{false, true, false, false, false}, -1, 0, nullptr},
        {{false, true, false, false, false}, 0, 2, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> text = PixelReadoutText(c.choice, hint, picture, c.column, c.row);
        if (!c.text) {
            EXPECT_FALSE(text.has_value()) << c.column << "," << c.row;
            continue;
        }
        ASSERT_TRUE(text.has_value()) << c.text;
        EXPECT_EQ(text->toStdString(), std::string(c.text));
    }
}

// Adobe RGB changes the conversions and the closing name; the parts keep their order.
TEST(PixelReadout, AdobeRgbSpace)
{
    TReadoutChoice choice{false, true, true, true, true};
    const std::optional<QString> text = PixelReadoutText(choice, QString(), Picture(), 3, 1);
    ASSERT_TRUE(text.has_value());
    double l, a, b, u, v, lu;
    RGBToLab(1, 0, 0, 1, l, a, b);
    RGBToLuv(1, 0, 0, 1, lu, u, v);
    const QString expected = QStringLiteral(" (3,1)  R: 255  G:   0  B:   0  ")
        + DelphiFormat(u"L:%4d  a:%4d  b:%4d  ", {RoundHalfEven(l), RoundHalfEven(a), RoundHalfEven(b)})
        + DelphiFormat(u"L:%4d  u:%4d  v:%4d ", {RoundHalfEven(lu), RoundHalfEven(u), RoundHalfEven(v)})
        + QStringLiteral("(AdobeRGB)");
    EXPECT_EQ(*text, expected);
    EXPECT_NE(RoundHalfEven(a), 80) << "Adobe RGB red is not sRGB red";
}
