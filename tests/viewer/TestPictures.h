#pragma once
// Small camera-like JPEGs for the viewer's tests: a picture in two colour halves or in four quarters,
// as a camera stores it for an Exif orientation, optionally with an Exif segment that carries the
// orientation and an embedded thumbnail of its own.
#include "tests/metadata/ExifBuilder.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSize>
#include <QThread>
#include <array>
#include <cstring>
#include <functional>
#include <string>

namespace viewer_test {

// A baseline JPEG of Size whose first half (left when landscape, top when portrait) is First and
// whose second half is Second.
inline QByteArray HalvesJpeg(QSize size, QColor first, QColor second)
{
    const int w = size.width(), h = size.height();
    std::vector<std::uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool firstHalf = w >= h ? x < w / 2 : y < h / 2;
            const QColor c = firstHalf ? first : second;
            std::uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(c.red());
            p[1] = static_cast<std::uint8_t>(c.green());
            p[2] = static_cast<std::uint8_t>(c.blue());
        }
    exif_test::TPicture picture;
    picture.width = w;
    picture.height = h;
    return exif_test::Encode(picture, rgb);
}

// Picture (a JPEG) with an Exif segment right behind its start marker: IFD0 with the orientation,
// an Exif IFD (unless ExifIfd is false) and, when Thumbnail is not empty, IFD1 pointing at it.
inline QByteArray ExifJpeg(const QByteArray& picture, int orientation, const QByteArray& thumbnail = {},
                           bool exifIfd = true)
{
    using namespace exif_test;
    TTiff tiff;
    std::vector<TEntry> entries = {Ascii(271, "Maker"), Ascii(272, "Model X"),
                                   Short(274, {static_cast<std::uint32_t>(orientation)})};
    if (exifIfd)
        entries.push_back(Long(34665, {0}));
    const std::uint32_t ifd0 = tiff.AddIfd(entries);
    if (exifIfd)
        tiff.SetField(ifd0, 3, tiff.AddIfd({Rational(33434, 1, 125), Undefined(36864, "0220")}));
    if (!thumbnail.isEmpty()) {
        const std::uint32_t ifd1 =
            tiff.AddIfd({Short(259, {6}), Long(513, {0}), Long(514, {static_cast<std::uint32_t>(thumbnail.size())})});
        tiff.SetField(ifd1, 1, tiff.Append(thumbnail));
        tiff.SetLink(ifd0, ifd1);
    }
    return picture.left(2) + ExifSegment(tiff.Data) + picture.mid(2);
}

// The colour at Fraction of the way along the longer side, in the middle of the shorter one.
inline QColor AlongLongerSide(const QImage& image, double fraction)
{
    const int w = image.width(), h = image.height();
    return w >= h ? image.pixelColor(static_cast<int>(w * fraction), h / 2)
                  : image.pixelColor(w / 2, static_cast<int>(h * fraction));
}

inline bool Near(QColor a, QColor b, int tolerance = 48)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A baseline JPEG of Image (any format), at a high quality so that flat areas keep their colours.
inline QByteArray JpegOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> samples(static_cast<size_t>(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(&samples[static_cast<size_t>(y) * rgb.width() * 3], rgb.constScanLine(y),
                    static_cast<size_t>(rgb.width()) * 3);
    exif_test::TPicture picture;
    picture.width = rgb.width();
    picture.height = rgb.height();
    picture.quality = 95;
    return exif_test::Encode(picture, samples);
}

// A picture of Size in four quarters: Colours top left, top right, bottom left, bottom right. With
// a size that is not square every turn and mirror of it looks different.
inline QImage QuartersPicture(QSize size, const std::array<QColor, 4>& colours)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, colours[(y < size.height() / 2 ? 0 : 2) + (x < size.width() / 2 ? 0 : 1)]);
    return image;
}

// Upright as a camera stores it with the Exif Orientation value: the value says on which side of
// the picture as seen the stored picture's first row lies, and its first column.
inline QImage StoredAs(const QImage& upright, int orientation)
{
    const bool across = orientation >= 5; // rows and columns exchanged
    const int ws = across ? upright.height() : upright.width(), hs = across ? upright.width() : upright.height();
    QImage stored(ws, hs, QImage::Format_RGB888);
    for (int r = 0; r < hs; ++r)
        for (int c = 0; c < ws; ++c) {
            QPoint seen;
            switch (orientation) {
            case 2: seen = {ws - 1 - c, r}; break;          // first row at the top, first column at the right
            case 3: seen = {ws - 1 - c, hs - 1 - r}; break; // bottom, right
            case 4: seen = {c, hs - 1 - r}; break;          // bottom, left
            case 5: seen = {r, c}; break;                   // left, top
            case 6: seen = {hs - 1 - r, c}; break;          // right, top
            case 7: seen = {hs - 1 - r, ws - 1 - c}; break; // right, bottom
            case 8: seen = {r, ws - 1 - c}; break;          // left, bottom
            default: seen = {c, r}; break;                  // top, left
            }
            stored.setPixelColor(c, r, upright.pixelColor(seen));
        }
    return stored;
}

// Image shows what Reference shows, allowing for scale and JPEG error: the same shape, and near
// colours in the middle of each quarter.
inline bool SameQuarters(const QImage& image, const QImage& reference, std::string* why = nullptr)
{
    auto say = [&](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    if (image.isNull() || reference.isNull())
        return say("no picture");
    if ((image.width() > image.height()) != (reference.width() > reference.height()))
        return say("shape " + std::to_string(image.width()) + "x" + std::to_string(image.height()));
    for (const auto& [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
        const QColor got = image.pixelColor(static_cast<int>(image.width() * fx), static_cast<int>(image.height() * fy));
        const QColor want =
            reference.pixelColor(static_cast<int>(reference.width() * fx), static_cast<int>(reference.height() * fy));
        if (!Near(got, want))
            return say("at " + std::to_string(fx) + "," + std::to_string(fy) + " " + got.name().toStdString()
                       + " instead of " + want.name().toStdString());
    }
    return true;
}

// Runs the event loop until Done, or until Ms have passed; returns Done.
inline bool SpinUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}

} // namespace viewer_test
