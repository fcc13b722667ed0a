/*
 * Builds a PCX file in memory. It writes a 128-byte header whose words PutWord stores low byte
 * first, then each row plane by plane, stored or run-length coded by AppendRuns. A paletted
 * picture goes through Format_Indexed8 as one plane, followed by the byte 12 and a 256-entry
 * palette; any other picture goes through Format_RGB888 as red, green and blue planes.
 */
#include "formats/PcxWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void PutWord(QByteArray& out, int at, int value)
{
    out[at] = char(value & 0xFF);
    out[at + 1] = char((value >> 8) & 0xFF);
}

int Dpi(int dotsPerMeter)
{
    // Dots per metre times 0.0254 gives inches: 2835 becomes 72.009, rounded to 72; zero or
    // out-of-range results fall back to 72.
    const int dpi = int(std::lround(dotsPerMeter * 0.0254));
    return dpi > 0 && dpi <= 0xFFFF ? dpi : 72;
}

// Appends Count bytes of Line, coded in runs of at most 63; a single byte below 0xC0 stands alone.
void AppendRuns(QByteArray& out, const uchar* line, int count)
{
    for (int i = 0; i < count;) {
        const uchar value = line[i];
        int run = 1;
        while (i + run < count && run < 63 && line[i + run] == value)
            ++run;
        // A byte of 0xC0 or more looks like a count, so even alone it gets the count 0xC1; 63
        // fills the six count bits (0xFF).
        if (run > 1 || value >= 0xC0)
            out.append(char(0xC0 | run));
        out.append(char(value));
        i += run;
    }
}

}  // namespace

QByteArray EncodePcx(const QImage& picture, bool rle, const std::atomic<bool>* abort)
{
    // Width is capped at 65534 so the even-padded line length still fits in a word: 65535 would
    // pad to 65536.
    if (picture.isNull() || picture.width() > 0xFFFE || picture.height() > 0xFFFF)
        return {};
    const int width = picture.width(), height = picture.height();
    const bool paletted = (picture.format() == QImage::Format_Indexed8 || picture.format() == QImage::Format_Mono
                           || picture.format() == QImage::Format_MonoLSB)
                          && picture.colorCount() <= 256;
    const QImage source = paletted ? picture.convertToFormat(QImage::Format_Indexed8)
                                   : picture.convertToFormat(QImage::Format_RGB888);
    if (source.isNull())
        return {};
    const int planes = paletted ? 1 : 3;
    // Width 5 gives 6 bytes a plane line.
    const int lineBytes = width + (width & 1);

    QByteArray out(128, '\0');
    out[0] = char(0x0A);  // maker
    out[1] = char(5);     // version 3.0 and later
    out[2] = char(rle ? 1 : 0);  // run-length coded or stored
    out[3] = char(8);     // bits per sample and plane
    // The header holds the last column and row index, not the counts.
    PutWord(out, 8, width - 1);
    PutWord(out, 10, height - 1);
    PutWord(out, 12, Dpi(picture.dotsPerMeterX()));
    PutWord(out, 14, Dpi(picture.dotsPerMeterY()));
    out[65] = char(planes);
    PutWord(out, 66, lineBytes);
    PutWord(out, 68, 1);  // colour or black and white, not grey levels
    // Coded data is guessed at half size; 769 is the palette marker plus 768 palette bytes.
    out.reserve(qsizetype(128 + std::int64_t(lineBytes) * planes * height / (rle ? 2 : 1) + 769));

    // Only the first Width bytes are ever written, so the padding byte stays zero.
    std::vector<uchar> plane(std::size_t(lineBytes), 0);
    for (int y = 0; y < height; ++y) {
        if (abort && abort->load(std::memory_order_relaxed))
            return {};
        const uchar* row = source.constScanLine(y);
        for (int p = 0; p < planes; ++p) {
            if (paletted)
                std::copy(row, row + width, plane.begin());
            else
                for (int x = 0; x < width; ++x)
                    plane[std::size_t(x)] = row[x * 3 + p];
            if (rle)
                AppendRuns(out, plane.data(), lineBytes);
            else
                out.append(reinterpret_cast<const char*>(plane.data()), lineBytes);
        }
    }
    if (paletted) {
        out.append(char(12));
        const QList<QRgb> colours = source.colorTable();
        for (int i = 0; i < 256; ++i) {
            // Entries past the picture's colour table are written as black.
            const QRgb c = i < colours.size() ? colours[i] : 0;
            out.append(char(qRed(c)));
            out.append(char(qGreen(c)));
            out.append(char(qBlue(c)));
        }
    }
    return out;
}
