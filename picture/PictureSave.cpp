#include "picture/PictureSave.h"

#include "formats/BitmapHelpers.h"
#include "formats/BmpWriter.h"
#include "formats/PcxWriter.h"
#include "formats/PngWriter.h"
#include "formats/TiffWriter.h"
#include "platform/SafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

namespace {
// The page of a new TIFF file that the TIFF writer gets for Picture, with its Params: bilevel for
// black and white (reduced as the options dialog's preview shows it), else 24-bit RGB.
QImage TiffPage(const QImage& picture, const TTiffSaveOptions& options, TTiffParams& params)
{
    params.Compression = options.Compression;
    params.Photometric = options.Photometric;
    params.ImageDescription = options.Description.toUtf8();
    params.DpiX = qRound(picture.dotsPerMeterX() * 0.0254);
    params.DpiY = qRound(picture.dotsPerMeterY() * 0.0254);
    if (PaletteColours(options.Colours) == 2) {
        params.BitsPerSample = params.SamplesPerPixel = 1;
        return ReduceColours(picture, 2);
    }
    return picture;
}

bool EncodeTiff(const QImage& picture, const TTiffSaveOptions& options, QByteArray& out)
{
    TTiffParams params;
    const QImage page = TiffPage(picture, options, params);
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    TDecodeProgress progress;
    if (WriteTiffStream(buffer, false, page, params, progress) == 0) {
        out.clear();
        return false;
    }
    return true;
}
} // namespace

namespace {

bool Aborted(const std::atomic<bool>* abort)
{
    return abort && abort->load(std::memory_order_relaxed);
}

int Dpi(int dotsPerMeter)
{
    const int dpi = int(std::lround(dotsPerMeter * 0.0254));
    return dpi > 0 && dpi <= 0xFFFF ? dpi : 72;
}

// libjpeg's fatal errors jump back here instead of ending the program; nothing between the setjmp
// and the library's frames has a destructor.
struct TJpegWriteError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void JpegWriteErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegWriteError*>(info->err)->jump, 1);
}

void JpegSilent(j_common_ptr, int) {}

// A destination that grows one malloc'd buffer of ours. libjpeg's own memory destination swaps its
// buffer for a larger one without telling the caller until the end, so a compression stopped halfway
// (abort or error) could not free what it had written: the old pointer was already freed.
struct TJpegBuffer {
    jpeg_destination_mgr pub;
    unsigned char* data = nullptr;
    std::size_t capacity = 0;
};

void JpegBufferInit(j_compress_ptr c)
{
    auto* d = reinterpret_cast<TJpegBuffer*>(c->dest);
    d->pub.next_output_byte = d->data;
    d->pub.free_in_buffer = d->capacity;
}

boolean JpegBufferGrow(j_compress_ptr c)
{
    auto* d = reinterpret_cast<TJpegBuffer*>(c->dest);
    const std::size_t used = d->capacity;
    auto* grown = static_cast<unsigned char*>(std::realloc(d->data, 2 * used));
    if (!grown) {
        c->err->msg_code = JERR_OUT_OF_MEMORY;
        c->err->error_exit(reinterpret_cast<j_common_ptr>(c));
    }
    d->data = grown;
    d->capacity = 2 * used;
    d->pub.next_output_byte = d->data + used;
    d->pub.free_in_buffer = d->capacity - used;
    return TRUE;
}

void JpegBufferTerm(j_compress_ptr) {}

// Compresses the Format_RGB888 or Format_BGR888 picture Rgb into a buffer the caller frees with
// std::free (the library takes either order of the bytes, with the same conversion).
bool CompressJpeg(const QImage& rgb, const TJpegSaveOptions& options, int dpiX, int dpiY,
                  const std::atomic<bool>* abort, unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct c {};
    TJpegWriteError error {};
    TJpegBuffer out {};
    c.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JpegWriteErrorExit;
    error.pub.emit_message = JpegSilent;
    *buffer = nullptr;
    *size = 0;
    out.capacity = 1 << 16;
    out.data = static_cast<unsigned char*>(std::malloc(out.capacity));
    if (!out.data)
        return false;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&c);
        std::free(out.data);
        return false;
    }
    jpeg_create_compress(&c);
    out.pub.init_destination = JpegBufferInit;
    out.pub.empty_output_buffer = JpegBufferGrow;
    out.pub.term_destination = JpegBufferTerm;
    c.dest = &out.pub;
    c.image_width = JDIMENSION(rgb.width());
    c.image_height = JDIMENSION(rgb.height());
    c.input_components = 3;
    c.in_color_space = rgb.format() == QImage::Format_BGR888 ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, std::clamp(options.Quality, 1, 100), TRUE);
    c.dct_method = options.DctMethod == 1 ? JDCT_IFAST : options.DctMethod == 2 ? JDCT_FLOAT : JDCT_ISLOW;
    c.optimize_coding = options.OptimalHuffman ? TRUE : FALSE;
    c.smoothing_factor = std::clamp(options.Smoothing, 0, 100);
    if (options.Progressive)
        jpeg_simple_progression(&c);
    c.write_JFIF_header = TRUE;
    c.density_unit = 1;
    c.X_density = UINT16(dpiX);
    c.Y_density = UINT16(dpiY);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        if (Aborted(abort)) {
            jpeg_destroy_compress(&c);
            std::free(out.data);
            return false;
        }
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    *size = static_cast<unsigned long>(out.capacity - out.pub.free_in_buffer);
    *buffer = out.data;
    jpeg_destroy_compress(&c);
    return true;
}

