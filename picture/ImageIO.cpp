#include "picture/ImageIO.h"

#include "picture/PictureSave.h"

#include "formats/BitmapHelpers.h"
#include "formats/BmpReader.h"
#include "formats/Jpeg2000Decode.h"
#include "formats/JpegDecode.h"
#include "formats/JpegGuard.h"
#include "formats/PcxReader.h"
#include "formats/PngReader.h"
#include "formats/PsdReader.h"
#include "formats/RawPreview.h"
#include "formats/TiffReader.h"
#include "platform/FreshMemory.h"
#include "platform/ParallelChunks.h"
#include "platform/UserFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace {

// No bitmap this loader makes may take more memory than this, whatever MaxPixels allows.
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t(1) << 30;
// JPEG files are read in pieces of this size.
constexpr std::size_t kJpegChunkBytes = 256 * 1024;

bool Aborted(const TLoadOptions& options)
{
    return options.Abort != nullptr && options.Abort->load(std::memory_order_relaxed);
}

void Report(const TLoadOptions& options, int percent)
{
    if (options.OnProgress)
        options.OnProgress(percent);
}

// The options as the formats library's readers take them.
TReadControl Control(const TLoadOptions& options)
{
    TReadControl control;
    control.Abort = options.Abort;
    control.OnProgress = options.OnProgress;
    control.MaxPixels = options.MaxPixels;
    return control;
}

// True when a Width x Height 24-bit bitmap may be allocated.
bool SizeAllowed(std::uint64_t width, std::uint64_t height, const TLoadOptions& options)
{
    return Control(options).SizeAllowed(width, height);
}

// True when Image is of 32 bits with alpha and every pixel of it is opaque: Qt's TGA reader gives
// every picture so, whatever the file's depth.
bool AllOpaque(const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb all = 0xFF000000u;
        for (int x = 0; x < image.width(); ++x)
            all &= pixels[x];
        if ((all & 0xFF000000u) != 0xFF000000u)
            return false;
    }
    return true;
}

// A 24-bit copy of Image with any transparency laid on white (an opaque picture is only converted).
QImage ToBgr(const QImage& image)
{
    if (!image.hasAlphaChannel() || AllOpaque(image))
        return image.convertToFormat(QImage::Format_BGR888);
    QImage result(image.size(), QImage::Format_BGR888);
    if (result.isNull())
        return result;
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.drawImage(0, 0, image);
    painter.end();
    return result;
}

// ---- JPEG

// What the JPEG's frame header says.
struct TJpegFrame {
    int components = 0;
    std::uint64_t width = 0, height = 0;
    double dpiX = 0, dpiY = 0; // the JFIF segment's density, 0 for none
};

// The frame header, found by walking the markers. False when no frame header is found before the
// scan data.
bool JpegFrame(QFile& file, TJpegFrame& frame)
{
    uchar head[2];
    if (file.read(reinterpret_cast<char*>(head), 2) != 2 || head[0] != 0xFF || head[1] != 0xD8)
        return false;
    for (;;) {
        uchar marker[4];
        if (file.read(reinterpret_cast<char*>(marker), 2) != 2 || marker[0] != 0xFF)
            return false;
        // Fill bytes may stand before a marker code: read on to the code (a long run costs one pass).
        while (marker[1] == 0xFF) {
            char code;
            if (!file.getChar(&code))
                return false;
            marker[1] = uchar(code);
        }
        if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7))
            continue;  // markers without a length
        if (marker[1] == 0xDA || marker[1] == 0xD9)
            return false;
        if (file.read(reinterpret_cast<char*>(marker + 2), 2) != 2)
            return false;
        const int length = (marker[2] << 8) | marker[3];
        if (length < 2)
            return false;
        const bool isFrame = marker[1] >= 0xC0 && marker[1] <= 0xCF && marker[1] != 0xC4 && marker[1] != 0xC8
            && marker[1] != 0xCC;
        if (isFrame) {
            uchar sof[6];
            if (length < 8 || file.read(reinterpret_cast<char*>(sof), 6) != 6)
                return false;
            frame.height = (sof[1] << 8) | sof[2];
            frame.width = (sof[3] << 8) | sof[4];
            frame.components = sof[5];
            return true;
        }
        if (marker[1] == 0xE0 && length >= 16) {
            // JFIF: "JFIF\0", version, units (1 per inch, 2 per centimetre), X and Y density.
            uchar jfif[12];
            if (file.read(reinterpret_cast<char*>(jfif), 12) != 12)
                return false;
            const double factor = jfif[7] == 1 ? 1 : jfif[7] == 2 ? 2.54 : 0;
            if (std::memcmp(jfif, "JFIF\0", 5) == 0 && factor > 0) {
                frame.dpiX = ((jfif[8] << 8) | jfif[9]) * factor;
                frame.dpiY = ((jfif[10] << 8) | jfif[11]) * factor;
            }
            if (!file.seek(file.pos() + length - 14))
                return false;
            continue;
        }
        if (!file.seek(file.pos() + length - 2))
            return false;
    }
}

