#include "compare/frames/SheetCell.h"

#include "colour/CIEChart.h"
#include "colour/Histogram.h"
#include "compare/core/PhotoCell.h"
#include "compare/core/SharedView.h" // kEmptyPaneSide
#include "formats/BitmapHelpers.h"
#include "formats/JpegDecode.h"
#include "formats/PixelShuffle.h"
#include "picture/ImageIO.h"
#include "platform/UserFile.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegion>

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Rows decoded and passed on at a time.
constexpr int kBatch = 16;

bool IsJpegName(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == u"jpg" || ext == u"jpeg" || ext == u"jpe" || ext == u"jfif";
}

bool Aborted(const std::atomic<bool>* abort) { return abort && abort->load(std::memory_order_relaxed); }

// Everything the cell takes from its picture, fed a batch of rows at a time as three planes.
class TCellRows {
public:
    // The photo and the clipping view go straight into Drawing, the cell's, at their boxes.
    TCellRows(QSize source, const TSheetGeometry& geometry, int brightness, QImage& drawing)
        : m_width(source.width()),
          m_photo(source, geometry.PhotoBox().size(), false, brightness, &drawing, geometry.PhotoBox().topLeft()),
          m_clipping(source, geometry.ClippingBox().size(), true, brightness, &drawing,
                     geometry.ClippingBox().topLeft()),
          m_batch(std::size_t(std::max(1, m_width)) * kBatch * 3)
    {
    }
    // Row K of the batch's planes: blue, green, red.
    std::array<uchar*, 3> Planes(int k)
    {
        uchar* at = m_batch.data() + std::size_t(k) * m_width;
        const std::size_t plane = std::size_t(m_width) * kBatch;
        return {at, at + plane, at + 2 * plane};
    }
    // Rows First .. First + Count - 1, in rows 0 .. Count - 1 of the batch's planes.
    void AddBatch(int first, int count)
    {
        const std::array<uchar*, 3> planes = Planes(0);
        m_counter.AddPlanes(planes.data(), m_width, m_width, count);
        m_photo.AddRows(first, planes.data(), m_width, count);
        m_clipping.AddRows(first, planes.data(), m_width, count);
    }
    // Rows of blue, green, red pixels: First .. First + Count - 1, Stride bytes apart.
    void AddPixels(int first, const uchar* bits, qsizetype stride, int count)
    {
        for (int k = 0; k < count; ++k)
            SplitPixelRow(bits + k * stride, m_width, Planes(k).data());
        AddBatch(first, count);
    }
    void AddPicture(const QImage& picture)
    {
        for (int y = 0; y < picture.height(); y += kBatch)
            AddPixels(y, picture.constScanLine(y), picture.bytesPerLine(), std::min(kBatch, picture.height() - y));
    }

    TPhotoRows& Photo() { return m_photo; }
    TPhotoRows& Clipping() { return m_clipping; }
    THistogramData Histogram() const
    {
        THistogramData data;
        m_counter.Finish(data);
        return data;
    }

private:
    int m_width;
    THistogramCounter m_counter{THistogramArrays::RgbBrightness}; // what the histogram box shows
    TPhotoRows m_photo, m_clipping;
    std::vector<uchar> m_batch; // kBatch rows of each plane
};

// What was read of the file: the picture's rows gone into Rows, and the raw samples for the charts.
struct TCellSource {
    explicit TCellSource(QImage& drawing) : Drawing(drawing) {}
    QImage& Drawing; // the cell's, where the rows' photo and clipping view go
    std::optional<TCellRows> Rows;
    TChartSamples Samples; // null pixels: the charts stay black
};

