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

#include <array>
#include <cstring>
#include <new>
#include <optional>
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
    TCellRows(QSize source, const TSheetGeometry& geometry, int brightness)
        : m_width(source.width()), m_photo(source, geometry.PhotoBox().size(), false, brightness),
          m_clipping(source, geometry.ClippingBox().size(), true, brightness),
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
    std::vector<uchar> strip;
    try {
        strip.resize(std::size_t(width) * 3 * kBatch);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (samples.isNull())
        return false;
    // Y, Cb and Cr come as three planes of each row where the file allows, sparing the library the
    // work of putting them together and this side that of taking them apart.
    const bool planar = reader.SetPlanar();
    const bool direct = IsJpegName(path) && std::uint64_t(width) * std::uint64_t(height) <= TLoadOptions().MaxPixels;
    if (direct)
        out.Rows.emplace(QSize(width, height), geometry, options.Brightness);
    const qsizetype line = qsizetype(width) * 3;
    uchar* rows[kBatch];
    for (int k = 0; k < kBatch; ++k)
        rows[k] = strip.data() + k * line;
    for (int y = 0; y < height;) {
        if (Aborted(options.Abort))
            return false;
        const int count = std::min(kBatch, height - y);
        if (reader.Read(rows, count) != count) {
            out.Rows.reset();
            return false;
        }
        for (int k = 0; k < count; ++k) {
            const int row = y + k;
            if (row % sampling.Step != 0 || row / sampling.Step >= sampling.Rows)
                continue;
            uchar* to = samples.scanLine(row / sampling.Step);
            if (planar) {
                const uchar* from = rows[k];
                for (int c = 0; c < sampling.Columns; ++c, to += 3, from += sampling.Step) {
                    to[0] = from[0];
                    to[1] = from[width];
                    to[2] = from[2 * width];
                }
            } else {
                for (int c = 0; c < sampling.Columns; ++c, to += 3)
                    std::memcpy(to, rows[k] + 3 * qsizetype(c) * sampling.Step, 3);
            }
        }
        if (direct) {
            if (reader.Cmyk()) // already the pane's colours
                out.Rows->AddPixels(y, rows[0], line, count);
            else {
                for (int k = 0; k < count; ++k) {
                    if (planar) {
                        const uchar* const ycc[3] = {rows[k], rows[k] + width, rows[k] + 2 * width};
                        YCbCrPlanesToPlanes(ycc, width, out.Rows->Planes(k).data());
                    } else
                        YCbCrRowToPlanes(rows[k], width, out.Rows->Planes(k).data());
                }
                out.Rows->AddBatch(y, count);
            }
        }
        y += count;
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

    TCellSource source;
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
        source.Rows.emplace(picture.size(), geometry, options.Brightness);
        source.Rows->AddPicture(picture);
    }

    QImage drawing(geometry.CellSize(), QImage::Format_BGR888);
    if (drawing.isNull())
        return cell;
    drawing.fill(Qt::white);
    {
        QPainter canvas(&drawing);
        TCellRows& rows = *source.Rows;
        say(PhotoCellLogLine(rows.Photo().Size()));
        canvas.drawImage(geometry.PhotoBox().topLeft(), rows.Photo().Result());
        say(PhotoCellLogLine(rows.Clipping().Size()));
        canvas.drawImage(geometry.ClippingBox().topLeft(), rows.Clipping().Result());
        DrawAnalysisHistogram(rows.Histogram(), canvas, geometry.HistogramRect(), log);
        source.Rows.reset();
        DrawAnalysisChart(source.Samples, canvas, geometry.LabChartRect(), TAnalysisKind::LabChart, options.Adobe, log);
        DrawAnalysisChart(source.Samples, canvas, geometry.UVChartRect(), TAnalysisKind::UVChart, options.Adobe, log);
    }
    if (!Aborted(options.Abort))
        cell.Drawing = std::move(drawing);
    return cell;
}
