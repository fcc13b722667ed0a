#pragma once
// Two JPEG decoders that call libjpeg directly: one that keeps the stored Y, Cb and Cr values for
// measurements, one fast reduced decode for embedded thumbnails and previews; and the progress
// record that the picture readers and writers pass around.
#include <QImage>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;
class QObject;

// Progress of one decode or encode, filled by the caller and updated by the coder.
struct TDecodeProgress {
    // Called after each row with Sender and the whole percent done; may be empty.
    std::function<void(QObject* sender, int percent)> OnProgress;
    QObject* Sender = nullptr;
    // Rows done so far; the coder sets it to 0 before the first row.
    int Value = 0;
    // Percent per row (100 / picture height), set by the coder.
    double PerRow = 0;
    // The caller's abort flag. The coder sets it on every failure; the caller (or the progress
    // handler, or another thread) sets it to stop the coder after the current row.
    std::atomic<bool>* Aborting = nullptr;
};

// Decodes the JPEG that starts at Stream's current position into Bitmap (Format_BGR888) without
// colour conversion: Y, Cb, Cr land in bytes 0, 1, 2 of each pixel. CMYK and YCCK files give RGB
// (byte 2 = C x K / 255, byte 1 = M x K / 255, byte 0 = Y x K / 255); grey and RGB files are
// refused. Failure shows only as *Progress.Aborting == true; when it happens before the first row,
// Bitmap is untouched, later the rows decoded so far stay.
void LoadJpegYCbCr(QIODevice& stream, QImage& bitmap, TDecodeProgress& progress);

// The decoder of LoadJpegYCbCr handing out a few rows at a time, for callers that use each row
// once and need no bitmap of the samples: every row is Width x 3 bytes, as LoadJpegYCbCr stores it.
class TJpegYCbCrReader {
public:
    // Reads the JPEG that starts at Stream's current position; Stream outlives the reader.
    explicit TJpegYCbCrReader(QIODevice& stream);
    ~TJpegYCbCrReader();
    TJpegYCbCrReader(const TJpegYCbCrReader&) = delete;
    TJpegYCbCrReader& operator=(const TJpegYCbCrReader&) = delete;

    // Reads the header and starts the decode. False for every file LoadJpegYCbCr refuses before
    // its first row (no JPEG signature: Stream's position is then unchanged), and when called again.
    bool Start();
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // True for a CMYK or YCCK file, whose rows are its colours multiplied out into RGB.
    bool Cmyk() const;
    // After Start and before the first row: from now on each row holds its Width Y samples, then its
    // Width Cb samples, then its Width Cr samples (the very samples, without putting them together
    // by pixel). False, with the rows as before, for a CMYK or YCCK file.
    bool SetPlanar();
    // The same, each row handed to Sink as the library makes it instead of being written to the row
    // Read was given for it (which stays untouched): Sink(Ycc, Row) gets row Row's Width Y, Cb and
    // Cr samples in Ycc[0], [1], [2], the library's own buffers, valid during the call.
    using TRowSink = std::function<void(const uchar* const* ycc, int row)>;
    bool SetPlanar(TRowSink sink);
    bool Planar() const { return m_planar; }
    // Rows handed out so far.
    int RowsRead() const { return m_rowsRead; }
    // Decodes the next rows, at most Count, into Rows[0], Rows[1], ...: Count rows unless the
    // picture ends first. 0 after a fatal error (and from then on), before a successful Start and
    // after the last row.
    int Read(uchar* const* rows, int count);
    // Ends the decode after the last row; an error found there is ignored, as the rows are complete.
    void Finish();

private:
    struct TState;
    std::unique_ptr<TState> m_state;
    int m_width = 0;
    int m_height = 0;
    int m_rowsRead = 0;
    bool m_failed = false;
    bool m_planar = false;
};

