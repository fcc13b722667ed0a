#pragma once
// Truevision TGA pictures, read into 24-bit rows: true colour of 15, 16, 24 and 32 bits,
// colour-mapped (8- or 16-bit indices into a map of 15-, 16-, 24- or 32-bit entries) and 8-bit grey,
// each stored as it is (types 1, 2, 3) or run-length coded (types 9, 10, 11); rows from the bottom or
// from the top, pixels from the left or from the right. The file's picture is its header, its ID
// field and colour map, then the pixels; the footer of the format's version 2.0, and the extension
// and developer areas it points to, are not needed. Every count and size is checked against the
// file's size before anything is allocated for it.
//
// Five-bit samples are scaled to the full 8 bits (v * 255 / 31, rounded). Alpha is taken only where
// the header declares alpha bits (the low four bits of its descriptor): the fourth byte of a 32-bit
// pixel or map entry and the top bit of a 16-bit one; it is then laid on white, as the other readers
// of pictures with transparency do. Without them those bits are passed over.
#include "formats/ReadControl.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstddef>
#include <vector>

class TTgaReader {
public:
    // Reads the header and the colour map of the TGA in File. False when it is not a TGA of the
    // kinds read here, Control refuses its size, or its data cannot fill the picture it declares
    // (fewer bytes than its pixels, or than run-length packets of the longest runs would need).
    bool Open(QFile& file, const TReadControl& control);

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Reads the pixels into the rows at First (row y at First + y * Stride; Width pixels of blue,
    // green, red each), in parts of rows side by side on the processors the process may use; a run-
    // length coded picture's parts start where a pass over its packets' headers found their rows
    // begin. Control's abort is read between rows, and its progress called on this thread. False
    // when the data ends before the picture does, a pixel names a colour the map does not hold, or
    // the read was aborted; the rows then hold what was read.
    bool Read(unsigned char* first, std::ptrdiff_t stride, const TReadControl& control);

private:
    // Where a part of a run-length coded picture begins: the packet at At, Skip pixels into it.
    struct TStart {
        qint64 At = 0;
        unsigned Skip = 0;
    };

    bool ReadStored(unsigned char* first, std::ptrdiff_t stride, const TReadControl& control);
    bool ReadCoded(unsigned char* first, std::ptrdiff_t stride, const TReadControl& control);
    bool FindStarts(std::vector<TStart>& starts, const TReadControl& control) const;
    bool Convert(const unsigned char* in, unsigned char* bgr) const;
    int RowOf(int stored) const { return m_topDown ? stored : m_height - 1 - stored; }
    std::size_t RowBytes() const { return std::size_t(m_width) * std::size_t(m_pixelBytes); }

    int m_fd = -1;
    int m_width = 0, m_height = 0;
    int m_pixelBytes = 0;    // 1, 2, 3 or 4
    bool m_coded = false;    // run-length coded (types 9, 10, 11)
    bool m_alpha = false;    // a 32-bit picture whose header declares alpha bits
    bool m_topDown = false, m_rightToLeft = false;
    // Pixels of one or two bytes (colour-mapped, grey, 15 and 16 bits) are looked up: blue, green,
    // red, and a fourth byte of 1 where the index names a colour (the map holds it).
    std::vector<std::uint32_t> m_lookup;
    qint64 m_dataAt = 0, m_dataEnd = 0;
};

// Reads FileName into Bitmap (Format_BGR888). False, with Bitmap untouched, when the file is not a
// TGA of those kinds, is damaged, holds a picture its bytes cannot fill or Control refuses its size,
// or the read was aborted.
bool LoadTgaFile(const QString& fileName, QImage& bitmap, const TReadControl& control = {});
