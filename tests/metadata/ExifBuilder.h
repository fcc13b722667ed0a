#pragma once
// Builders of the byte structures that the metadata tests feed to the readers: TIFF headers and IFDs
// in either byte order, JPEG segments, small real JPEGs, and files in a temporary folder.
#include "metadata/ExifFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tests/TestFile.h"
#include "tests/metadata/JpegEncode.h"

namespace exif_test {

inline QByteArray Bytes(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

inline void Put(QByteArray& out, std::uint64_t value, int size, bool intel)
{
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (intel ? i : size - 1 - i);
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

inline void Patch(QByteArray& out, qsizetype at, std::uint64_t value, int size, bool intel)
{
    QByteArray bytes;
    Put(bytes, value, size, intel);
    out.replace(at, size, bytes);
}

inline QByteArray BigEndian(std::uint64_t value, int size)
{
    QByteArray out;
    Put(out, value, size, false);
    return out;
}

// One IFD entry. Numbers (SHORT, LONG, RATIONAL halves) are put into the file's byte order when the
// IFD is written; Data holds the bytes of the one-byte types.
struct TEntry {
    std::uint16_t Tag = 0;
    std::uint16_t Type = 0;
    std::uint32_t Count = 0;
    std::vector<std::uint32_t> Numbers;
    QByteArray Data;
};

inline TEntry Short(std::uint16_t tag, std::vector<std::uint32_t> values)
{
    const auto n = static_cast<std::uint32_t>(values.size());
    return TEntry{tag, tShort, n, std::move(values), {}};
}
inline TEntry Long(std::uint16_t tag, std::vector<std::uint32_t> values)
{
    const auto n = static_cast<std::uint32_t>(values.size());
    return TEntry{tag, tLong, n, std::move(values), {}};
}
inline TEntry Rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator)
{
    return TEntry{tag, tRational, 1, {numerator, denominator}, {}};
}
// The count takes in the closing NUL.
inline TEntry Ascii(std::uint16_t tag, std::string_view text)
{
    return TEntry{tag, tAscii, static_cast<std::uint32_t>(text.size() + 1), {}, Bytes(text) + '\0'};
}
inline TEntry Undefined(std::uint16_t tag, const QByteArray& data)
{
    return TEntry{tag, tUndefined, static_cast<std::uint32_t>(data.size()), {}, data};
}
inline TEntry ByteEntry(std::uint16_t tag, const QByteArray& data)
{
    return TEntry{tag, tByte, static_cast<std::uint32_t>(data.size()), {}, data};
}

// A TIFF structure from its header on. IFDs and data blocks are appended in the order asked; every
// offset returned is relative to the header, as offsets in the file are.
class TTiff {
public:
    explicit TTiff(bool intel = true) : Intel(intel)
    {
        Data = intel ? Bytes("II") : Bytes("MM");
        Put(Data, 42, 2, intel);
        Put(Data, 8, 4, intel); // the first IFD appended lands here
    }

    // Appends the IFD and, behind its link word, the values that do not fit into their entries.
    std::uint32_t AddIfd(const std::vector<TEntry>& entries, std::uint32_t link = 0)
    {
        return AddIfdCounted(entries, static_cast<std::uint16_t>(entries.size()), link);
    }

    // The same with an entry count of the caller's (a count larger than the entries written makes a
    // truncated IFD when nothing follows).
    std::uint32_t AddIfdCounted(const std::vector<TEntry>& entries, std::uint16_t count, std::uint32_t link = 0)
    {
        align();
        const auto at = static_cast<std::uint32_t>(Data.size());
        Put(Data, count, 2, Intel);
        const qsizetype first = Data.size();
        Data.append(QByteArray(12 * static_cast<qsizetype>(entries.size()), '\0'));
        Put(Data, link, 4, Intel);
        for (size_t i = 0; i < entries.size(); ++i) {
            const TEntry& e = entries[i];
            const QByteArray value = encode(e);
            const qsizetype entry = first + 12 * static_cast<qsizetype>(i);
            Patch(Data, entry, e.Tag, 2, Intel);
            Patch(Data, entry + 2, e.Type, 2, Intel);
            Patch(Data, entry + 4, e.Count, 4, Intel);
            if (value.size() <= 4)
                Data.replace(entry + 8, value.size(), value);
            else {
                align();
                Patch(Data, entry + 8, static_cast<std::uint32_t>(Data.size()), 4, Intel);
                Data.append(value);
            }
        }
        return at;
    }

    // Appends a data block; returns its offset.
    std::uint32_t Append(const QByteArray& bytes)
    {
        align();
        const auto at = static_cast<std::uint32_t>(Data.size());
        Data.append(bytes);
        return at;
    }

    // The offset of the value field of entry Index of the IFD at Ifd.
    static std::uint32_t FieldOf(std::uint32_t ifd, int index) { return ifd + 2 + 12 * index + 8; }
    // The offset of the IFD's link word.
    std::uint32_t LinkOf(std::uint32_t ifd) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(Data.constData()) + ifd;
        const int n = Intel ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
        return ifd + 2 + 12 * n;
    }
    // Puts a LONG into the value field of entry Index (an offset known only later).
    void SetField(std::uint32_t ifd, int index, std::uint32_t value) { Patch(Data, FieldOf(ifd, index), value, 4, Intel); }
    void SetLink(std::uint32_t ifd, std::uint32_t next) { Patch(Data, LinkOf(ifd), next, 4, Intel); }
    void SetIfd0(std::uint32_t offset) { Patch(Data, 4, offset, 4, Intel); }

    bool Intel;
    QByteArray Data;

private:
    void align()
    {
        if (Data.size() % 2 != 0)
            Data.append('\0');
    }

    QByteArray encode(const TEntry& e) const
    {
        if (!e.Numbers.empty()) {
            QByteArray out;
            const int size = e.Type == tShort ? 2 : 4;
            for (std::uint32_t v : e.Numbers)
                Put(out, v, size, Intel);
            return out;
        }
        return e.Data;
    }
};

// ---- JPEG ----

inline QByteArray Segment(std::uint16_t marker, const QByteArray& payload)
{
    QByteArray out = BigEndian(marker, 2);
    out += BigEndian(static_cast<std::uint64_t>(payload.size() + 2), 2);
    return out + payload;
}

// A frame header of three components; the reader takes the size from it.
inline QByteArray Sof(int width, int height, std::uint16_t marker = 0xFFC0)
{
    QByteArray payload;
    payload += '\x08';
    payload += BigEndian(static_cast<std::uint64_t>(height), 2);
    payload += BigEndian(static_cast<std::uint64_t>(width), 2);
    payload += Bytes("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01");
    return Segment(marker, payload);
}

inline QByteArray ExifSegment(const QByteArray& tiff)
{
    using namespace std::string_view_literals;
    return Segment(0xFFE1, Bytes("Exif\0\0"sv) + tiff);
}

inline QByteArray JfifSegment()
{
    using namespace std::string_view_literals;
    return Segment(0xFFE0, Bytes("JFIF\0\x01\x01\x00\x00\x48\x00\x48\x00\x00"sv));
}

inline QByteArray IccSegment(int sequence, int count, const QByteArray& chunk)
{
    using namespace std::string_view_literals;
    QByteArray payload = Bytes("ICC_PROFILE\0"sv);
    payload += static_cast<char>(sequence);
    payload += static_cast<char>(count);
    return Segment(0xFFE2, payload + chunk);
}

// FF D8, the segments, FF D9.
inline QByteArray Jpeg(const std::vector<QByteArray>& segments)
{
    QByteArray out = Bytes("\xFF\xD8");
    for (const QByteArray& s : segments)
        out += s;
    return out + Bytes("\xFF\xD9");
}

// A real baseline JPEG of Width x Height whose colours change along both axes, so that a crop or a
// copy can be told apart.
inline QByteArray EncodeJpeg(int width, int height)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(y * 255 / (height > 1 ? height - 1 : 1));
            p[1] = static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1));
            p[2] = static_cast<unsigned char>(((x / 16 + y / 16) % 2) * 200);
        }
    TPicture picture;
    picture.width = width;
    picture.height = height;
    return Encode(picture, rgb);
}

// ---- files ----

using ::TFiles;

} // namespace exif_test