// A reduced decode (LoadJpegStandIn): how much smaller, chosen by the picture's size, and that size.
struct TJpegReduction {
    const std::function<int(QSize size)>* Denominator = nullptr;
    QSize* Size = nullptr;
};

// Decodes a grey, RGB or YCbCr JPEG at full size with the accurate transform, the rows straight
// into the bitmap; or, with Reduction, a sequential one reduced into a 32-bit bitmap (whose caller
// gives options without callbacks). False when the file is refused, broken or the load was
// aborted; Bitmap is then untouched.
bool DecodeJpegRows(const QString& fileName, QImage& bitmap, const TLoadOptions& options,
                    const TJpegReduction* reduction = nullptr)
{
    QFile file;
    if (!OpenUserFile(file, fileName))
        return false;
    TJpegDeviceSource source(file, kJpegChunkBytes);
    TJpegDecompressor decompressor;
    jpeg_decompress_struct& info = decompressor.info;
    if (!decompressor.Create())
        return false;
    source.Attach(decompressor);
    if (!GuardedJpegReadHeader(decompressor))
        return false;
    // The library's working memory (a progressive picture keeps all its coefficients) stays within
    // the bitmap's limit too.
    const std::uint64_t limit = std::min(options.MaxPixels * 3, kMaxBitmapBytes);
    info.mem->max_memory_to_use = long(limit);
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
        break;
    default:
        return false;
    }
    info.dct_method = JDCT_ISLOW;
    // Blue, green, red straight from the library, whatever the file's space.
    info.out_color_space = JCS_EXT_BGR;
    int components = 3;
    QImage::Format format = QImage::Format_BGR888;
    if (reduction != nullptr) {
        // A progressive picture costs all its scans however small the output.
        if (jpeg_has_multiple_scans(&info))
            return false;
        const QSize size(int(info.image_width), int(info.image_height));
        const int denominator = (*reduction->Denominator)(size);
        if (denominator != 2 && denominator != 4 && denominator != 8)
            return false;
        *reduction->Size = size;
        info.scale_num = 1;
        info.scale_denom = unsigned(denominator);
        // Blue, green, red and a byte of 255: the 32-bit pixels a painter draws from directly.
        info.out_color_space = JCS_EXT_BGRX;
        components = 4;
        format = QImage::Format_RGB32;
    }
    if (!GuardedJpegCalcOutput(decompressor) || info.output_components != components
        || !SizeAllowed(info.output_width, info.output_height, options))
        return false;

    // The rows go to the caller's places, or into a bitmap of their own.
    const bool toCaller = bool(options.RowAt);
    const int height = int(info.output_height);
    QImage picture;
    uchar* first = nullptr;
    qsizetype stride = 0;
    if (toCaller) {
        if (options.OnSize)
            options.OnSize(int(info.output_width), height);
    } else {
        picture = NewBitmap(int(info.output_width), height, format);
        if (picture.isNull())
            return false;
        // The resolution is set before anyone shares the bitmap: setting it later would part them.
        const double factor = !info.saw_JFIF_marker ? 0 : info.density_unit == 1 ? 1 : info.density_unit == 2 ? 2.54 : 0;
        SetBitmapResolution(picture, info.X_density * factor, info.Y_density * factor);
        // The rows are reached through this pointer only: whoever keeps a copy of the bitmap from
        // OnRowsTarget must see the same pixels, so nothing below may detach it.
        first = picture.bits();
        stride = picture.bytesPerLine();
        if (options.OnRowsTarget)
            options.OnRowsTarget(picture);
    }
    // A whole picture's fresh memory is made ready on another CPU while the rows are decoded.
    const TMemoryReadyAhead ready(first, reduction == nullptr ? std::size_t(stride) * std::size_t(height) : 0);
    if (Aborted(options) || !GuardedJpegStart(decompressor))
        return false;

    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    int lastPercent = -1;
    while (info.output_scanline < info.output_height) {
        if (Aborted(options))
            return false;
        const int done = int(info.output_scanline);
        const int count = std::min(kBatch, height - done);
        for (int i = 0; i < count; ++i)
            rows[i] = toCaller ? options.RowAt(done + i) : first + qsizetype(done + i) * stride;
        if (GuardedJpegReadRows(decompressor, rows, JDIMENSION(count)) == 0)
            return false;
        if (toCaller && options.OnRowsDone)
            options.OnRowsDone(int(info.output_scanline));
        const int percent = int(std::uint64_t(info.output_scanline) * 100 / info.output_height);
        if (percent != lastPercent) {
            Report(options, percent);
            lastPercent = percent;
        }
    }
    GuardedJpegFinish(decompressor);  // errors after the last row do not spoil the picture
    if (!toCaller)
        bitmap = std::move(picture);
    return true;
}

