#pragma once
// Small camera-like JPEGs for the viewer's tests: a picture in two colour halves, optionally with an
// Exif segment that carries an orientation and an embedded thumbnail of its own two colours.
#include "tests/metadata/ExifBuilder.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSize>
#include <QThread>
#include <functional>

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
// an Exif IFD and, when Thumbnail is not empty, IFD1 pointing at it.
inline QByteArray ExifJpeg(const QByteArray& picture, int orientation, const QByteArray& thumbnail = {})
{
    using namespace exif_test;
    TTiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, "Maker"), Ascii(272, "Model X"),
                                            Short(274, {static_cast<std::uint32_t>(orientation)}), Long(34665, {0})});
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
