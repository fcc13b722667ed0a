#pragma once
// Resampling 24-bit pictures (Format_BGR888) with a choice of filters, separably: each row across
// first, then the rows so made down. The filter is widened by the reduction when the picture gets
// smaller. The weights are fixed point and the sums exact, so a row gives the same pixels whichever
// way it is computed: the whole-picture resize of the picture view and the row-by-row resize of a
// picture that is being decoded agree to the pixel.
#include <QImage>

#include <cstdint>
#include <vector>

// The filters in the order the size dialog lists them; rfNone takes the nearest pixel.
enum TResampleFilter { rfNone, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell };
constexpr int kResampleFilterCount = 7;

// Which source pixels make each output pixel along one axis, and their weights (summing to
// 1 << kResampleWeightBits).
class TResampleAxis {
public:
    static constexpr int kWeightBits = 14;
    // From source pixels to To output pixels (both at least 1) with Filter (0..6).
    TResampleAxis(int from, int to, int filter);

    int From() const { return m_from; }
    int To() const { return m_to; }
    int Taps() const { return m_taps; }
    // The first source pixel of output pixel I.
    int Start(int i) const { return m_start[std::size_t(i)]; }
    // Output pixel I's Taps weights (followed by zeros up to Stride).
    const std::int16_t* Weights(int i) const { return &m_weights[std::size_t(i) * m_stride]; }
    int Stride() const { return m_stride; }
    // The source pixels that any output pixel uses: [FirstUsed, EndUsed).
    int FirstUsed() const { return m_start.front(); }
    int EndUsed() const { return m_start.back() + m_taps; }
    // The same weights by fours of source pixels from a multiple of four, each split into a high and
    // a low signed byte (weight = 256 high + low): output pixel I's k-th four are the pixels
    // QuadStart(I) + 4k .. + 4k + 3, their high bytes in QuadWeights(I)[2k] and their low ones in
    // [2k + 1], the first pixel's in the lowest byte; zero where no tap falls.
    int Quads() const { return m_quads; }
    int QuadStart(int i) const { return m_start[std::size_t(i)] & ~3; }
    const std::int32_t* QuadWeights(int i) const { return &m_quadWeights[std::size_t(i) * m_quads * 2]; }
    // The same weights by twos of source pixels from an even one: output pixel I's k-th two are the
    // pixels PairStart(I) + 2k and + 2k + 1, their weights the low and the high half of
    // PairWeights(I)[k]; zero where no tap falls.
    int Pairs() const { return m_pairs; }
    int PairStart(int i) const { return m_start[std::size_t(i)] & ~1; }
    const std::int32_t* PairWeights(int i) const { return &m_pairWeights[std::size_t(i) * m_pairs]; }

private:
    void MakeQuads();

    int m_from, m_to, m_taps = 0, m_stride = 0, m_quads = 0, m_pairs = 0;
    std::vector<int> m_start;
    std::vector<std::int16_t> m_weights;
    std::vector<std::int32_t> m_quadWeights;
    std::vector<std::int32_t> m_pairWeights;
};

// A sum of weighted samples back to 0..255.
inline uchar ResampleClamp(int v)
{
    v = (v + (1 << (TResampleAxis::kWeightBits - 1))) >> TResampleAxis::kWeightBits;
    return uchar(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One row resampled across: In holds Across.From() pixels (blue, green, red), Out gets
// Across.To(). Scratch is the caller's, kept between rows.
void ResampleRowAcross(const uchar* in, uchar* out, const TResampleAxis& across, std::vector<std::int16_t>& scratch);
// The same for a row given as three planes of Across.From() samples: blue, green, red. Three
// pointers to one plane (a grey row) are summed once for the three channels.
void ResampleRowAcross(const uchar* const* planes, uchar* out, const TResampleAxis& across,
                       std::vector<std::int16_t>& scratch);

// Up to kAcrossRows rows at once, as three planes of Across.From() samples: row R of plane C (blue,
// green, red) at Planes[C] + R * Stride; three pointers to one plane (grey rows) are summed once for
// the three channels. Out[R] gets row R's Across.To() pixels, the very pixels ResampleRowAcross
// gives it. Scratch is the caller's, kept between calls.
constexpr int kAcrossRows = 16;
struct TAcrossScratch {
    std::vector<std::int16_t> Wide;
    std::vector<std::int32_t> Columns;
    std::vector<uchar> Sums;
};
void ResampleRowsAcross(const uchar* const* planes, qsizetype stride, int count, uchar* const* out,
                        const TResampleAxis& across, TAcrossScratch& scratch);

// Output row Y of the pass down: the rows made across are Rows[r] for source rows
// Down.FirstUsed() + r, each N bytes. Acc is the caller's, kept between rows.
void ResampleRowDown(const uchar* const* rows, int y, const TResampleAxis& down, int n, uchar* out,
                     std::vector<int>& acc);

// A picture resampled as its rows arrive from a decoder, each row used once: rows go across as they
// come, and each output row goes down as soon as its last source row has come, so that only as many
// rows as the filter spans are kept.
class TRowResampler {
public:
    // From SourceWidth x SourceHeight to Width x Height (all at least 1), into a bitmap of its own,
    // or (Target given) straight into Target's pixels with the output's top-left corner at At, when
    // Target is Format_BGR888 and holds the whole output there: no bitmap is made, and Result stays
    // null.
    TRowResampler(int sourceWidth, int sourceHeight, int width, int height, int filter, QImage* target = nullptr,
                  QPoint at = QPoint());

    // Source row Y (SourceWidth pixels, blue, green, red), or its three planes (blue, green, red;
    // a grey row may give one plane three times). Rows come top-down, each once.
    void AddRow(int y, const uchar* bgr);
    void AddPlanes(int y, const uchar* const* planes);
    // Rows Y .. Y + Count - 1 at once, each as three planes as for ResampleRowsAcross (row R of
    // plane C at Planes[C] + R * Stride); rows the output does not use are passed over.
    void AddPlaneRows(int y, const uchar* const* planes, qsizetype stride, int count);
    // Whether the output uses source row Y (AddRow skips the others).
    bool Needs(int y) const { return y >= m_down.FirstUsed() && y < m_down.EndUsed(); }
    // The resampled picture, once every row the output needs has come (else null; null too when
    // there was not the memory for it).
    QImage Result();
    // Whether every output row is made.
    bool Done() const { return m_nextOut == m_down.To(); }

private:
    uchar* RingRow(int y);
    void Down(int y);

    TResampleAxis m_across, m_down;
    QImage* m_target;                  // where the rows go, or null for m_out
    QPoint m_at;
    QImage m_out;
    std::vector<uchar> m_ring;         // the rows across, source row y at (y - FirstUsed) mod m_ringRows
    std::vector<const uchar*> m_taps;  // an output row's rows in the ring
    int m_ringRows;                    // the filter's span, and room for a batch of rows across
    std::vector<std::int16_t> m_scratch;
    std::vector<int> m_acc;
    int m_nextOut = 0;                 // the next output row to go down
};