bool LoadJpeg(const QString& fileName, QImage& bitmap, const TLoadOptions& options)
{
    TJpegFrame frame;
    {
        QFile file;
        if (!OpenUserFile(file, fileName))
            return false;
        // A frame header the walk does not reach (stray bytes between segments) is left to libjpeg,
        // which skips them; its output limit below bounds the picture then, and its header read
        // refuses a file too short for the blocks its frame declares. A height of 0 is given later
        // by a DNL marker.
        const bool found = JpegFrame(file, frame);
        if (found
            && (frame.width == 0 || (frame.height != 0 && !SizeAllowed(frame.width, frame.height, options))))
            return false;
    }
    if (frame.components != 4)
        return DecodeJpegRows(fileName, bitmap, options);

    // CMYK and YCCK: the measuring decoder multiplies them out into RGB.
    QFile file;
    if (!OpenUserFile(file, fileName))
        return false;
    std::atomic<bool> aborting {Aborted(options)};
    TDecodeProgress progress;
    progress.Aborting = &aborting;
    progress.OnProgress = [&](QObject*, int percent) {
        if (Aborted(options))
            aborting = true;
        else
            Report(options, std::min(percent, 99));
    };
    QImage picture;
    if (!aborting)
        LoadJpegYCbCr(file, picture, progress);
    if (aborting || picture.isNull() || picture.format() != QImage::Format_BGR888)
        return false;
    SetBitmapResolution(picture, frame.dpiX, frame.dpiY);
    bitmap = std::move(picture);
    Report(options, 100);
    return true;
}

// ---- PNG

