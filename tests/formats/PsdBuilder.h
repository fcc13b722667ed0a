#pragma once
// Photoshop files built byte by byte for the composite reader's tests: a header, the colour-mode
// data, empty resource and layer sections, and the planes raw or PackBits coded.
#include <QByteArray>

#include <cstdint>
#include <vector>

namespace psd_test {

enum TPsdMode : int { Bitmap = 0, Grey = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Multichannel = 7, Duotone = 8, Lab = 9 };

inline void PutBig(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

// PackBits: runs of three or more equal bytes as runs, the rest as literals of up to 128.
inline QByteArray PackBits(const char* row, int length)
{
    QByteArray out;
    int i = 0;
    while (i < length) {
        int run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out += char(1 - run);
            out += row[i];
            i += run;
            continue;
        }
        int literal = 0;
        while (i + literal < length && literal < 128) {
            const int at = i + literal;
            if (at + 2 < length && row[at] == row[at + 1] && row[at] == row[at + 2])
                break;
            ++literal;
        }
        out += char(literal - 1);
        out.append(row + i, literal);
        i += literal;
    }
    return out;
}

struct TPsd {
    int Width = 0;
    int Height = 0;
    int Depth = 8;
    int Mode = Rgb;
    int Version = 1;
    // Written as the channel count; -1 means Planes.size().
    int Channels = -1;
    int Compression = 0;
    QByteArray ColourData; // an indexed picture's palette, R[256] G[256] B[256]
    std::vector<QByteArray> Planes; // each Height rows of RowBytes()

    int RowBytes() const { return (Width * Depth + 7) / 8; }

    // The file. Compression 1 codes each row of each plane on its own, behind the table of counts.
    QByteArray Bytes() const
    {
        QByteArray out("8BPS");
        PutBig(out, std::uint64_t(Version), 2);
        out += QByteArray(6, '\0');
        PutBig(out, std::uint64_t(Channels < 0 ? int(Planes.size()) : Channels), 2);
        PutBig(out, std::uint64_t(Height), 4);
        PutBig(out, std::uint64_t(Width), 4);
        PutBig(out, std::uint64_t(Depth), 2);
        PutBig(out, std::uint64_t(Mode), 2);
        PutBig(out, std::uint64_t(ColourData.size()), 4);
        out += ColourData;
        PutBig(out, 0, 4); // image resources
        PutBig(out, 0, 4); // layers and masks
        PutBig(out, std::uint64_t(Compression), 2);
        if (Compression != 1) {
            for (const QByteArray& plane : Planes)
                out += plane;
            return out;
        }
        QByteArray table, rows;
        for (const QByteArray& plane : Planes)
            for (int y = 0; y < Height; ++y) {
                const QByteArray packed = PackBits(plane.constData() + qsizetype(y) * RowBytes(), RowBytes());
                PutBig(table, std::uint64_t(packed.size()), 2);
                rows += packed;
            }
        return out + table + rows;
    }
};

// A plane of Width x Height samples of Depth 8 whose values follow F(x, y, plane).
template <typename F>
QByteArray Plane(int width, int height, int plane, F f)
{
    QByteArray bytes(qsizetype(width) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[qsizetype(y) * width + x] = char(f(x, y, plane));
    return bytes;
}

// A picture with flat areas (runs) and detail (literals): the plane's value at x, y.
inline int Pattern(int x, int y, int plane)
{
    if ((x / 16 + y / 8) % 3 == 0)
        return (40 + 70 * plane) & 0xFF;
    return (x * 7 + y * 13 + plane * 61 + ((x * y) >> 3)) & 0xFF;
}

// An 8-bit picture of Mode with Count planes of Pattern.
inline TPsd PatternPsd(int width, int height, int mode, int count, int compression)
{
    TPsd psd;
    psd.Width = width;
    psd.Height = height;
    psd.Mode = mode;
    psd.Compression = compression;
    for (int c = 0; c < count; ++c)
        psd.Planes.push_back(Plane(width, height, c, Pattern));
    if (mode == Indexed)
        for (int i = 0; i < 768; ++i)
            psd.ColourData += char((i * 37 + i / 256 * 11) & 0xFF);
    return psd;
}

} // namespace psd_test
