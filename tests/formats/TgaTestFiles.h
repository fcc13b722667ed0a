#pragma once
// TGA files of every kind for the tests, made here byte by byte, and the pixels each must show.
//
// The picture is a grid of cells: Cell(x, y) is a small number that stays the same across runs of
// three pixels, and across the whole of every first and second row of four (so that run-length
// packets run across rows). Each kind stores the cell its own way (below), and Expected gives the
// blue, green, red it stands for: five-bit samples scaled to eight bits (v * 255 / 31, rounded),
// alpha laid on white only where the header declares alpha bits.
#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace tga_test {

struct TTgaSpec {
    int Type = 2;       // 1 colour-mapped, 2 true colour, 3 grey; 9, 10, 11 their run-length forms
    int Depth = 24;     // bits a pixel: 8 (colour-mapped, grey), 15, 16, 24, 32; 16 for a map's indices too
    int AlphaBits = 0;  // the low four bits of the descriptor
    bool Top = true;    // rows from the top (else from the bottom)
    bool RightToLeft = false;
    int Width = 37, Height = 11;
    int IdLength = 0;
    // The colour map: MapEntries entries of MapBits (15, 16, 24, 32) from index MapFirst. A
    // true-colour file may carry one too, which its pixels do not use.
    int MapEntries = 0, MapFirst = 0, MapBits = 24;
    bool Footer = false;      // the footer of the format's version 2.0
    bool CrossRows = true;    // run-length packets may run on into the next row
    bool RawOnly = false;     // run-length coding in raw packets only
};

inline int Cell(int x, int y) { return y % 4 < 2 ? 7 : (x / 3 + y * 5) & 0xFF; }

inline bool Coded(const TTgaSpec& s) { return s.Type >= 9; }
inline int Kind(const TTgaSpec& s) { return Coded(s) ? s.Type - 8 : s.Type; }

inline std::array<int, 3> FiveBits(int c) { return {(c * 7 + 1) & 31, (c * 3) & 31, c & 31}; }  // blue, green, red
inline int Scale5(int v) { return (v * 255 + 15) / 31; }
inline int LaidOnWhite(int v, int a) { return (v * a + 255 * (255 - a) + 127) / 255; }

// A 16-bit value (alpha bit, red, green, blue) of cell C.
inline std::uint16_t Sixteen(int c)
{
    const auto [b, g, r] = FiveBits(c);
    return std::uint16_t(((c >> 1) & 1) << 15 | r << 10 | g << 5 | b);
}

// Blue, green, red of a 16-bit value, with or without its alpha bit.
inline std::array<int, 3> FromSixteen(int c, bool alpha)
{
    if (alpha && ((c >> 1) & 1) == 0)
        return {255, 255, 255};
    const auto [b, g, r] = FiveBits(c);
    return {Scale5(b), Scale5(g), Scale5(r)};
}

// Colour-map entry I (counted from the map's first) as stored at MapBits.
inline QByteArray MapEntry(int i, int mapBits)
{
    if (mapBits <= 16) {
        const std::uint16_t v = Sixteen(i);
        return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
    }
    QByteArray e;
    e += char((255 - i) & 0xFF);
    e += char((i * 5) & 0xFF);
    e += char((i * 3) & 0xFF);
    if (mapBits == 32)
        e += char((i * 37) & 0xFF);
    return e;
}

// The bytes of pixel (x, y) as the file stores it.
inline QByteArray Stored(const TTgaSpec& s, int x, int y)
{
    const int c = Cell(x, y);
    switch (Kind(s)) {
    case 1: {
        const int index = s.MapFirst + c % s.MapEntries;
        return s.Depth == 8 ? QByteArray(1, char(index)) : QByteArray(1, char(index & 0xFF)) + char(index >> 8);
    }
    case 3:
        return QByteArray(1, char((c * 9) & 0xFF));
    default:
        break;
    }
    if (s.Depth <= 16) {
        const std::uint16_t v = Sixteen(c);
        return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
    }
    QByteArray p;
    p += char((c * 3) & 0xFF);
    p += char((c * 5 + 1) & 0xFF);
    p += char((c * 11 + 7) & 0xFF);
    if (s.Depth == 32)
        p += char((c * 13) & 0xFF);
    return p;
}

