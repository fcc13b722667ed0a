#pragma once
// The guarded libpng reader that every PNG path shares (the picture view and the thumbnails).
//
// A PNG file can ask libpng for a lot: a chunk header may declare a length of 2 GB, which libpng
// allocates and zeroes before it reads a byte of it; an interlaced picture needs its whole bitmap
// before the first pass is complete. So the reader walks the chunk list before libpng sees the
// file and refuses a file that holds an ancillary chunk longer than kPngMaxChunkBytes, or less
// compressed picture data than its declared size needs even at deflate's best ratio; libpng itself
// is told the same limits (its chunk allocations and the largest side), and it drops the ancillary
// chunks nothing here uses (text, profiles, gamma) unread.
//
// libpng reports a fatal error by jumping back to the setjmp of the guarded call that is running;
// only libpng's C frames and the read callback (which holds nothing with a destructor) lie between.
#include <cstddef>
#include <cstdint>

#include <png.h>

class QIODevice;

// The longest chunk other than picture data that a file may hold.
constexpr std::uint32_t kPngMaxChunkBytes = std::uint32_t(8) << 20;
// The longest side a picture may have (QImage addresses rows with int, and bitmaps stay below
// this everywhere in the program).
constexpr std::uint32_t kPngMaxSide = 65535;

class TPngReader {
public:
    TPngReader();
    ~TPngReader();
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    // Reads the header of the PNG in Device (positioned at the file's start) and sets up the
    // expansion of every kind to 8-bit blue, green, red and, when the picture has transparency,
    // alpha. False when the file is not a PNG, is broken, has a side over kPngMaxSide or more than
    // MaxPixels pixels, or is refused by the checks above. Device must stay open while rows are read.
    bool Open(QIODevice& device, std::uint64_t maxPixels);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The resolution its pHYs chunk gives in dots per metre (0 for none, or for an aspect ratio only).
    int DotsPerMeterX() const { return m_dotsPerMeterX; }
    int DotsPerMeterY() const { return m_dotsPerMeterY; }
    // 3 (blue, green, red) or 4 (and alpha, not laid on anything).
    int Channels() const { return m_channels; }
    // 1, or 7 for an interlaced picture.
    int Passes() const { return m_passes; }

    // Reads the next row, Width x Channels bytes, in file order: Height rows for every pass. A pass
    // writes only the pixels it carries (InPass) into Row and leaves the others as they are, so a
    // whole picture is had by giving every pass the same rows. False when the file is broken.
    bool ReadRow(unsigned char* row);

    // True when the pixel at X, Y arrives in Pass (always for a picture that is not interlaced).
    bool InPass(int pass, int x, int y) const;
    // True when Pass carries pixels of row Y.
    bool RowInPass(int pass, int y) const;

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    QIODevice* m_device = nullptr;
    int m_dotsPerMeterX = 0, m_dotsPerMeterY = 0;
    int m_width = 0;
    int m_height = 0;
    int m_channels = 0;
    int m_passes = 0;
};

// Blue, green, red, alpha pixels laid on white into blue, green, red ones.
void PngOnWhite(const unsigned char* source, unsigned char* dest, int width);
