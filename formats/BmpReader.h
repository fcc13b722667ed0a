#pragma once
// A reader of Windows and OS/2 bitmaps (BMP, DIB, RLE) that hands out the picture row by row, so
// that no caller needs more than the rows it keeps: the picture view writes them into its bitmap,
// the thumbnail maker keeps only the rows and columns of the thumbnail.
//
// Read: the core (OS/2 1.x), info, OS/2 2.x and version 2 to 5 headers; 1, 4 and 8 bits with a
// palette, 16 and 32 bits (default layouts or bit fields, alpha from an alpha mask laid on white),
// 24 bits; uncompressed or run-length coded (8 and 4 bits); bottom-up or top-down. A file whose
// uncompressed pixel data is shorter than its declared size, or whose run-length coded data is far
// too short for a picture of more than 16 million pixels, is refused before anything is allocated.
#include <cstdint>
#include <functional>
#include <vector>

class QIODevice;

class TBmpReader {
public:
    // Reads the headers and palette of the bitmap in Device (positioned anywhere; read from its
    // start). False when it is not a bitmap read here, has a side over 65535 or more than
    // MaxPixels pixels, or cannot hold the pixel data it declares.
    bool Open(QIODevice& device, std::uint64_t maxPixels);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The resolution the header gives, in dots per metre (0 for none).
    int DotsPerMeterX() const { return m_dotsPerMeterX; }
    int DotsPerMeterY() const { return m_dotsPerMeterY; }

    // Reads the pixel data. For each row, in file order (most files store the bottom row first):
    // Target(y) gives where row y's Width pixels go as blue, green, red, or null when the row is not
    // wanted (its pixels are then skipped); Done(y) is called after it, and returning false stops
    // the read. Pixels a run-length coded picture leaves out take palette entry 0. False when the
    // file is broken or Done stopped it.
    bool ReadRows(const std::function<unsigned char*(int y)>& target, const std::function<bool(int y)>& done);

private:
    int m_dotsPerMeterX = 0, m_dotsPerMeterY = 0;
    struct TMask {
        std::uint32_t mask = 0;
        int shift = 0;
        std::uint32_t max = 0;
        void Set(std::uint32_t m);
        unsigned char operator()(std::uint32_t pixel) const;
    };

    bool ReadUncompressed(const std::function<unsigned char*(int y)>& target, const std::function<bool(int y)>& done);
    bool ReadRunLength(const std::function<unsigned char*(int y)>& target, const std::function<bool(int y)>& done);
    void Convert(const unsigned char* in, unsigned char* out) const;
    // One pixel of 16 or 32 bits as blue, green, red, laid on white where it has alpha.
    void ConvertPixel(std::uint32_t pixel, unsigned char* out) const;
    int RowOf(int fileRow) const { return m_topDown ? fileRow : m_height - 1 - fileRow; }

    QIODevice* m_device = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_topDown = false;
    int m_bits = 0;
    int m_compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    bool m_alpha = false;
    TMask m_red, m_green, m_blue, m_alphaMask;
    std::vector<unsigned char> m_palette;  // blue, green, red for 256 entries
    std::vector<unsigned char> m_sixteen;  // blue, green, red of every 16-bit pixel value
    bool m_bytes = false;                  // 32-bit pixels without alpha whose masks are whole bytes
    std::int64_t m_dataStart = 0;
    std::int64_t m_stride = 0;
};