// What pixel (x, y) shows: blue, green, red.
inline std::array<int, 3> Expected(const TTgaSpec& s, int x, int y)
{
    const int c = Cell(x, y);
    switch (Kind(s)) {
    case 1: {
        const int i = c % s.MapEntries;
        if (s.MapBits <= 16)
            return FromSixteen(i, s.MapBits == 16 && s.AlphaBits > 0);
        const int a = s.MapBits == 32 && s.AlphaBits > 0 ? (i * 37) & 0xFF : 255;
        return {LaidOnWhite((255 - i) & 0xFF, a), LaidOnWhite((i * 5) & 0xFF, a), LaidOnWhite((i * 3) & 0xFF, a)};
    }
    case 3: {
        const int v = (c * 9) & 0xFF;
        return {v, v, v};
    }
    default:
        break;
    }
    if (s.Depth <= 16)
        return FromSixteen(c, s.Depth == 16 && s.AlphaBits > 0);
    const int a = s.Depth == 32 && s.AlphaBits > 0 ? (c * 13) & 0xFF : 255;
    return {LaidOnWhite((c * 3) & 0xFF, a), LaidOnWhite((c * 5 + 1) & 0xFF, a), LaidOnWhite((c * 11 + 7) & 0xFF, a)};
}

// The file of Spec.
inline QByteArray TgaFile(const TTgaSpec& s)
{
    const auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); };
    QByteArray tga;
    tga += char(s.IdLength);
    tga += char(s.MapEntries > 0 ? 1 : 0);
    tga += char(s.Type);
    tga += le16(s.MapFirst) + le16(s.MapEntries) + char(s.MapEntries > 0 ? s.MapBits : 0);
    tga += le16(0) + le16(0) + le16(s.Width) + le16(s.Height);
    tga += char(s.Depth);
    tga += char((s.Top ? 0x20 : 0) | (s.RightToLeft ? 0x10 : 0) | (s.AlphaBits & 0x0F));
    for (int i = 0; i < s.IdLength; ++i)
        tga += char('A' + i % 26);
    for (int i = 0; i < s.MapEntries; ++i)
        tga += MapEntry(i, s.MapBits);
    // The pixels in the order the file keeps them, a row at a time.
    std::vector<std::vector<QByteArray>> rows;
    for (int r = 0; r < s.Height; ++r) {
        const int y = s.Top ? r : s.Height - 1 - r;
        std::vector<QByteArray> row;
        for (int i = 0; i < s.Width; ++i)
            row.push_back(Stored(s, s.RightToLeft ? s.Width - 1 - i : i, y));
        rows.push_back(row);
    }
    if (!Coded(s)) {
        for (const auto& row : rows)
            for (const QByteArray& p : row)
                tga += p;
    } else {
        // Packets over one row, or over the whole picture when they may cross rows.
        std::vector<std::vector<QByteArray>> spans;
        if (s.CrossRows) {
            spans.emplace_back();
            for (const auto& row : rows)
                spans.back().insert(spans.back().end(), row.begin(), row.end());
        } else {
            spans = rows;
        }
        for (const auto& span : spans) {
            for (std::size_t i = 0; i < span.size();) {
                std::size_t run = 1;
                while (!s.RawOnly && i + run < span.size() && run < 128 && span[i + run] == span[i])
                    ++run;
                if (run > 1) {
                    tga += char(0x80 | (run - 1));
                    tga += span[i];
                    i += run;
                    continue;
                }
                std::size_t raw = 1;
                while (i + raw < span.size() && raw < 128
                       && (s.RawOnly || i + raw + 1 >= span.size() || span[i + raw] != span[i + raw + 1]))
                    ++raw;
                tga += char(raw - 1);
                for (std::size_t k = 0; k < raw; ++k)
                    tga += span[i + k];
                i += raw;
            }
        }
    }
    if (s.Footer)
        tga += QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
    return tga;
}

}  // namespace tga_test
