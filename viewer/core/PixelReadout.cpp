/*
 * Reads one pixel of a BGR888 picture and turns it into status text. PixelValues converts its
 * bytes to RGB and to rounded Lab and Luv in the chosen working space. PixelReadoutText places the
 * chosen parts after the optional hint, and ReadoutSpaceText names the space once after the colour
 * values.
 */
#include "viewer/core/PixelReadout.h"

#include "colour/ColourConvert.h"
#include "metadata/NumText.h"

std::optional<TPixelValues> PixelValues(const QImage& picture, int column, int row, bool adobeRgb)
{
    if (picture.format() != QImage::Format_BGR888 || column < 0 || row < 0 || column >= picture.width()
        || row >= picture.height())
        return std::nullopt;
    // Format_BGR888 stores three bytes per pixel with blue first, so red is the third byte.
    const uchar* p = picture.constScanLine(row) + 3 * column;
    TPixelValues v;
    v.Red = p[2];
    v.Green = p[1];
    v.Blue = p[0];
    const std::uint8_t space = adobeRgb ? 1 : 0;
    double l, a, b;
    RGBToLab(v.Red / 255.0, v.Green / 255.0, v.Blue / 255.0, space, l, a, b);
    v.LabL = RoundHalfEven(l);
    v.LabA = RoundHalfEven(a);
    v.LabB = RoundHalfEven(b);
    RGBToLuv(v.Red / 255.0, v.Green / 255.0, v.Blue / 255.0, space, l, a, b);
    v.LuvL = RoundHalfEven(l);
    v.LuvU = RoundHalfEven(a);
    v.LuvV = RoundHalfEven(b);
    return v;
}

QString ReadoutSpaceText(bool adobeRgb)
{
    return adobeRgb ? QStringLiteral("(AdobeRGB)") : QStringLiteral("(sRGB)");
}

std::optional<QString> PixelReadoutText(const TReadoutChoice& choice, const QString& hint, const QImage& picture,
                                        int column, int row)
{
    // With only the summary chosen there are no pixel values to add, so the caller keeps its text.
    if (choice.Exif && !choice.Rgb && !choice.Lab && !choice.Luv)
        return std::nullopt;
    const std::optional<TPixelValues> v = PixelValues(picture, column, row, choice.AdobeRgb);
    if (!v)
        return std::nullopt;
    QString text = choice.Exif ? hint : QString();
    text += DelphiFormat(u" (%d,%d)  ", {column, row});
    if (choice.Rgb)
        text += DelphiFormat(u"R:%4d  G:%4d  B:%4d  ", {v->Red, v->Green, v->Blue});
    if (choice.Lab)
        text += DelphiFormat(u"L:%4d  a:%4d  b:%4d  ", {v->LabL, v->LabA, v->LabB});
    if (choice.Luv)
        text += DelphiFormat(u"L:%4d  u:%4d  v:%4d ", {v->LuvL, v->LuvU, v->LuvV});
    // The space is named once, after the Luv values when both Lab and Luv are shown.
    if (choice.Lab || choice.Luv)
        text += ReadoutSpaceText(choice.AdobeRgb);
    return text;
}