bool LoadPng(const QString& fileName, QImage& bitmap, const TLoadOptions& options)
{
    QFile file;
    if (!OpenUserFile(file, fileName))
        return false;
    TPngReader reader;
    if (!reader.Open(file, options.MaxPixels)
        || !SizeAllowed(std::uint64_t(reader.Width()), std::uint64_t(reader.Height()), options))
        return false;
    const int channels = reader.Channels();
    const int passes = reader.Passes();
    const int w = reader.Width(), h = reader.Height();

    QImage picture = NewBitmap(w, h, QImage::Format_BGR888);
    if (picture.isNull())
        return false;
    SetBitmapResolution(picture, reader.DotsPerMeterX() * 0.0254, reader.DotsPerMeterY() * 0.0254);
    // An interlaced picture with alpha needs the whole of it before it can be laid on white.
    std::vector<uchar> alphaRows;
    if (channels == 4) {
        const std::uint64_t bytes = std::uint64_t(passes > 1 ? h : 1) * std::uint64_t(w) * 4;
        if (bytes > kMaxBitmapBytes)
            return false;
        alphaRows.resize(std::size_t(bytes));
    }
    // The rows are reached through this pointer only, so that a copy kept by OnRowsTarget stays
    // shared with the picture.
    uchar* const first = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    // An interlaced picture writes every row more than once.
    if (passes == 1 && options.OnRowsTarget)
        options.OnRowsTarget(picture);
    const std::uint64_t total = std::uint64_t(passes) * std::uint64_t(h);
    std::uint64_t done = 0;
    int lastPercent = -1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y) {
            if (Aborted(options))
                return false;
            uchar* row = channels == 3 ? first + y * stride
                                       : alphaRows.data() + (passes > 1 ? std::size_t(y) * std::size_t(w) * 4 : 0);
            if (!reader.ReadRow(row))
                return false;
            if (channels == 4 && passes == 1)
                PngOnWhite(row, first + y * stride, w);
            const int percent = int(++done * 100 / total);
            if (percent != lastPercent && percent < 100) {
                Report(options, percent);
                lastPercent = percent;
            }
        }
    }
    if (channels == 4 && passes > 1)
        for (int y = 0; y < h; ++y)
            PngOnWhite(alphaRows.data() + std::size_t(y) * std::size_t(w) * 4, first + y * stride, w);
    // What follows the picture data (text chunks, the end marker) is not needed.
    bitmap = std::move(picture);
    Report(options, 100);
    return true;
}

// ---- BMP

bool LoadBmp(const QString& fileName, QImage& bitmap, const TLoadOptions& options)
{
    QFile file;
    if (!OpenUserFile(file, fileName))
        return false;
    TBmpReader reader;
    if (!reader.Open(file, options.MaxPixels)
        || !SizeAllowed(std::uint64_t(reader.Width()), std::uint64_t(reader.Height()), options))
        return false;
    QImage picture = NewBitmap(reader.Width(), reader.Height(), QImage::Format_BGR888);
    if (picture.isNull())
        return false;
    SetBitmapResolution(picture, reader.DotsPerMeterX() * 0.0254, reader.DotsPerMeterY() * 0.0254);
    uchar* const first = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    const int height = reader.Height();
    int rows = 0, lastPercent = -1;
    const bool read = reader.ReadRows([&](int y) { return first + y * stride; },
                                      [&](int) {
                                          if (Aborted(options))
                                              return false;
                                          const int percent = int(std::int64_t(++rows) * 100 / height);
                                          if (percent != lastPercent && percent < 100) {
                                              Report(options, percent);
                                              lastPercent = percent;
                                          }
                                          return true;
                                      });
    if (!read || Aborted(options))
        return false;
    bitmap = std::move(picture);
    Report(options, 100);
    return true;
}

// ---- Qt's other readers

