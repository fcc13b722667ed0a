// Every pixel kernel at every level this processor runs (not only the best) against its plain form,
// on the same inputs: odd widths and tails, the values at the ends of the range, and every colour
// where a kernel's arithmetic has exact ties. A machine with AVX-512 checks all the levels, one
// without checks the ones it has.
#include "colour/ColourManagement.h"
#include "colour/Histogram.h"
#include "formats/JpegDecode.h"
#include "formats/PixelShuffle.h"
#include "formats/RedBlueSwap.h"
#include "platform/KernelLevel.h"
#include "viewer/core/ChannelDisplay.h"
#include "viewer/core/Resampler.h"
#if ORVI_KERNEL_COMPARE
#include "compare/core/PhotoCell.h"
#endif

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using TBytes = std::vector<uchar>;

// Bytes that are mostly noise, with runs of 0 and 255 and of one value, as photographs have.
TBytes TestBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    TBytes bytes(n);
    for (std::size_t i = 0; i < n;) {
        const unsigned kind = random() % 8, run = 1 + random() % 40;
        const uchar value = kind == 0 ? 0 : kind == 1 ? 255 : uchar(random());
        for (unsigned k = 0; k < run && i < n; ++k, ++i)
            bytes[i] = kind <= 2 ? value : uchar(random());
    }
    return bytes;
}

void Append(TBytes& to, const void* bytes, std::size_t n)
{
    const auto* p = static_cast<const uchar*>(bytes);
    to.insert(to.end(), p, p + n);
}

void AppendImage(TBytes& to, const QImage& image)
{
    const int bytesPerRow = image.width() * image.depth() / 8;
    for (int y = 0; y < image.height(); ++y)
        Append(to, image.constScanLine(y), std::size_t(bytesPerRow));
}

QImage Picture(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y) {
        const TBytes row = TestBytes(std::size_t(width) * 3, seed * 7919 + unsigned(y));
        std::memcpy(image.scanLine(y), row.data(), row.size());
    }
    return image;
}

// The widths the row kernels see: short rows, one short of and one past each register's width,
// and long rows with odd tails.
const int kWidths[] = {1, 2, 15, 16, 17, 31, 33, 63, 64, 65, 127, 129, 1000, 4099};

// Every Y, Cb, Cr in rows of Width (the last one shorter) as three planes.
struct TEveryYcc {
    TBytes Planes[3];
    explicit TEveryYcc()
    {
        for (TBytes& p : Planes)
            p.resize(std::size_t(1) << 24);
        for (std::uint32_t v = 0; v < (1u << 24); ++v) {
            Planes[0][v] = uchar(v >> 16);
            Planes[1][v] = uchar(v >> 8);
            Planes[2][v] = uchar(v);
        }
    }
};
const TEveryYcc& EveryYcc()
{
    static const TEveryYcc every;
    return every;
}

TBytes YCbCrPlanes()
{
    const TEveryYcc& every = EveryYcc();
    TBytes out, result(3 * 4099);
    for (std::size_t at = 0; at < every.Planes[0].size(); at += 4099) {
        const int width = int(std::min<std::size_t>(4099, every.Planes[0].size() - at));
        const uchar* const in[3] = {&every.Planes[0][at], &every.Planes[1][at], &every.Planes[2][at]};
        uchar* const planes[3] = {result.data(), result.data() + width, result.data() + 2 * width};
        YCbCrPlanesToPlanes(in, width, planes);
        Append(out, result.data(), std::size_t(3 * width));
    }
    for (int width : kWidths) {
        const TBytes in = TestBytes(std::size_t(width) * 3, unsigned(width));
        const uchar* const rows[3] = {in.data(), in.data() + width, in.data() + 2 * width};
        uchar* const planes[3] = {result.data(), result.data() + width, result.data() + 2 * width};
        YCbCrPlanesToPlanes(rows, width, planes);
        Append(out, result.data(), std::size_t(3 * width));
    }
    return out;
}