// One row of Width raw Y, Cb, Cr samples (LoadJpegYCbCr's layout) turned into blue, green, red
// exactly as libjpeg turns them when it decodes to RGB (with the same decode, the rows of the
// picture that the RGB decoders give), written as three planes: Planes[0] blue, [1] green, [2] red.
void YCbCrRowToPlanes(const uchar* ycc, int width, uchar* const* planes);
// The same for a row given as three planes of Width samples: Ycc[0] Y, [1] Cb, [2] Cr.
void YCbCrPlanesToPlanes(const uchar* const* ycc, int width, uchar* const* planes);

// LoadJpegYCbCr of the whole file at Path. False when the file cannot be opened (OpenError, when
// given, then says why), the decode fails or Abort (may be null) is set; Bitmap is then untouched.
bool LoadJpegYCbCrFile(const QString& path, QImage& bitmap, std::atomic<bool>* abort = nullptr,
                       QString* openError = nullptr);

// Decodes the JPEG in Data with the fast integer transform into Bitmap (Format_BGR888). With Fit
// the DCT scale 1/1, 1/2, 1/4 or 1/8 whose pixel count lies nearest 32000 is used. Grey, RGB,
// YCbCr, CMYK and YCCK files, as DecodeJpegBgr. Returns true when decoding FAILED; a file that is refused before decoding
// leaves Bitmap as it was.
bool LoadJpegFast(const std::uint8_t* data, std::size_t size, QImage& bitmap, bool fit);

// How DecodeJpegBgr decodes.
struct TJpegBgrOptions {
    // With a value above 0 the DCT scale 1/1, 1/2, 1/4 or 1/8 is used whose pixel count
    // ((width div s) x (height div s)) lies nearest this many pixels, the first of equally near
    // ones; the output is then ceil(width / s) x ceil(height / s). 0 decodes at full size.
    std::uint64_t FitPixels = 0;
    // The fast integer transform; otherwise the accurate one.
    bool FastDct = true;
    // A picture whose decoded form would take more bytes than this is refused; the same figure
    // bounds the decoder's working memory.
    std::uint64_t MaxOutputBytes = std::uint64_t(64) << 20;
    // The coefficients of a progressive picture, which the library keeps whole whatever the scale,
    // may take at most this many bytes (0: the decoder's own bound); a picture that needs more is
    // refused. Thumbnails use it: their memory stays that of a thumbnail's decode.
    std::uint64_t MaxCoefficientBytes = 0;
    // Read between rows: once it is true the decode stops and fails.
    const std::atomic<bool>* Abort = nullptr;
    // Called after each batch of rows with the whole percent of rows done (100 after the last); may
    // be empty. Runs on the decoding thread.
    std::function<void(int percent)> OnProgress;
};

// A progressive JPEG keeps every coefficient of its picture while it is decoded, even for a thumbnail:
// the thumbnail decodes allow this much (MaxCoefficientBytes), so a picture of more than some 80
// megapixels (40 without colour subsampling) gets no thumbnail.
constexpr std::uint64_t kMaxThumbnailCoefficientBytes = std::uint64_t(256) << 20;

// Decodes the grey, RGB or YCbCr JPEG in Data into Bitmap (Format_BGR888) as Options say; CMYK and
// YCCK files give their colours multiplied out as LoadJpegYCbCr gives them. Returns
// true when decoding FAILED (a refused file leaves Bitmap as it was; an aborted or broken decode
// leaves it as it was or the rows not reached black). A stream that ends early is decoded as far as
// it goes.
bool DecodeJpegBgr(const std::uint8_t* data, std::size_t size, QImage& bitmap, const TJpegBgrOptions& options);

// DecodeJpegBgr of a whole file, read into memory first (each thread keeps that memory for its
// next file unless the file was very large). True when it FAILED, also when the file cannot be read
// or is larger than any JPEG this program decodes.
bool DecodeJpegFile(const QString& fileName, QImage& bitmap, const TJpegBgrOptions& options);