// A TGA file as Qt's TGA reader takes it: Prefix, then the bytes of the file from Begin to End, then
// Suffix. That reader reads only files with the footer of version 2.0 of the format, which ends in
// its signature; the many files without one (version 1.0, as ImageMagick writes them) hold the same
// picture data, and are shown to it with an empty footer after their bytes (no extension area, no
// developer area). A band of a picture's rows is shown to it as a file of its own: a header of the
// band's height, the band's rows, the footer.
//
// The device is buffered: Qt's reader takes the picture a byte at a time, and a buffered device
// serves each such byte from its own buffer, which readData fills a block at a time. The file is
// read by position (pread), so that devices over one file may read it side by side.
class TTgaDevice final : public QIODevice {
public:
    TTgaDevice(int fd, QByteArray prefix, qint64 begin, qint64 end, QByteArray suffix)
        : m_fd(fd), m_prefix(std::move(prefix)), m_begin(begin), m_end(std::max(begin, end)), m_suffix(std::move(suffix))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_prefix.size() + (m_end - m_begin) + m_suffix.size(); }
    // QIODevice keeps what it has buffered past Pos; the next readData call is preceded by another
    // seek when the buffer does not reach it, so m_pos is always where readData goes on.
    bool seek(qint64 pos) override
    {
        if (!QIODevice::seek(pos))
            return false;
        m_pos = pos;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 done = 0;
        const auto bytes = [&](const QByteArray& part, qint64 at) {
            if (at >= 0 && at < part.size() && done < maxSize) {
                const qint64 n = std::min(maxSize - done, part.size() - at);
                std::memcpy(data + done, part.constData() + at, std::size_t(n));
                done += n;
                m_pos += n;
            }
        };
        bytes(m_prefix, m_pos);
        const qint64 body = m_end - m_begin;
        for (qint64 at = m_pos - m_prefix.size(); at >= 0 && at < body && done < maxSize; at = m_pos - m_prefix.size()) {
            const ssize_t got = ::pread(m_fd, data + done, std::size_t(std::min(maxSize - done, body - at)), m_begin + at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return done > 0 ? done : -1;
            if (got == 0)
                return done;  // the file is shorter than it was: its end ends the device
            done += got;
            m_pos += got;
        }
        bytes(m_suffix, m_pos - m_prefix.size() - body);
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const int m_fd;
    const QByteArray m_prefix;
    const qint64 m_begin, m_end;
    const QByteArray m_suffix;
    qint64 m_pos = 0;
};

constexpr int kTgaHeaderBytes = 18;

// The footer of version 2.0 of the format: no extension area, no developer area, the signature.
QByteArray TgaFooter() { return QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18); }

// A TGA file's header, opened for Qt's reader.
struct TTgaFile {
    QByteArray header;
    qint64 size = 0;
    bool footer = false;  // the file ends in the footer of version 2.0
    int Depth() const { return std::uint8_t(header[16]); }
    // Where the pixels start: after the header, the ID field and the colour map (if any).
    qint64 PixelsAt() const
    {
        const qint64 mapEntries = std::uint8_t(header[5]) | std::uint8_t(header[6]) << 8;
        const qint64 mapBytes = header[1] == 0 ? 0 : mapEntries * ((std::uint8_t(header[7]) + 7) / 8);
        return kTgaHeaderBytes + std::uint8_t(header[0]) + mapBytes;
    }
    // True when the file has the bytes of an uncompressed picture of Size at its header's depth.
    bool Holds(QSize picture) const
    {
        const std::uint64_t pixelBytes = (std::uint64_t(Depth()) + 7u) / 8u;
        const std::uint64_t need =
            std::uint64_t(PixelsAt()) + pixelBytes * std::uint64_t(picture.width()) * std::uint64_t(picture.height());
        return std::uint64_t(size) >= need;
    }
    // True when the rows may be read in bands: true colour of 16, 24 or 32 bits. Each band is
    // handed over without the file's ID field and colour map (a true-colour picture has no use for
    // one), which Qt's reader would pass over twice, reading the pixels from the wrong place.
    bool Bands() const { return header[2] == 2 && (Depth() == 16 || Depth() == 24 || Depth() == 32); }
};

bool ReadTgaFile(QFile& file, TTgaFile& tga)
{
    tga.size = file.size();
    const QByteArray signature("TRUEVISION-XFILE.", 18);
    if (tga.size >= signature.size() && file.seek(tga.size - signature.size()))
        tga.footer = file.read(signature.size()) == signature;
    tga.header = file.seek(0) ? file.read(kTgaHeaderBytes) : QByteArray();
    return tga.header.size() == kTgaHeaderBytes;
}

// Rows of Size read by Qt's reader in bands side by side into Picture (Format_BGR888): each band is
// a file of its own to the reader. False when a band cannot be read.
bool ReadTgaBands(int fd, const TTgaFile& tga, QSize size, QImage& picture, const TLoadOptions& options);