bool EncodeJpeg(const QImage& picture, const TJpegSaveOptions& options, QByteArray& out,
                const std::atomic<bool>* abort)
{
    if (picture.width() > JPEG_MAX_DIMENSION || picture.height() > JPEG_MAX_DIMENSION)
        return false;
    // A 24-bit bitmap goes to the library as it is held; anything else as RGB.
    const QImage rgb =
        picture.format() == QImage::Format_BGR888 ? picture : picture.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (!CompressJpeg(rgb, options, Dpi(picture.dotsPerMeterX()), Dpi(picture.dotsPerMeterY()), abort, &buffer, &size))
        return false;
    out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return true;
}

// The picture reduced to the palette Depth gives, or in 24 bits for more colours (a paletted
// picture too, so that the file does not depend on how the picture is held).
QImage AtDepth(const QImage& picture, const TColourDepth& depth)
{
    const int colours = PaletteColours(depth);
    return colours ? ReduceColours(picture, colours) : picture.convertToFormat(QImage::Format_RGB888);
}

// Bits a pixel of a BMP file at Options' colours.
int BmpBits(const TBmpSaveOptions& options)
{
    const TColourDepth& d = options.Colours;
    if (d.Samples == 1)
        return d.Bits == 1 || d.Bits == 4 || d.Bits == 8 ? d.Bits : 24;
    if (d.Bits == 5)
        return 16;
    return options.Bits32 ? 32 : 24;
}

// Keeps the resolution of From, 72 dpi where it has none.
QImage WithResolution(QImage picture, const QImage& from)
{
    picture.setDotsPerMeterX(int(std::lround(Dpi(from.dotsPerMeterX()) / 0.0254)));
    picture.setDotsPerMeterY(int(std::lround(Dpi(from.dotsPerMeterY()) / 0.0254)));
    return picture;
}

QString Quoted(const QString& path)
{
    return QStringLiteral("「") + path + QStringLiteral("」");
}

// Picture saved as a TIFF file at Path (replacing the file there when Replace is set), the bytes
// EncodePicture gives, through a temporary file beside it that gets each block of coded rows as
// soon as it is full, so that the file is never held whole. Abort is read before each row and
// again before Path is touched; Progress gets the rows' percent, then 100 once every byte is
// written. Coded is false when the picture could not be coded (the result then says nothing more).
TSafeResult SaveTiffAsCoded(const QImage& picture, const QString& path, const TTiffSaveOptions& options,
                            bool replace, const TSaveControl& control, bool& coded)
{
    coded = true;
    return WriteThroughTemp(path, replace, [&](const TTempFile& temp) {
        TTiffParams params;
        const QImage page = TiffPage(picture, options, params);
        std::atomic<bool> stop {Aborted(control.Abort)};
        TDecodeProgress progress;
        progress.Aborting = &stop;
        int told = -1;
        progress.OnProgress = [&](QObject*, int percent) {
            if (Aborted(control.Abort))
                stop = true;
            if (percent != told && control.OnProgress)
                control.OnProgress(percent);
            told = percent;
        };
        TSafeResult r;
        const bool written = !stop && WriteTiffIntoTemp(temp, false, page, params, progress, r) > 0;
        if (written && !Aborted(control.Abort)) {
            if (control.OnProgress)
                control.OnProgress(100);
            return r;
        }
        if (r.Ok()) { // stopped, or the page could not be coded
            const bool stopped = Aborted(control.Abort);
            coded = stopped;
            r = StepFailure(TSafeStep::Write, stopped ? ECANCELED : EINVAL, Quoted(path));
        }
        return r;
    });
}

} // namespace

TPictureFormat FormatOfExtension(const QString& extension)
{
    const QString e = extension.toLower();
    if (e == u"jpg" || e == u"jpeg" || e == u"jpe")
        return TPictureFormat::Jpeg;
    if (e == u"tif" || e == u"tiff")
        return TPictureFormat::Tiff;
    if (e == u"bmp")
        return TPictureFormat::Bmp;
    if (e == u"pcx")
        return TPictureFormat::Pcx;
    if (e == u"png")
        return TPictureFormat::Png;
    return TPictureFormat::None;
}

TPictureFormat FormatOfPath(const QString& path, const QString& defaultExtension)
{
    const TPictureFormat format = FormatOfExtension(QFileInfo(path).suffix());
    return format != TPictureFormat::None ? format : FormatOfExtension(defaultExtension);
}

int FormatMaskBit(TPictureFormat format)
{
    switch (format) {
    case TPictureFormat::Jpeg: return kFormatMaskJpeg;
    case TPictureFormat::Tiff: return kFormatMaskTiff;
    case TPictureFormat::Bmp: return kFormatMaskBmp;
    case TPictureFormat::Pcx: return kFormatMaskPcx;
    case TPictureFormat::Png: return kFormatMaskPng;
    case TPictureFormat::None: break;
    }
    return 0;
}