TBytes YCbCrPixels()
{
    TBytes out, result(3 * 4099);
    for (int width : kWidths) {
        const TBytes in = TestBytes(std::size_t(width) * 3, unsigned(width) + 1);
        uchar* const planes[3] = {result.data(), result.data() + width, result.data() + 2 * width};
        YCbCrRowToPlanes(in.data(), width, planes);
        Append(out, result.data(), std::size_t(3 * width));
    }
    return out;
}

TBytes SplitAndSwap()
{
    TBytes out, result(3 * 4099);
    for (int width : kWidths) {
        const TBytes in = TestBytes(std::size_t(width) * 3, unsigned(width) + 2);
        uchar* const planes[3] = {result.data(), result.data() + width, result.data() + 2 * width};
        SplitPixelRow(in.data(), width, planes);
        Append(out, result.data(), std::size_t(3 * width));
        red_blue::Swap(in.data(), result.data(), std::size_t(width));
        Append(out, result.data(), std::size_t(3 * width));
    }
    return out;
}

// Pictures resized from rows given as pixels, as planes one at a time and as planes in batches
// (the pass across by rows and by columns, and the pass down), grey and in colour, smaller and
// larger, by every filter.
TBytes Resized()
{
    struct TSize {
        int FromWidth, FromHeight, Width, Height;
    };
    const TSize sizes[] = {{1, 1, 3, 2}, {37, 19, 5, 4}, {301, 47, 64, 13}, {1001, 40, 333, 17},
                           {97, 33, 301, 70}, {6000 / 8, 35, 93, 5}};
    TBytes out;
    for (const TSize& s : sizes)
        for (int filter = 0; filter < kResampleFilterCount; ++filter)
            for (int way = 0; way < 4; ++way) {
                const QImage source = Picture(s.FromWidth, s.FromHeight, unsigned(filter + 10 * way));
                TRowResampler resampler(s.FromWidth, s.FromHeight, s.Width, s.Height, filter);
                const int width = s.FromWidth;
                TBytes planes(std::size_t(width) * s.FromHeight * 3);
                for (int y = 0; y < s.FromHeight; ++y) {
                    uchar* const row[3] = {&planes[std::size_t(y) * width], &planes[std::size_t(s.FromHeight + y) * width],
                                           &planes[std::size_t(2 * s.FromHeight + y) * width]};
                    SplitPixelRow(source.constScanLine(y), width, row);
                }
                const uchar* const colour[3] = {planes.data(), planes.data() + std::size_t(width) * s.FromHeight,
                                                planes.data() + std::size_t(2) * width * s.FromHeight};
                const uchar* const grey[3] = {colour[1], colour[1], colour[1]};
                switch (way) {
                case 0:
                    for (int y = 0; y < s.FromHeight; ++y)
                        resampler.AddRow(y, source.constScanLine(y));
                    break;
                case 1:
                    for (int y = 0; y < s.FromHeight; ++y) {
                        const uchar* const row[3] = {colour[0] + y * width, colour[1] + y * width, colour[2] + y * width};
                        resampler.AddPlanes(y, row);
                    }
                    break;
                default: {
                    // Batches of 16, then of odd lengths, so that batches of every size come.
                    const uchar* const* from = way == 2 ? colour : grey;
                    for (int y = 0, n = 16; y < s.FromHeight; y += n, n = n == 16 ? 5 : n + 3) {
                        const int count = std::min(n, s.FromHeight - y);
                        const uchar* const rows[3] = {from[0] + y * width, from[1] + y * width, from[2] + y * width};
                        resampler.AddPlaneRows(y, rows, width, count);
                    }
                }
                }
                AppendImage(out, resampler.Result());
            }
    return out;
}