// Format names Qt's reader of that format (its plugin) where the content alone does not tell it;
// empty: the reader goes by the content.
bool LoadWithQt(const QString& fileName, QImage& bitmap, const TLoadOptions& options, const QByteArray& format = {})
{
    QFile file;
    if (!OpenUserFile(file, fileName))
        return false;
    TTgaFile tgaFile;
    std::unique_ptr<TTgaDevice> tga;
    if (format == "tga") {
        if (!ReadTgaFile(file, tgaFile))
            return false;
        tga = std::make_unique<TTgaDevice>(file.handle(), QByteArray(), 0, tgaFile.size,
                                           tgaFile.footer ? QByteArray() : TgaFooter());
    }
    QImageReader reader(tga ? static_cast<QIODevice*>(tga.get()) : &file, format);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(int(kMaxBitmapBytes >> 20) + 1);
    const QSize size = reader.size();
    // Readers that cannot tell the size before decoding are left to their own allocation limit.
    if (size.isValid() && !SizeAllowed(std::uint64_t(size.width()), std::uint64_t(size.height()), options))
        return false;
    // Qt reads uncompressed TGA pictures only: a file shorter than its pixels is refused before the
    // picture is allocated.
    if (tga && (!size.isValid() || !tgaFile.Holds(size)))
        return false;
    if (!reader.canRead() || Aborted(options))
        return false;
    QImage picture;
    if (tga && tgaFile.Bands()) {
        // Qt's reader takes some 40 ns a pixel: a large picture is read in bands on every processor.
        picture = NewBitmap(size.width(), size.height(), QImage::Format_BGR888);
        if (picture.isNull() || !ReadTgaBands(file.handle(), tgaFile, size, picture, options))
            return false;
    } else {
        const QImage image = reader.read();
        if (image.isNull() || Aborted(options)
            || !SizeAllowed(std::uint64_t(image.width()), std::uint64_t(image.height()), options))
            return false;
        picture = ToBgr(image);
        if (picture.isNull())
            return false;
    }
    if (Aborted(options))
        return false;
    bitmap = std::move(picture);
    Report(options, 100);
    return true;
}

bool ReadTgaBands(int fd, const TTgaFile& tga, QSize size, QImage& picture, const TLoadOptions& options)
{
    const int width = size.width(), height = size.height();
    const qint64 rowBytes = qint64(width) * (tga.Depth() / 8);
    const bool top = (std::uint8_t(tga.header[17]) & 0x20) != 0;
    // Bands of at least a quarter of a megapixel: below that the threads cost more than they save.
    const std::size_t minRows = std::max<std::size_t>(1, (std::size_t(1) << 18) / std::size_t(width));
    uchar* const pixels = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    std::atomic<bool> failed {false};
    ParallelChunks(std::size_t(height), minRows, [&](std::size_t begin, std::size_t end) {
        if (failed.load() || Aborted(options))
            return;
        const int first = int(begin), rows = int(end - begin);
        // The band's rows in the file: from the top, or from the bottom when the file stores its
        // rows so; either way one run of bytes.
        const qint64 firstStored = top ? first : height - first - rows;
        QByteArray header = tga.header;
        header[0] = 0; // no ID field
        header[1] = 0; // no colour map: its type, then its first entry, length and entry size
        for (int i = 3; i <= 7; ++i)
            header[i] = 0;
        header[14] = char(rows & 0xFF);
        header[15] = char((rows >> 8) & 0xFF);
        TTgaDevice device(fd, header, tga.PixelsAt() + firstStored * rowBytes, tga.PixelsAt() + (firstStored + rows) * rowBytes,
                          TgaFooter());
        QImageReader reader(&device, QByteArrayLiteral("tga"));
        reader.setAutoTransform(false);
        const QImage band = ToBgr(reader.read());
        if (band.size() != QSize(width, rows)) {
            failed.store(true);
            return;
        }
        for (int y = 0; y < rows; ++y)
            std::memcpy(pixels + (first + y) * stride, band.constScanLine(y), std::size_t(width) * 3);
    });
    return !failed.load() && !Aborted(options);
}

// ---- JPEG 2000

bool LoadJp2(const QString& fileName, QImage& bitmap, const TLoadOptions& options)
{
    if (Aborted(options))
        return false;
    QImage picture;
    QSize size;
    // A minimum larger than any picture gives the full resolution.
    if (!LoadJpeg2000Reduced(fileName, picture, size, INT_MAX, INT_MAX, Control(options)) || Aborted(options))
        return false;
    SetBitmapResolution(picture, 0, 0); // its resolution boxes are not read
    bitmap = std::move(picture);
    Report(options, 100);
    return true;
}