// Decodes the file as raw Y, Cb, Cr when it is a JPEG that the decoder takes, a strip of rows at a
// time, keeping only the samples the charts take. When Direct (a file the pane reads with the same
// decoder), each strip also goes to Rows as the pane's RGB. False when the file is no such JPEG or
// the decode failed; an abort leaves the samples null.
bool DecodeYCbCr(const QString& path, const TSheetGeometry& geometry, const TSheetCellOptions& options,
                 TCellSource& out)
{
    QFile file;
    if (!OpenUserFile(file, path))
        return false;
    TJpegYCbCrReader reader(file);
    if (!reader.Start())
        return false;
    const int width = reader.Width(), height = reader.Height();
    const TChartSampling sampling = ChartSampling(width, height);
    QImage samples = NewBitmap(std::max(1, sampling.Columns), std::max(1, sampling.Rows), QImage::Format_BGR888);
    if (samples.isNull())
        return false;
    const bool direct = IsJpegName(path) && std::uint64_t(width) * std::uint64_t(height) <= TLoadOptions().MaxPixels;
    if (direct)
        out.Rows.emplace(QSize(width, height), geometry, options.Brightness, out.Drawing);
    // The samples of row Row, when the charts take it: its Y, Cb and Cr from Luma, Blue and Red on,
    // Step bytes apart from one pixel to the next.
    const auto keepSamples = [&](int row, const uchar* luma, const uchar* blue, const uchar* red, std::size_t step) {
        if (row % sampling.Step != 0 || row / sampling.Step >= sampling.Rows)
            return;
        uchar* to = samples.scanLine(row / sampling.Step);
        const std::size_t across = std::size_t(sampling.Step) * step;
        for (std::size_t c = 0, at = 0; c < std::size_t(sampling.Columns); ++c, to += 3, at += across) {
            to[0] = luma[at];
            to[1] = blue[at];
            to[2] = red[at];
        }
    };
    // Y, Cb and Cr come as three planes of each row where the file allows, straight from the
    // library's buffers into the samples and the pane's blue, green and red planes of the batch
    // starting at First: no row of them is put together, copied or taken apart.
    int first = 0;
    const bool planar = reader.SetPlanar([&](const uchar* const* ycc, int row) {
        keepSamples(row, ycc[0], ycc[1], ycc[2], 1);
        if (out.Rows)
            YCbCrPlanesToPlanes(ycc, width, out.Rows->Planes(row - first).data());
    });
    // Otherwise each row comes with its samples together by pixel (or as RGB from a CMYK file).
    std::vector<uchar> strip;
    try {
        strip.resize(planar ? 1 : std::size_t(width) * 3 * kBatch);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const qsizetype line = planar ? 0 : qsizetype(width) * 3;
    uchar* rows[kBatch];
    for (int k = 0; k < kBatch; ++k)
        rows[k] = strip.data() + k * line;
    for (; first < height;) {
        if (Aborted(options.Abort))
            return false;
        const int count = std::min(kBatch, height - first);
        if (reader.Read(rows, count) != count) {
            out.Rows.reset();
            return false;
        }
        if (!planar)
            for (int k = 0; k < count; ++k)
                keepSamples(first + k, rows[k], rows[k] + 1, rows[k] + 2, 3);
        if (direct) {
            if (reader.Cmyk()) // already the pane's colours
                out.Rows->AddPixels(first, rows[0], line, count);
            else {
                if (!planar)
                    for (int k = 0; k < count; ++k)
                        YCbCrRowToPlanes(rows[k], width, out.Rows->Planes(k).data());
                out.Rows->AddBatch(first, count);
            }
        }
        first += count;
    }
    reader.Finish();
    out.Samples = {std::move(samples), sampling};
    return true;
}

} // namespace

TSheetCell RenderSheetCell(const QString& path, const TSheetGeometry& geometry, const TSheetCellOptions& options,
                           const TSheetLog& log)
{
    const auto say = [&log](const QString& line) {
        if (log)
            log(line);
    };
    TSheetCell cell;
    cell.Path = path;
    cell.Texts = BuildSheetShotInfo(path);

    QImage drawing(geometry.CellSize(), QImage::Format_BGR888);
    if (drawing.isNull())
        return cell;
    TCellSource source(drawing);
    DecodeYCbCr(path, geometry, options, source);
    if (Aborted(options.Abort))
        return cell;
    if (!source.Rows) {
        // Not a JPEG the pane decodes the same way: the pane's own reader, then the picture's rows.
        QImage picture;
        TLoadOptions load;
        load.Abort = options.Abort;
        if (!LoadImageFile(path, picture, load)) {
            if (Aborted(options.Abort))
                return cell;
            say(QFileInfo(path).fileName() + QStringLiteral(": 画像を読み込めません"));
            picture = QImage(kEmptyPaneSide, kEmptyPaneSide, QImage::Format_BGR888);
            picture.fill(Qt::black);
        }
        source.Rows.emplace(picture.size(), geometry, options.Brightness, drawing);
        source.Rows->AddPicture(picture);
    }

    TCellRows& rows = *source.Rows;
    const auto placed = [](const TPhotoRows& part, const QRect& box) {
        return QRect(box.topLeft(), part.Done() ? part.Size() : QSize());
    };
    const QRect photo = placed(rows.Photo(), geometry.PhotoBox());
    const QRect clipping = placed(rows.Clipping(), geometry.ClippingBox());
    // White where none of the opaque parts lies: the photo, the clipping view and the histogram's
    // black box.
    QRegion white(drawing.rect());
    white -= photo;
    white -= clipping;
    white -= geometry.HistogramRect();
    for (const QRect& r : white.intersected(drawing.rect()))
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(drawing.scanLine(y) + qsizetype(r.left()) * 3, 0xFF, std::size_t(r.width()) * 3);
    {
        QPainter canvas(&drawing);
        // Each went into the drawing as its rows came, unless it had to make a bitmap of its own.
        for (const auto& [part, box] : {std::pair(&rows.Photo(), photo), std::pair(&rows.Clipping(), clipping)}) {
            say(PhotoCellLogLine(part->Size()));
            if (const QImage own = part->Result(); !own.isNull())
                canvas.drawImage(box.topLeft(), own);
        }
        DrawAnalysisHistogram(rows.Histogram(), canvas, geometry.HistogramRect(), log);
        source.Rows.reset();
        DrawAnalysisChart(source.Samples, canvas, geometry.LabChartRect(), TAnalysisKind::LabChart, options.Adobe, log);
        DrawAnalysisChart(source.Samples, canvas, geometry.UVChartRect(), TAnalysisKind::UVChart, options.Adobe, log);
    }
    if (!Aborted(options.Abort))
        cell.Drawing = std::move(drawing);
    return cell;
}
