#include "viewer/core/PixelReadout.h"

#include "colour/ColourConvert.h"
#include "metadata/NumText.h"

std::optional<QString> PixelReadoutText(const TReadoutChoice& choice, const QString& hint, const QImage& picture,
                                        int column, int row)
{
    if (choice.Exif && !choice.Rgb && !choice.Lab && !choice.Luv)
        return std::nullopt;
    if (picture.format() != QImage::Format_BGR888 || column < 0 || row < 0 || column >= picture.width()
        || row >= picture.height())
        return std::nullopt;
    QString text = choice.Exif ? hint : QString();
    text += DelphiFormat(u" (%d,%d)  ", {column, row});
    const uchar* p = picture.constScanLine(row) + 3 * column;
    const int red = p[2], green = p[1], blue = p[0];
    if (choice.Rgb)
        text += DelphiFormat(u"R:%4d  G:%4d  B:%4d  ", {red, green, blue});
    const std::uint8_t space = choice.AdobeRgb ? 1 : 0;
    if (choice.Lab) {
        double l, a, b;
        RGBToLab(red / 255.0, green / 255.0, blue / 255.0, space, l, a, b);
        text += DelphiFormat(u"L:%4d  a:%4d  b:%4d  ", {RoundHalfEven(l), RoundHalfEven(a), RoundHalfEven(b)});
    }
    if (choice.Luv) {
        double l, u, v;
        RGBToLuv(red / 255.0, green / 255.0, blue / 255.0, space, l, u, v);
        text += DelphiFormat(u"L:%4d  u:%4d  v:%4d ", {RoundHalfEven(l), RoundHalfEven(u), RoundHalfEven(v)});
    }
    if (choice.Lab || choice.Luv)
        text += choice.AdobeRgb ? QStringLiteral("(AdobeRGB)") : QStringLiteral("(sRGB)");
    return text;
}
