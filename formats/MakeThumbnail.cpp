#include "formats/MakeThumbnail.h"

#include "formats/AviThumbnail.h"
#include "formats/BitmapHelpers.h"
#include "formats/BmpReader.h"
#include "formats/IjlDecode.h"
#include "formats/Jpeg2000Decode.h"
#include "formats/JpegDecode.h"
#include "formats/PcxReader.h"
#include "formats/PngReader.h"
#include "formats/PsdReader.h"
#include "formats/RawPreview.h"
#include "formats/TiffReader.h"
#include "metadata/NumText.h"
#include "platform/UserFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

// The JPEG reader aims its DCT scale at the thumbnail box's pixel count.
constexpr std::uint64_t kThumbPixels = 160 * 120;
// BMP, PNG and PCX pictures with more pixels than this are not read. They are read row by row into the
// thumbnail, so the limit is only the viewer's own.
constexpr std::uint64_t kMaxReaderPixels = 200'000'000;
// A working picture up to this size stays with its thread for the next file.
constexpr qsizetype kKeptWorkingBytes = qsizetype(8) << 20;

bool Aborted(const std::atomic<bool>* abort)
{
    return abort != nullptr && abort->load(std::memory_order_relaxed);
}

TReadControl Control(const std::atomic<bool>* abort)
{
    TReadControl control;
    control.Abort = abort;
    control.MaxPixels = kMaxReaderPixels;
    return control;
}

bool LoadJpeg(const QString& fileName, QImage& picture, const std::atomic<bool>* abort)
{
    if (IjlPathOn())
        return IjlLoadJpeg(picture, fileName, true, abort);
    TJpegBgrOptions options;
    options.FitPixels = kThumbPixels;
    options.FastDct = true;
    options.MaxCoefficientBytes = kMaxThumbnailCoefficientBytes;
    options.Abort = abort;
    return !DecodeJpegFile(fileName, picture, options);
}

// The size of the thumbnail of a Width x Height picture: fitted into 160 x 120 as MakeThumbnail fits
// it, a picture below 200 x 200 kept whole.
QSize ThumbRowsSize(int width, int height)
{
    if (width >= 200 || height >= 200)
        return FitBox(width, height, 160, 120).size();
    return QSize(width, height);
}

// The thumbnail of a picture whose rows come one at a time, in any order: of each row only the
// columns the thumbnail keeps are stored, in the thumbnail's rows that take that row. The result is
// what ResampleBitmap gives from the whole picture fitted as MakeThumbnail fits it, without ever
// holding more than the thumbnail and one row. With steps above 1 each pixel is taken from the
// nearest column and row at or before it that are multiples of the steps (the pixels an interlaced
// picture's first passes carry).
class TThumbRows {
public:
    TThumbRows(int width, int height, int stepX = 1, int stepY = 1) : m_width(width), m_height(height)
    {
        const QSize size = ThumbRowsSize(width, height);
        if (size.isEmpty() || stepX < 1 || stepY < 1)
            return;
        m_thumb = QImage(size, QImage::Format_BGR888);
        if (m_thumb.isNull())
            return;
        m_thumb.fill(Qt::black);
        for (int x = 0; x < size.width(); ++x) {
            const int column = std::min(static_cast<int>(static_cast<double>(width) * x / size.width()), width - 1);
            m_columns.push_back(column - column % stepX);
        }
        m_rows.resize(std::size_t(height));
        for (int y = 0; y < size.height(); ++y) {
            const int row = std::min(static_cast<int>(static_cast<double>(y) * height / size.height()), height - 1);
            m_rows[std::size_t(row - row % stepY)].push_back(y);
        }
    }
    bool Valid() const { return !m_thumb.isNull(); }
    // True when the thumbnail takes anything of row Y.
    bool Wanted(int y) const { return y >= 0 && y < m_height && !m_rows[std::size_t(y)].empty(); }
    // Row Y of the picture as blue, green, red; only the columns for which Take(x) holds are
    // stored (an interlaced pass carries only some of them).
    template <typename Take> void Row(int y, const unsigned char* bgr, Take take)
    {
        if (!Wanted(y))
            return;
        for (const int t : m_rows[std::size_t(y)]) {
            uchar* out = m_thumb.scanLine(t);
            for (const int column : m_columns) {
                if (take(column))
                    std::copy_n(bgr + 3 * std::size_t(column), 3, out);
                out += 3;
            }
        }
    }
    QImage Result() { return std::move(m_thumb); }

private:
    int m_width, m_height;
    QImage m_thumb;
    std::vector<int> m_columns;
    std::vector<std::vector<int>> m_rows;  // for each picture row, the thumbnail rows it fills
};