int PaletteColours(const TColourDepth& depth)
{
    if (depth.Samples != 1)
        return 0;
    switch (depth.Bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

QImage ReduceColours(const QImage& picture, int colours)
{
    if (picture.isNull())
        return {};
    if (colours <= 2) {
        // Only black and white: the dither would change no pixel, so they are packed as they are.
        QImage mono = BlackWhiteAsMono(picture);
        return mono.isNull() ? picture.convertToFormat(QImage::Format_Mono, Qt::DiffuseDither) : mono;
    }
    if (colours <= 16) {
        // The sixteen colours of the standard VGA palette.
        static const QList<QRgb> vga = {
            qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
        return picture.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8, vga,
                                                                              Qt::DiffuseDither);
    }
    return picture.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
}

bool EncodePicture(const QImage& picture, TPictureFormat format, const TSaveOptions& options, QByteArray& out,
                   const std::atomic<bool>* abort)
{
    out.clear();
    if (picture.isNull() || Aborted(abort))
        return false;
    bool ok = false;
    switch (format) {
    case TPictureFormat::Jpeg:
        ok = EncodeJpeg(picture, options.Jpeg, out, abort);
        break;
    case TPictureFormat::Tiff:
        ok = EncodeTiff(picture, options.Tiff, out);
        break;
    case TPictureFormat::Pcx: {
        out = EncodePcx(WithResolution(AtDepth(picture, options.Pcx.Colours), picture), options.Pcx.Rle, abort);
        ok = !out.isEmpty();
        break;
    }
    case TPictureFormat::Bmp:
        out = EncodeBmp(WithResolution(AtDepth(picture, options.Bmp.Colours), picture), BmpBits(options.Bmp),
                        options.Bmp.Rle, abort);
        ok = !out.isEmpty();
        break;
    case TPictureFormat::Png: {
        const TPngSaveOptions& o = options.Png;
        TPngWriteOptions png;
        png.Filter = o.Filter;
        png.Interlaced = o.Interlaced;
        png.Level = o.CompressionLevel;
        std::copy(std::begin(o.Background), std::end(o.Background), png.Background);
        out = EncodePng(WithResolution(AtDepth(picture, o.Colours), picture), png, abort);
        ok = !out.isEmpty();
        break;
    }
    case TPictureFormat::None:
        break;
    }
    if (!ok || Aborted(abort)) {
        out.clear();
        return false;
    }
    return true;
}

TSaveResult SavePicture(const QImage& picture, const QString& path, const TSaveOptions& options,
                        const TSaveControl& control)
{
    const auto failed = [&](const QString& why) {
        return TSaveResult{TSaveStatus::Failed, QStringLiteral("%1を保存できませんでした: %2").arg(Quoted(path), why)};
    };
    const auto progress = [&](int percent) {
        if (control.OnProgress)
            control.OnProgress(percent);
    };
    const TPictureFormat format = FormatOfExtension(QFileInfo(path).suffix());
    if (format == TPictureFormat::None)
        return failed(QStringLiteral("保存できるのは .jpg, .tif, .bmp, .pcx, .png のファイルです。"));
    if (picture.isNull())
        return failed(QStringLiteral("画像がありません。"));
    const QFileInfo info(path);
    const bool exists = info.exists() || info.isSymLink();
    if (exists) {
        if (info.isDir())
            return failed(QStringLiteral("同じ名前のフォルダがあります。"));
        if (!control.ConfirmReplace || !control.ConfirmReplace(path))
            return {TSaveStatus::Declined, QString()};
    }

    progress(0);
    TSafeResult placed;
    bool coded = true;
    if (format == TPictureFormat::Tiff) {
        placed = SaveTiffAsCoded(picture, path, options.Tiff, exists, control, coded);
    } else {
        QByteArray bytes;
        coded = EncodePicture(picture, format, options, bytes, control.Abort);
        if (coded) {
            progress(50);
            placed = WriteFileSafely(path, bytes, exists, control.Abort, [&](qint64 done) {
                progress(int(50 + done * 50 / bytes.size()));
            });
        }
    }
    if (Aborted(control.Abort) && (!coded || !placed.Ok()))
        return {TSaveStatus::Aborted, QString()};
    if (!coded)
        return failed(QStringLiteral("画像を符号化できませんでした。"));
    if (placed.Status == TSafeStatus::Protected)
        return failed(QStringLiteral("ファイルが読み取り専用です。"));
    if (placed.Status == TSafeStatus::Exists)
        return failed(QStringLiteral("その間に同じ名前のファイルができました。"));
    if (!placed.Ok())
        return failed(placed.Message);
    return {TSaveStatus::Ok, placed.Message}; // done; a note when not yet safely on the disk
}

bool TKeptSaveOptions::Ask(TSaveOptions& options, const std::function<bool()>& ask)
{
    options = m_kept;
    if (!ask())
        return false;
    m_kept = options;
    return true;
}