// The brightness counts of every colour, and of each colour whose brightness lies halfway between
// two levels on its own (every count on its own row of sixteen would show a level gone astray).
TBytes Histograms()
{
    TBytes out;
    const TEveryYcc& every = EveryYcc();
    THistogramData data;
    {
        THistogramCounter counter(THistogramArrays::RgbBrightness);
        const uchar* const planes[3] = {every.Planes[0].data(), every.Planes[1].data(), every.Planes[2].data()};
        counter.AddPlanes(planes, 4096, 4096, 4096);
        counter.Finish(data);
        Append(out, data.Counts, sizeof data.Counts);
    }
    int ties = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                if ((298912 * r + 586611 * g + 114478 * b) % 1000000 != 500000)
                    continue;
                ++ties;
                THistogramCounter counter(THistogramArrays::RgbBrightness);
                TBytes row(16 * 3);
                std::fill(row.begin(), row.begin() + 16, uchar(b));
                std::fill(row.begin() + 16, row.begin() + 32, uchar(g));
                std::fill(row.begin() + 32, row.end(), uchar(r));
                // The colour in every place of a register's sixteen.
                for (int at = 0; at < 16; ++at) {
                    TBytes mixed = TestBytes(row.size(), unsigned(at));
                    for (int c = 0; c < 3; ++c)
                        mixed[std::size_t(16 * c + at)] = row[std::size_t(16 * c)];
                    const uchar* const planes[3] = {mixed.data(), mixed.data() + 16, mixed.data() + 32};
                    counter.AddPlanes(planes, 16, 16, 1);
                }
                counter.Finish(data);
                Append(out, data.Array(haBrightness), kHistArrayLength * sizeof(std::uint32_t));
            }
    EXPECT_GT(ties, 0);
    for (int width : kWidths) {
        const TBytes in = TestBytes(std::size_t(width) * 3 * 3, unsigned(width) + 3);
        THistogramCounter counter(THistogramArrays::RgbBrightness);
        const uchar* const planes[3] = {in.data(), in.data() + 3 * width, in.data() + 6 * width};
        counter.AddPlanes(planes, width, width, 3);
        counter.Finish(data);
        Append(out, data.Counts, sizeof data.Counts);
    }
    return out;
}

// The YCbCr warning of every colour.
TBytes Warnings()
{
    const TEveryYcc& every = EveryYcc();
    QImage ycc(4096, 4096, QImage::Format_BGR888);
    for (int y = 0; y < 4096; ++y) {
        uchar* p = ycc.scanLine(y);
        for (int x = 0; x < 4096; ++x, p += 3) {
            const std::size_t at = std::size_t(y) * 4096 + std::size_t(x);
            p[0] = every.Planes[0][at];
            p[1] = every.Planes[1][at];
            p[2] = every.Planes[2][at];
        }
    }
    TBytes out;
    AppendImage(out, YCbCrWarningMap(ycc));
    for (int width : {1, 63, 64, 65, 1000})
        AppendImage(out, YCbCrWarningMap(Picture(width, 3, unsigned(width))));
    // From files, whose rows the decoder hands over as planes.
    const QTemporaryDir dir;
    for (int width : {31, 1001}) {
        const QString path = dir.filePath(QStringLiteral("w%1.jpg").arg(width));
        EXPECT_TRUE(Picture(width, 37, unsigned(width)).save(path, "JPEG", 95));
        QImage map;
        EXPECT_TRUE(LoadYCbCrWarning(path, 0, false, false, map));
        AppendImage(out, map);
    }
    return out;
}

// A picture through a colour transform twice: the second time every colour comes from its table.
TBytes ColourTable()
{
    const auto transform = TColourTransform::Make(BuiltInProfile(QStringLiteral("AdobeRGB")), BuiltInProfile({}), 1, false);
    if (!transform)
        return {};
    // Few enough colours that the table holds them all.
    QImage source = Picture(1023, 257, 5);
    for (int y = 0; y < source.height(); ++y) {
        uchar* p = source.scanLine(y);
        for (int i = 0; i < 3 * source.width(); ++i)
            p[i] &= 0xF8;
    }
    TBytes out;
    for (int pass = 0; pass < 2; ++pass) {
        QImage dest(source.size(), QImage::Format_BGR888);
        EXPECT_TRUE(transform->Picture(source, dest));
        AppendImage(out, dest);
    }
    return out;
}

