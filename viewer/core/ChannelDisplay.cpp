#include "viewer/core/ChannelDisplay.h"

#include "colour/ColourConvert.h"
#include "metadata/JpegDecode.h"
#include "metadata/NumText.h"
#include "platform/Cpus.h"
#include "viewer/core/DisplayTurn.h"


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {
constexpr QImage::Format kFormat = QImage::Format_BGR888;

// One pass over every pixel of a row: Rule(pixel) with the three bytes blue, green, red.
template <class TRule>
inline void ForEachPixel(uchar* p, int width, TRule rule)
{
    for (uchar* end = p + 3 * width; p != end; p += 3)
        rule(p);
}

// Clipped pixels are few in a photograph, so the rules test for them first and keep the common path
// short; this measures faster than masks computed for every pixel.
inline bool AnyClipped(const uchar* p) { return (p[0] == 255) | (p[1] == 255) | (p[2] == 255); }
inline bool AllClipped(const uchar* p) { return (p[0] & p[1] & p[2]) == 255; }

// The pass of one row for Type; Odd tells the row's parity (only the all-channel rule cares).
void PassRow(int type, uchar* row, int width, bool odd)
{
    switch (type) {
    case cdRed:
        ForEachPixel(row, width, [](uchar* p) { p[0] = p[1] = p[2]; });
        break;
    case cdBlue:
        ForEachPixel(row, width, [](uchar* p) { p[1] = p[2] = p[0]; });
        break;
    case cdGreen:
        ForEachPixel(row, width, [](uchar* p) { p[0] = p[2] = p[1]; });
        break;
    case cdBlinkAll:
        // One clipped channel: the other two become 0; two: on odd rows the third becomes 0; three:
        // white stays white. Either way the clipped channels stay 255 and the others become 0.
        ForEachPixel(row, width, [odd](uchar* p) {
            if (!AnyClipped(p))
                return;
            const int n = (p[0] == 255) + (p[1] == 255) + (p[2] == 255);
            if (n == 2 && !odd)
                return;
            for (int i = 0; i < 3; ++i)
                if (p[i] != 255)
                    p[i] = 0;
        });
        break;
    case cdBlinkBlue:
    case cdBlinkRed:
    case cdBlinkGreen: {
        const int k = type == cdBlinkBlue ? 0 : type == cdBlinkRed ? 2 : 1;
        ForEachPixel(row, width, [k](uchar* p) {
            if (p[k] == 255) {
                p[0] = static_cast<uchar>(255 - p[0]);
                p[1] = static_cast<uchar>(255 - p[1]);
                p[2] = static_cast<uchar>(255 - p[2]);
            }
        });
        break;
    }
    case cdBlinkWhite:
        ForEachPixel(row, width, [](uchar* p) {
            if (AllClipped(p))
                p[0] = p[1] = p[2] = 0;
        });
        break;
    case cdRedOver:
    case cdGreenOver:
    case cdBlueOver: {
        const int k = type == cdRedOver ? 2 : type == cdGreenOver ? 1 : 0;
        ForEachPixel(row, width, [k](uchar* p) {
            const uchar v = p[k];
            if (v == 255) {
                p[0] = p[1] = p[2] = 0;
                p[k] = 255;
            } else {
                p[0] = p[1] = p[2] = v;
            }
        });
        break;
    }
    case cdWhiteOver:
        ForEachPixel(row, width, [](uchar* p) {
            if (AllClipped(p)) {
                p[1] = 0; // magenta
            } else {
                p[0] = p[1] = p[2] = static_cast<uchar>(LuminanceGrey(p[2], p[1], p[0]));
            }
        });
        break;
    default: // cdPictureCheck: the picture as it is
        break;
    }
}

// Dest becomes a copy of the 24-bit Source. A frame of the same size that nobody else holds is
// written over: fresh memory of a camera-sized picture costs more to map than to copy.
void CopyPixels(const QImage& source, QImage& dest)
{
    if (dest.size() != source.size() || dest.format() != source.format() || !dest.isDetached()
        || dest.bytesPerLine() != source.bytesPerLine()) {
        dest = source.copy();
        return;
    }
    const qsizetype line = source.bytesPerLine();
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(dest.scanLine(y), source.constScanLine(y), static_cast<std::size_t>(line));
}
} // namespace

