#pragma once
// Histogram counting: one THistogramData block per picture or selection, with red, green, blue,
// brightness, HSV saturation, value and hue counts and a peak per array for scaling the graphs. The
// block's layout is the cache stream's format: 2,534 little-endian 32-bit counts, written and read
// as one raw block.
#include <QImage>
#include <cstdint>

constexpr int kHistArrayLength = 362;
constexpr int kHistArrays = 7;
// Array indices: red, green, blue, brightness, saturation, value, hue.
enum THistArray : int { haRed, haGreen, haBlue, haBrightness, haSaturation, haValue, haHue };
constexpr int kHistPeakSlot = 256;    // arrays 0..5
constexpr int kHueGreySlot = 361;     // hue array: grey pixels while counting, then the hue peak
constexpr int kHuePeakSlot = 361;

struct THistogramData {
    std::uint32_t Counts[kHistArrays * kHistArrayLength] = {};

    std::uint32_t* Array(int a) { return Counts + a * kHistArrayLength; }
    const std::uint32_t* Array(int a) const { return Counts + a * kHistArrayLength; }
};
static_assert(sizeof(THistogramData) == 10136, "the cache stream holds the block as it is in memory");

// Zeroes Data and counts every pixel of a Format_BGR888 bitmap; any other format, or a null image,
// leaves the block zeroed. Bitmaps of several megapixels are counted in bands on up to four threads
// (no more than the CPUs the process may use) that have ended when the call returns.
void CalcHistogram(const QImage& bitmap, THistogramData& data);
// The same for columns X1..X2-1 and rows Y1..Y2-1; X2 and Y2 are first lowered to the bitmap's size,
// X1 and Y1 are raised to 0. An empty rectangle counts nothing.
void CalcHistogramRect(const QImage& bitmap, THistogramData& data, int x1, int y1, int x2, int y2);

// The arrays a counter fills: all of them, or only red, green, blue and brightness (the graphs of the
// comparison sheet), the others staying 0.
enum class THistogramArrays { All, RgbBrightness };

// Counting a picture that arrives a band of rows at a time (from a decoder): bands may be counted on
// several threads at once, each into a counter of its own; the counters merged give the block that
// CalcHistogram gives for the whole picture (in the arrays counted).
class THistogramCounter {
public:
    explicit THistogramCounter(THistogramArrays arrays = THistogramArrays::All) : m_arrays(arrays) {}
    // Rows of Width Format_BGR888 pixels, Stride bytes apart.
    void AddRows(const uchar* bits, qsizetype stride, int width, int rows);
    // Rows of Width pixels given as three planes (blue, green, red), each row Stride bytes after
    // the one before it.
    void AddPlanes(const uchar* const* planes, qsizetype stride, int width, int rows);
    void Merge(const THistogramCounter& other);
    // The block with its peaks.
    void Finish(THistogramData& data) const;

private:
    THistogramArrays m_arrays;
    THistogramData m_counts;
};