#if ORVI_KERNEL_COMPARE
// The clipping marks of every colour, and of rows with some channels at 255 lightened by nothing,
// a little and much, on even and odd rows.
TBytes ClippingMarks()
{
    const TEveryYcc& every = EveryYcc();
    TBytes out, result(3 * 4099);
    for (int brightness : {50, 0, 255}) {
        const TClippingMarks marks(brightness);
        for (std::size_t at = 0; brightness == 50 && at < every.Planes[0].size(); at += 4099) {
            const int width = int(std::min<std::size_t>(4099, every.Planes[0].size() - at));
            const uchar* const in[3] = {&every.Planes[0][at], &every.Planes[1][at], &every.Planes[2][at]};
            uchar* const planes[3] = {result.data(), result.data() + width, result.data() + 2 * width};
            out.push_back(uchar(marks.MarkRow(in, planes, width, int(at / 4099))));
            Append(out, result.data(), std::size_t(3 * width));
        }
        for (int width : kWidths)
            for (int y = 0; y < 2; ++y) {
                const TBytes in = TestBytes(std::size_t(width) * 3, unsigned(width + y));
                const uchar* const rows[3] = {in.data(), in.data() + width, in.data() + 2 * width};
                uchar* const planes[3] = {result.data(), result.data() + width, result.data() + 2 * width};
                out.push_back(uchar(marks.MarkRow(rows, planes, width, y)));
                Append(out, result.data(), std::size_t(3 * width));
            }
    }
    return out;
}
#endif

struct TKernelCase {
    const char* Name;
    std::function<TBytes()> Run;
};

const TKernelCase kKernels[] = {
    {"YCbCr planes to planes", YCbCrPlanes},
    {"YCbCr pixels to planes", YCbCrPixels},
    {"pixels split and red-blue swap", SplitAndSwap},
    {"resampling", Resized},
    {"histogram counts and brightness", Histograms},
    {"YCbCr warning", Warnings},
    {"colour table", ColourTable},
#if ORVI_KERNEL_COMPARE
    {"clipping marks", ClippingMarks},
#endif
};

} // namespace

TEST(KernelLevel, ChoicesHereStartPlainAndEndWithTheBest)
{
    const std::vector<TKernelChoice> choices = KernelChoicesHere();
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.front(), TKernelChoice{});
    EXPECT_EQ(choices.back(), BestKernelChoice());
    EXPECT_EQ(KernelChoice(), BestKernelChoice());
    {
        const TKernelChoiceScope plain(TKernelChoice{});
        EXPECT_EQ(KernelChoice(), TKernelChoice{});
        EXPECT_FALSE(KernelsAtLeast(TKernelLevel::Ssse3));
        EXPECT_FALSE(KernelsHave(kKernelVbmi));
    }
    EXPECT_EQ(KernelChoice(), BestKernelChoice());
    if (BestKernelChoice().Level < TKernelLevel::Avx512)
        EXPECT_THROW(TKernelChoiceScope({TKernelLevel::Avx512, 0}), std::invalid_argument);
}

TEST(KernelLevel, EveryLevelGivesThePlainFormsBytes)
{
    const std::vector<TKernelChoice> choices = KernelChoicesHere();
    for (const TKernelCase& kernel : kKernels) {
        SCOPED_TRACE(kernel.Name);
        TBytes plain;
        {
            const TKernelChoiceScope scope(TKernelChoice{});
            plain = kernel.Run();
        }
        ASSERT_FALSE(plain.empty());
        for (std::size_t i = 1; i < choices.size(); ++i) {
            SCOPED_TRACE(KernelChoiceName(choices[i]));
            const TKernelChoiceScope scope(choices[i]);
            const TBytes wide = kernel.Run();
            ASSERT_EQ(wide.size(), plain.size());
            const auto mismatch = std::mismatch(plain.begin(), plain.end(), wide.begin());
            EXPECT_TRUE(mismatch.first == plain.end()) << "first difference at byte " << (mismatch.first - plain.begin());
        }
    }
}
