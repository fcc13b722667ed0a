#pragma once
// Saving the shown picture in a format chosen by the file's extension, with the encoding options the
// save-options dialog edits. The same encoder makes the dialog's preview and size and the file, so
// the size shown is the size written. Files are written through the safe file layer: a failed or
// stopped save leaves any existing file as it was and no temporary file behind.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

enum class TPictureFormat { None, Jpeg, Tiff, Bmp, Pcx, Png };

// Bits of the format mask the options dialog is opened with.
enum : int {
    kFormatMaskAll = 1,
    kFormatMaskCurrent = 2,
    kFormatMaskJpeg = 4,
    kFormatMaskTiff = 8,
    kFormatMaskBmp = 32,
    kFormatMaskPcx = 64,
    kFormatMaskPng = 128,
};

// The format of a lower-cased extension without the dot: "jpg", "jpeg", "jpe"; "tif", "tiff";
// "bmp"; "pcx"; "png". None for any other.
TPictureFormat FormatOfExtension(const QString& extension);
// The format of Path's extension; when it has none of the known ones, that of DefaultExtension.
TPictureFormat FormatOfPath(const QString& path, const QString& defaultExtension = QStringLiteral("jpg"));
// The mask bit of Format (0 for None).
int FormatMaskBit(TPictureFormat format);

// Colours as samples per pixel and bits per sample.
struct TColourDepth {
    int Samples = 3;
    int Bits = 8;
    bool operator==(const TColourDepth&) const = default;
};

struct TJpegSaveOptions {
    int Quality = 80;              // 1..100
    int DctMethod = 0;             // 0 ISLOW, 1 IFAST, 2 FLOAT
    bool OptimalHuffman = false;
    int Smoothing = 0;             // 0..100
    bool Progressive = false;
};

// What the TIFF writer writes: a bilevel page for black and white (Colours (1, 1)), coded with one
// of the fax codings (then white is zero) or uncompressed or PackBits (black is zero); any other
// colours give a 24-bit RGB page, uncompressed or PackBits.
struct TTiffSaveOptions {
    int Compression = 0;           // 0 UNCOMPRESSED, 1 CCITT1D, 2 G3FAX1D, 3 G3FAX2D, 4 G4FAX (bilevel
                                   // pages only), 8 PACKBITS; any other code is written uncompressed
    int ImageIndex = 0;            // the page to write, 0..1000
    int Photometric = 2;           // 0 WHITEISZERO, 1 BLACKISZERO, 2 RGB
    TColourDepth Colours {3, 8};
    QString Description;
};

struct TBmpSaveOptions {
    bool Rle = false;
    TColourDepth Colours {3, 8};
    bool Bits32 = false;           // "16M (32bit)": (3, 8) written with 32 bits a pixel
};

struct TPcxSaveOptions {
    bool Rle = true;
    TColourDepth Colours {3, 8};
};

struct TPngSaveOptions {
    TColourDepth Colours {3, 8};
    std::uint8_t Background[3] = {0, 0, 0};  // red, green, blue
    int Filter = 0;                // 0 NONE, 1 SUB, 2 PAETH
    bool Interlaced = false;
    int CompressionLevel = 6;      // 0 (none) .. 9 (most)
};

struct TSaveOptions {
    TJpegSaveOptions Jpeg;
    TTiffSaveOptions Tiff;
    TBmpSaveOptions Bmp;
    TPcxSaveOptions Pcx;
    TPngSaveOptions Png;
};

// The options of one save command, kept for the run: each save starts from the choices of the last
// one the user confirmed (the options dialog's OK writes the active page's options, so those of the
// other formats stay as they were chosen before), and a cancelled one changes nothing.
class TKeptSaveOptions {
public:
    // Puts the kept choices into Options and runs Ask, which edits Options in place and returns true
    // when they are confirmed; only then are they kept. Returns what Ask returned.
    bool Ask(TSaveOptions& options, const std::function<bool()>& ask);

private:
    TSaveOptions m_kept;
};

// Picture reduced to at most Colours colours (2, 16 or 256) as the encoders write it: Format_Mono
// for 2, Format_Indexed8 otherwise, dithered by Qt's error diffusion (a 24-bit picture of only pure
// black and white is packed as it is, the same bitmap without the dither's cost). Null on failure.
QImage ReduceColours(const QImage& picture, int colours);

// The number of colours the depth gives when it is at most 256 (2, 16, 256), else 0.
int PaletteColours(const TColourDepth& depth);

// The bytes of Picture's file in Format with Options. Abort is read between rows. False, with Out
// empty, when the format cannot be written, the picture is null or too large, or Abort became true.
bool EncodePicture(const QImage& picture, TPictureFormat format, const TSaveOptions& options, QByteArray& out,
                   const std::atomic<bool>* abort = nullptr);

enum class TSaveStatus { Ok, Declined, Aborted, Failed };

struct TSaveResult {
    TSaveStatus Status = TSaveStatus::Ok;
    QString Message;   // for the user; on success the note that the file is not yet safely on the
                       // disk (its folder could not be flushed), else empty
    bool Ok() const { return Status == TSaveStatus::Ok; }
};

struct TSaveControl {
    // Asked once before an existing file is replaced; false leaves it alone (Declined). Empty: an
    // existing file is never replaced.
    std::function<bool(const QString& path)> ConfirmReplace;
    // Read between rows while encoding and between blocks while writing: once true, nothing is left.
    const std::atomic<bool>* Abort = nullptr;
    // The whole percent done (encoding to 50, writing to 100; a TIFF file, written as it is coded,
    // by its rows). May be empty.
    std::function<void(int percent)> OnProgress;
};

// Writes Picture to Path in the format of its extension (none known: Failed). A resolution of 0 is
// written as 72 dpi. The file appears complete under its name or not at all.
TSaveResult SavePicture(const QImage& picture, const QString& path, const TSaveOptions& options,
                        const TSaveControl& control = {});
