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
#include "formats/TgaReader.h"
#include "formats/TiffReader.h"
#include "platform/FreshMemory.h"
#include "platform/UserFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <vector>

#include <jpeglib.h>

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

// True when Image is of 32 bits with alpha and every pixel of it is opaque (some of Qt's readers give
// opaque pictures so).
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

// Pictures of the formats Qt's image-format plugins read, by their content.
bool LoadWithQt(const QString& fileName, QImage& bitmap, const TLoadOptions& options)
{
    QFile file;
    if (!OpenUserFile(file, fileName))
        return false;
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(int(kMaxBitmapBytes >> 20) + 1);
    const QSize size = reader.size();
    // Readers that cannot tell the size before decoding are left to their own allocation limit.
    if (size.isValid() && !SizeAllowed(std::uint64_t(size.width()), std::uint64_t(size.height()), options))
        return false;
    if (!reader.canRead() || Aborted(options))
        return false;
    const QImage image = reader.read();
    if (image.isNull() || Aborted(options)
        || !SizeAllowed(std::uint64_t(image.width()), std::uint64_t(image.height()), options))
        return false;
    QImage picture = ToBgr(image);
    if (picture.isNull() || Aborted(options))
        return false;
    bitmap = std::move(picture);
    Report(options, 100);
    return true;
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
    // TGA under every name the format goes by.
    static const char* const kTga[] = {"tga", "targa", "vda", "icb", "vst", "win"};
    for (const char* name : kTga)
        if (ext == QLatin1String(name)) {
            if (!LoadTgaFile(fileName, bitmap, Control(options)))
                return false;
            SetBitmapResolution(bitmap, 0, 0); // the format keeps no resolution
            return true;
        }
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