// After pass P of an interlaced PNG every pixel is known whose column is a multiple of
// kPassStepX[P] and whose row is a multiple of kPassStepY[P].
constexpr int kPassStepX[7] = {8, 4, 4, 2, 2, 1, 1};
constexpr int kPassStepY[7] = {8, 8, 4, 4, 2, 2, 1};

// A PNG read row by row into its thumbnail. Of an interlaced picture only the first passes are read
// whose pixels lie as close together as the thumbnail's samples (the first pass alone, an eighth of
// each side, for a picture eight times the thumbnail's size and more): the rest of the file would
// cost the whole picture's decoding for pixels the thumbnail does not take.
bool LoadPngThumbnail(const QString& fileName, QImage& thumb, int& width, int& height,
                      const std::atomic<bool>* abort)
{
    QFile file;
    if (!OpenUserFile(file, fileName))
        return false;
    TPngReader reader;
    if (!reader.Open(file, kMaxReaderPixels))
        return false;
    const int w = reader.Width(), h = reader.Height(), channels = reader.Channels();
    int passes = reader.Passes(), stepX = 1, stepY = 1;
    if (passes == 7) {
        const QSize size = ThumbRowsSize(w, h);
        for (int pass = 0; pass < 7; ++pass)
            if (std::int64_t(kPassStepX[pass]) * size.width() <= w && std::int64_t(kPassStepY[pass]) * size.height() <= h) {
                passes = pass + 1;
                stepX = kPassStepX[pass];
                stepY = kPassStepY[pass];
                break;
            }
    }
    TThumbRows rows(w, h, stepX, stepY);
    if (!rows.Valid())
        return false;
    std::vector<unsigned char> raw(std::size_t(w) * std::size_t(channels));
    std::vector<unsigned char> bgr(channels == 4 ? std::size_t(w) * 3 : 0);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y) {
            if (Aborted(abort) || !reader.ReadRow(raw.data()))
                return false;
            if (!rows.Wanted(y) || !reader.RowInPass(pass, y))
                continue;
            const unsigned char* pixels = raw.data();
            if (channels == 4) {
                // The colours as they are: a thumbnail shows no transparency.
                for (std::size_t x = 0; x < std::size_t(w); ++x)
                    std::copy_n(&raw[4 * x], 3, &bgr[3 * x]);
                pixels = bgr.data();
            }
            rows.Row(y, pixels, [&](int x) { return reader.InPass(pass, x, y); });
        }
    }
    thumb = rows.Result();
    width = w;
    height = h;
    return true;
}

// A BMP read row by row into its thumbnail; the rows it does not keep are skipped unread.
bool LoadBmpThumbnail(const QString& fileName, QImage& thumb, int& width, int& height,
                      const std::atomic<bool>* abort)
{
    QFile file;
    if (!OpenUserFile(file, fileName))
        return false;
    TBmpReader reader;
    if (!reader.Open(file, kMaxReaderPixels))
        return false;
    TThumbRows rows(reader.Width(), reader.Height());
    if (!rows.Valid())
        return false;
    std::vector<unsigned char> bgr(std::size_t(reader.Width()) * 3);
    const bool read = reader.ReadRows([&](int y) { return rows.Wanted(y) ? bgr.data() : nullptr; },
                                      [&](int y) {
                                          rows.Row(y, bgr.data(), [](int) { return true; });
                                          return !Aborted(abort);
                                      });
    if (!read)
        return false;
    thumb = rows.Result();
    width = reader.Width();
    height = reader.Height();
    return true;
}

// A PCX read row by row into its thumbnail.
bool LoadPcxThumbnail(const QString& fileName, QImage& thumb, int& width, int& height,
                      const std::atomic<bool>* abort)
{
    QFile file;
    TPcxReader reader;
    if (!OpenUserFile(file, fileName) || !reader.Open(file, Control(abort)))
        return false;
    TThumbRows rows(reader.Width(), reader.Height());
    if (!rows.Valid())
        return false;
    std::vector<unsigned char> bgr(std::size_t(reader.Width()) * 3);
    for (int y = 0; y < reader.Height(); ++y) {
        if (Aborted(abort) || !reader.ReadRow(rows.Wanted(y) ? bgr.data() : nullptr))
            return false;
        rows.Row(y, bgr.data(), [](int) { return true; });
    }
    thumb = rows.Result();
    width = reader.Width();
    height = reader.Height();
    return true;
}

