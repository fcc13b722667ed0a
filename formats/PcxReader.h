#pragma once
// PCX pictures: 8-bit palette or grey, 24-bit in three planes and 32-bit in four (red, green, blue,
// alpha, which is laid on white), run-length coded or stored.
#include "formats/ReadControl.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

// A PCX file read a row at a time, from the top: the file's bytes come in blocks, so a picture
// never needs more memory than a block and a row.
class TPcxReader {
public:
    // Reads the header and the palette of the PCX in File. False when it is not a PCX of the kinds
    // read here, Control refuses its size, or its data cannot fill the picture it declares.
    bool Open(QFile& file, const TReadControl& control);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The resolution the header gives (0 for none).
    int DpiX() const { return m_dpiX; }
    int DpiY() const { return m_dpiY; }

    // The next row as blue, green, red (Width pixels), or only passed over when Bgr is null. False
    // when the data ends before the row does.
    bool ReadRow(unsigned char* bgr);

private:
    bool NextByte(unsigned char& b);

    QFile* m_file = nullptr;
    int m_width = 0, m_height = 0, m_planes = 0;
    int m_dpiX = 0, m_dpiY = 0;
    std::size_t m_lineBytes = 0;
    bool m_coded = false;
    unsigned char m_palette[256][3] = {};
    std::vector<unsigned char> m_line;
    // The block of the file's data now read, and where the next one starts.
    std::vector<unsigned char> m_block;
    std::size_t m_blockPos = 0, m_blockEnd = 0;
    qint64 m_next = 0, m_dataEnd = 0;
    // A run may go on into the next line.
    unsigned m_runLeft = 0;
    unsigned char m_runValue = 0;
};

// Reads FileName into Bitmap (Format_BGR888). False, with Bitmap untouched, when the file is not a
// PCX of those kinds, is damaged, holds a picture its bytes cannot fill or Control refuses its size,
// or the read was aborted.
bool LoadPcxFile(const QString& fileName, QImage& bitmap, const TReadControl& control = {});