// ---- camera RAW files: their embedded previews

bool LoadRawPreview(TRawPreviewLoader loader, const QString& fileName, QImage& bitmap, const TLoadOptions& options)
{
    QImage picture;
    if (!loader(fileName, picture, TPreviewSize::Full) || Aborted(options)
        || !SizeAllowed(std::uint64_t(picture.width()), std::uint64_t(picture.height()), options))
        return false;
    SetBitmapResolution(picture, 0, 0); // a preview has none of its own
    bitmap = std::move(picture);
    Report(options, 100);
    return true;
}

}  // namespace

bool LoadJpegStandIn(const QString& fileName, const std::function<int(QSize size)>& denominator, QImage& bitmap,
                     QSize& size, const TLoadOptions& options)
{
    if (Aborted(options) || !IsJpegFileName(fileName))
        return false;
    TJpegFrame frame;
    {
        QFile file;
        if (!OpenUserFile(file, fileName) || !JpegFrame(file, frame) || frame.width == 0 || frame.height == 0
            || !SizeAllowed(frame.width, frame.height, options) || frame.components == 4)
            return false;
    }
    // The stand-in is the caller's alone: no progress, no rows shown or taken while it is decoded.
    TLoadOptions quiet;
    quiet.Abort = options.Abort;
    quiet.MaxPixels = options.MaxPixels;
    QImage picture;
    QSize found;
    const TJpegReduction reduction {&denominator, &found};
    if (!DecodeJpegRows(fileName, picture, quiet, &reduction))
        return false;
    bitmap = std::move(picture);
    size = found;
    return true;
}

bool IsJpegFileName(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == u"jpg" || ext == u"jpeg" || ext == u"jpe" || ext == u"jfif";
}

bool LoadImageFile(const QString& fileName, QImage& bitmap, const TLoadOptions& options)
{
    if (Aborted(options))
        return false;
    if (IsJpegFileName(fileName))
        return LoadJpeg(fileName, bitmap, options);
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"png")
        return LoadPng(fileName, bitmap, options);
    if (ext == u"bmp" || ext == u"dib" || ext == u"rle")
        return LoadBmp(fileName, bitmap, options);
    if (ext == u"pcx")
        return LoadPcxFile(fileName, bitmap, Control(options));
    if (ext == u"jp2" || ext == u"j2k")
        return LoadJp2(fileName, bitmap, options);
    // TIFF and the TIFF-structured RAW files that are read as TIFF: the first page, whole.
    static const char* const kTiff[] = {"tif", "tiff", "nsk", "cr2", "dng", "orf", "dcr"};
    for (const char* name : kTiff)
        if (ext == QLatin1String(name))
            return LoadTiffFile(fileName, bitmap, false, Control(options));
    // TGA through Qt's image-format plugin, under every name the format goes by.
    static const char* const kTga[] = {"tga", "targa", "vda", "icb", "vst", "win"};
    for (const char* name : kTga)
        if (ext == QLatin1String(name))
            return LoadWithQt(fileName, bitmap, options, QByteArrayLiteral("tga"));
    if (ext == u"psd") {
        if (!LoadPsdFile(fileName, bitmap, 1, Control(options)))
            return false;
        SetBitmapResolution(bitmap, 0, 0); // its resolution resource is not read
        return true;
    }
    if (const TRawPreviewLoader loader = RawPreviewLoader(ext))
        return LoadRawPreview(loader, fileName, bitmap, options);
    return LoadWithQt(fileName, bitmap, options);
}

bool SaveImageFile(const QString& fileName, const QImage& bitmap, int jpegQuality)
{
    TSaveOptions options;
    options.Jpeg.Quality = std::clamp(jpegQuality, 1, 100);
    TSaveControl control;
    control.ConfirmReplace = [](const QString&) { return true; };
    return SavePicture(bitmap, fileName, options, control).Ok();
}