QString ChannelWorkingText(int type)
{
    switch (type) {
    case cdRed:
    case cdBlue:
    case cdGreen:
    case cdAll:
    case cdRedOver:
    case cdGreenOver:
    case cdBlueOver:
    case cdWhiteOver:
    case cdPictureCheck:
        return QStringLiteral("チャンネル抽出");
    case cdBlinkAll:
        return QStringLiteral("色飛び判定中");
    case cdBlinkBlue:
        return QStringLiteral("青飛び判定中");
    case cdBlinkRed:
        return QStringLiteral("赤飛び判定中");
    case cdBlinkGreen:
        return QStringLiteral("緑飛び判定中");
    case cdBlinkWhite:
        return QStringLiteral("白飛び判定中");
    case cdColourManaged:
        return QStringLiteral("色校正処理中");
    case cdYCbCrWarning:
        return QStringLiteral("RGB色域判定中");
    default:
        return QString();
    }
}

QString ChannelLabel(int type)
{
    switch (type) {
    case cdRed:
        return QStringLiteral("RED");
    case cdBlue:
        return QStringLiteral("BLUE");
    case cdGreen:
        return QStringLiteral("GREEN");
    case cdRedOver:
        return QStringLiteral("赤飛び域");
    case cdGreenOver:
        return QStringLiteral("緑飛び域");
    case cdBlueOver:
        return QStringLiteral("青飛び域");
    case cdWhiteOver:
        return QStringLiteral("白飛び域");
    case cdYCbCrWarning:
        return QStringLiteral("YCbCr警告");
    case cdPictureCheck:
        return QStringLiteral("画像判定");
    default:
        return QString();
    }
}

bool IsChannelBlink(int type) { return type >= cdBlinkAll && type <= cdBlinkWhite; }

bool HasChannelPixelPass(int type)
{
    return (type >= cdRed && type <= cdWhiteOver && type != cdAll) || type == cdPictureCheck;
}

bool ChannelPixelPass(int type, QImage& bitmap, const std::function<void(int row)>& progress)
{
    if (bitmap.format() != kFormat || !HasChannelPixelPass(type))
        return false;
    const int width = bitmap.width();
    const int height = bitmap.height();
    for (int y = 0; y < height; ++y) {
        if (y % 100 == 0 && progress)
            progress(y);
        if (type != cdPictureCheck)
            PassRow(type, bitmap.scanLine(y), width, (y & 1) != 0);
    }
    return true;
}

void BlackOutClipped(QImage& bitmap)
{
    if (bitmap.format() != kFormat)
        return;
    const int width = bitmap.width();
    for (int y = 0; y < bitmap.height(); ++y) {
        ForEachPixel(bitmap.scanLine(y), width, [](uchar* p) {
            if (AnyClipped(p))
                p[0] = p[1] = p[2] = 0;
        });
    }
}

