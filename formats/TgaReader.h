#pragma once
// Truevision TGA pictures, read row by row into 24-bit rows: true colour of 15, 16, 24 and 32 bits,
// colour-mapped (8- or 16-bit indices into a map of 15-, 16-, 24- or 32-bit entries) and 8-bit grey,
// each stored as it is (types 1, 2, 3) or run-length coded (types 9, 10, 11); rows from the bottom or
// from the top, pixels from the left or from the right. The file's picture is its header, its ID
// field and colour map, then the pixels; the footer of the format's version 2.0, and the extension
// and developer areas it points to, are not needed.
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
#include <functional>
#include <vector>

class TTgaReader {
public:
    // Reads the header and the colour map of the TGA in File. False when it is not a TGA of the
    // kinds read here, Control refuses its size, or its data cannot fill the picture it declares
    // (fewer bytes than its pixels, or than run-length packets of the longest runs would need).
    bool Open(QFile& file, const TReadControl& control);

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Reads the pixels. For each row, in file order (most files store the bottom row first):
    // Target(y) gives where row y's Width pixels go as blue, green, red, or null when the row is not
    // wanted (it is then passed over); Done(y) is called after it, and returning false stops the read.
    // False when the data ends before the picture does, a pixel names a colour the map does not
    // hold, or Done stopped it.
    bool ReadRows(const std::function<unsigned char*(int y)>& target, const std::function<bool(int y)>& done);

private:
    bool Take(unsigned char* out, std::size_t bytes);
    bool StoredRow(unsigned char* out);
    bool CodedRow(unsigned char* out);
    bool Convert(const unsigned char* in, unsigned char* bgr) const;

    QFile* m_file = nullptr;
    int m_width = 0, m_height = 0;
    int m_type = 0;          // 1 colour-mapped, 2 true colour, 3 grey (the stored forms of the types)
    int m_pixelBytes = 0;    // 1, 2, 3 or 4
    bool m_coded = false;    // run-length coded (types 9, 10, 11)
    bool m_alpha = false;    // the header declares alpha bits
    bool m_topDown = false, m_rightToLeft = false;
    // Colour-mapped pictures: blue, green, red and a byte that is 1 where the map holds an entry, for
    // every index of the pixels' depth.
    std::vector<unsigned char> m_map;
    // The file's bytes from the pixels on, read a block at a time.
    std::vector<unsigned char> m_block;
    std::size_t m_blockPos = 0, m_blockEnd = 0;
    qint64 m_next = 0, m_dataEnd = 0;
    // The stored row, for the pixels that are not blue, green, red as they stand.
    std::vector<unsigned char> m_row;
    // A run-length packet may go on into the next row.
    unsigned m_packetLeft = 0;
    bool m_packetRepeats = false;
    unsigned char m_packetPixel[4] = {};
};

// Reads FileName into Bitmap (Format_BGR888). False, with Bitmap untouched, when the file is not a
// TGA of those kinds, is damaged, holds a picture its bytes cannot fill or Control refuses its size,
// or the read was aborted.
bool LoadTgaFile(const QString& fileName, QImage& bitmap, const TReadControl& control = {});