bool LoadByKind(const QString& fileName, TFileKind kind, QImage& picture, int& width, int& height,
                const std::atomic<bool>* abort)
{
    switch (kind) {
    case fkExifJpeg:
    case fkJpeg:
        return LoadJpeg(fileName, picture, abort);
    case fkBitmap:
        return LoadBmpThumbnail(fileName, picture, width, height, abort);
    case fkPng:
        return LoadPngThumbnail(fileName, picture, width, height, abort);
    case fkJpeg2000: {
        // The smallest resolution level that still fills the thumbnail's working size.
        QSize size;
        if (!LoadJpeg2000Reduced(fileName, picture, size, 320, 240, Control(abort)))
            return false;
        width = size.width();
        height = size.height();
        return true;
    }
    case fkAvi:
        // The shell's thumbnail box: 160 wide, 240 high.
        return ExtractAviThumbnail(fileName, picture, 160, 240, abort);
    case fkExifTiff:
    case fkTiff:
    case fkTiffEp:
    case fkDng:
        // The first page at one sixteenth where it is camera-style; a RAW file whose first page the
        // TIFF reader cannot read still has its preview.
        if (LoadTiffThumbnailPage(fileName, picture, Control(abort)))
            return true;
        [[fallthrough]];
    case fkCrw:
    case fkRaf:
    case fkDcr:
    case fkX3f:
    case fkErf: {
        const TRawPreviewLoader loader = RawPreviewLoader(QFileInfo(fileName).suffix().toLower());
        return loader != nullptr && !Aborted(abort) && loader(fileName, picture, TPreviewSize::Reduced);
    }
    case fkPcx:
        return LoadPcxThumbnail(fileName, picture, width, height, abort);
    case fkPsd:
        return LoadPsdFile(fileName, picture, 255, Control(abort));
    default:
        return false;
    }
}

}  // namespace

QRect FitBox(int width, int height, int maxWidth, int maxHeight)
{
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return QRect();
    const double a = static_cast<double>(width) / maxWidth;
    const double b = static_cast<double>(height) / maxHeight;
    if (b >= a)
        return QRect(0, 0, static_cast<int>(RoundHalfEven(width / b)), maxHeight);
    return QRect(0, 0, maxWidth, static_cast<int>(RoundHalfEven(height / a)));
}

bool DecodeJpegMemory(const std::uint8_t* data, std::size_t size, QImage& bitmap)
{
    if (IjlPathOn())
        return IjlLoadJpegMemory(bitmap, data, size) == -1;
    return LoadJpegFast(data, size, bitmap, false);
}

bool DecodeJpegMemoryFit(const std::uint8_t* data, std::size_t size, QImage& bitmap)
{
    if (IjlPathOn())
        return IjlLoadJpegMemoryFit(bitmap, data, size, true) == -1;
    return LoadJpegFast(data, size, bitmap, true);
}

bool MakeThumbnail(const QString& fileName, QImage& thumb, int& width, int& height, TFileKind kind,
                   const std::atomic<bool>* abort)
{
    if (Aborted(abort))
        return false;
    // Each thread keeps its working picture when it is not large: a pass decodes one picture size
    // after another, and the JPEG decoder writes over a picture of the right size instead of taking
    // fresh memory.
    thread_local QImage working;
    struct TRelease {
        QImage& picture;
        ~TRelease()
        {
            if (picture.sizeInBytes() > kKeptWorkingBytes)
                picture = QImage();
        }
    } release {working};
    QImage& picture = working;
    int pictureWidth = width, pictureHeight = height;
    if (!LoadByKind(fileName, kind, picture, pictureWidth, pictureHeight, abort) || Aborted(abort))
        return false;
    width = pictureWidth;
    height = pictureHeight;
    if (picture.width() == 0 || picture.height() == 0)
        return false;
    // A large bilevel page is sampled as it is: its 24-bit form would take 24 times its memory.
    const bool large = picture.width() >= 200 || picture.height() >= 200;
    if (picture.format() != QImage::Format_BGR888 && !(large && picture.format() == QImage::Format_Mono))
        picture = picture.convertToFormat(QImage::Format_BGR888);
    if (large) {
        const QRect r = FitBox(picture.width(), picture.height(), 160, 120);
        ResampleBitmap(r.width(), r.height(), picture, thumb);
    } else {
        CopyBitmap(picture, thumb);
    }
    return true;
}