QImage YCbCrWarningMap(const QImage& ycc)
{
    if (ycc.format() != kFormat)
        return QImage();
    const int width = ycc.width();
    const int height = ycc.height();
    QImage map(width, height, kFormat);
    if (map.isNull())
        return QImage();
    // The conversion's terms of Cb and Cr, taken from it with Y = 0 and the other sample at its
    // centre, where they come out exactly; adding Y to them gives the conversion's sums bit for bit.
    double redCr[256], greenCb[256], greenCr[256], blueCb[256];
    for (int v = 0; v < 256; ++v) {
        double r, g, b;
        YCbCrToRGB(0, v, 128, r, g, b);
        greenCb[v] = g;
        blueCb[v] = b;
        YCbCrToRGB(0, 128, v, r, g, b);
        redCr[v] = r;
        greenCr[v] = g;
    }
    // The rounding takes most of the time; bands of rows go to threads of their own.
    const uchar* const inBits = ycc.constBits();
    uchar* const outBits = map.bits();
    const qsizetype inLine = ycc.bytesPerLine();
    const qsizetype outLine = map.bytesPerLine();
    auto band = [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uchar* in = inBits + y * inLine;
            uchar* out = outBits + y * outLine;
            for (int x = 0; x < width; ++x, in += 3, out += 3) {
                const double luma = in[0];
                const std::int64_t red = RoundHalfEven(luma + redCr[in[2]]);
                const std::int64_t green = RoundHalfEven(luma + greenCb[in[1]] + greenCr[in[2]]);
                const std::int64_t blue = RoundHalfEven(luma + blueCb[in[1]]);
                if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) {
                    out[0] = 0;
                    out[1] = 0;
                    out[2] = 255;
                } else {
                    out[0] = out[1] = out[2] = static_cast<uchar>(LuminanceGrey(
                        static_cast<unsigned>(red), static_cast<unsigned>(green), static_cast<unsigned>(blue)));
                }
            }
        }
    };
    const int threads = std::clamp(std::min(UsableCpuCount(), height / 64), 1, 8);
    auto bandStart = [&](int i) { return static_cast<int>(std::int64_t(height) * i / threads); };
    {
        std::vector<std::jthread> workers;
        int i = 1;
        try {
            for (; i < threads; ++i)
                workers.emplace_back(band, bandStart(i), bandStart(i + 1));
        } catch (const std::system_error&) {
            // No more threads to be had: the bands left are done here.
            for (; i < threads; ++i)
                band(bandStart(i), bandStart(i + 1));
        }
        band(0, bandStart(1));
    }
    return map;
}

bool LoadYCbCrWarning(const QString& path, int rotation, bool flip, bool mirror, QImage& result, QString* error)
{
    QImage ycc;
    QString openError;
    if (!LoadJpegYCbCrFile(path, ycc, nullptr, &openError) || ycc.format() != kFormat) {
        if (error)
            *error = !openError.isEmpty() ? openError : QStringLiteral("JPEG の YCbCr データを読めません: %1").arg(path);
        return false;
    }
    const QImage map = YCbCrWarningMap(ycc);
    const QImage turned = map.isNull() ? map : ApplyEntryTurn(map, rotation, flip, mirror);
    if (turned.isNull()) {
        if (error)
            *error = QStringLiteral("メモリが足りません");
        return false;
    }
    result = turned;
    return true;
}

bool TClippingBlink::Start(int type, const QImage& source, bool shiftHeld)
{
    FTag = 0;
    if (!IsChannelBlink(type) || source.format() != kFormat)
        return false;
    FSourceImage = source;
    CopyPixels(source, FBlinkImage);
    ChannelPixelPass(type, FBlinkImage);
    FMode = type == cdBlinkAll ? 1 : 2;
    if (FMode == 1) {
        CopyPixels(FBlinkImage, FBlackImage);
        BlackOutClipped(FBlackImage);
    } else {
        FBlackImage = QImage();
    }
    if (FBlinkImage.isNull() || (FMode == 1 && FBlackImage.isNull())) // out of memory
        return false;
    FTag = shiftHeld ? 500 : 10;
    return true;
}

TBlinkFrame TClippingBlink::Tick()
{
    TBlinkFrame frame;
    if (FTag <= 0) {
        FTag = 0;
        frame.Image = FSourceImage;
        frame.Ended = true;
        return frame;
    }
    const bool odd = (FTag & 1) != 0;
    if (FMode == 1) {
        frame.Image = odd ? FBlackImage : FBlinkImage;
        frame.TaskText = odd ? QStringLiteral("飛び判定") : QString();
    } else {
        frame.Image = odd ? FBlinkImage : FSourceImage;
        frame.TaskText = odd ? QString() : QStringLiteral("飛び判定");
    }
    if (--FTag == 0) {
        frame.Image = FSourceImage;
        frame.TaskText.clear();
        frame.Ended = true;
    }
    return frame;
}
