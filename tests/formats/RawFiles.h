#pragma once
// Small RAW files of each format's preview structure, for the preview loaders' tests, the damaged-file
// runs and the benchmarks: a NEF with sub-IFDs, PEF and SRF with linked IFDs, ERF and MRW with their
// maker-note previews, RAF, CRW and X3F. The JPEGs are the caller's.
#include "tests/metadata/ExifBuilder.h"

#include <cstring>
#include <utility>
#include <vector>

namespace exif_test {

// A NEF: IFD0 with the given number of sub-IFDs, the second of which holds the JPEG as its thumbnail.
inline QByteArray Nef(bool intel, int subIfds, const QByteArray& jpeg, std::uint32_t jpegOffsetDelta = 0,
               std::uint32_t jpegLength = 0)
{
    TTiff t(intel);
    const std::uint32_t at = t.Append(jpeg);
    std::vector<std::uint32_t> subs;
    for (int i = 0; i < subIfds; ++i)
        subs.push_back(i == 1 ? t.AddIfd({Short(259, {6}), Long(513, {at + jpegOffsetDelta}),
                                          Long(514, {jpegLength ? jpegLength : std::uint32_t(jpeg.size())})})
                              : t.AddIfd({Short(259, {1}), Long(256, {4000}), Long(257, {3000})}));
    const std::uint32_t ifd0 = t.AddIfd({Ascii(271, "NIKON CORPORATION"), Ascii(272, "NIKON D2X"), Long(330, subs)});
    t.SetIfd0(ifd0);
    return t.Data;
}

// PEF and SRF: IFD0, IFD1, IFD2 along the link words; the JPEG is the thumbnail of IFD ThumbIfd.
inline QByteArray LinkedIfds(bool intel, int thumbIfd, const QByteArray& jpeg, bool loop = false)
{
    TTiff t(intel);
    const std::uint32_t at = t.Append(jpeg);
    std::vector<std::uint32_t> ifds(3);
    std::uint32_t next = 0;
    for (int i = 2; i >= 0; --i) {
        std::vector<TEntry> entries{Long(256, {std::uint32_t(100 + i)})};
        if (i == thumbIfd)
            entries = {Long(513, {at}), Long(514, {std::uint32_t(jpeg.size())})};
        ifds[std::size_t(i)] = t.AddIfd(entries, next);
        next = ifds[std::size_t(i)];
    }
    if (loop)
        t.SetLink(ifds[1], ifds[0]);
    t.SetIfd0(ifds[0]);
    return t.Data;
}

// One entry of a maker note built below.
struct TNoteEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;
};

// A TIFF structure: IFD0 (with Make and Model) -> Exif IFD -> a maker note of the entries behind
// Header, and Payload at PayloadAt (relative to the header, as the note's offsets count).
inline QByteArray NoteFile(bool intel, const char* make, const char* model, const QByteArray& header,
                    const std::vector<TNoteEntry>& entries, const QByteArray& payload, std::uint32_t& payloadAt)
{
    TTiff t(intel);
    payloadAt = t.Append(payload);
    const qsizetype noteSize = header.size() + 2 + 12 * qsizetype(entries.size()) + 4;
    const std::uint32_t exif = t.AddIfd({Undefined(37500, QByteArray(noteSize, '\0'))});
    const std::uint32_t ifd0 = t.AddIfd({Ascii(271, make), Ascii(272, model), Long(34665, {exif})});
    t.SetIfd0(ifd0);
    const auto* p = reinterpret_cast<const unsigned char*>(t.Data.constData()) + TTiff::FieldOf(exif, 0);
    const std::uint32_t noteAt = Get32(p, intel);
    QByteArray note = header;
    Put(note, entries.size(), 2, intel);
    for (const TNoteEntry& e : entries) {
        Put(note, e.tag, 2, intel);
        Put(note, e.type, 2, intel);
        Put(note, e.count, 4, intel);
        Put(note, e.value, 4, intel);
    }
    Put(note, 0, 4, intel);
    t.Data.replace(noteAt, note.size(), note);
    return t.Data;
}

// An ERF: an Epson note whose 0x0280 entry points at the JPEG, whose first two bytes are spoiled
// (the loader puts the start-of-image marker back).
inline QByteArray Erf(bool intel, const QByteArray& jpeg, std::int64_t offsetDelta = 0)
{
    QByteArray spoiled = jpeg;
    spoiled[0] = 0;
    spoiled[1] = 0;
    std::uint32_t at = 0;
    QByteArray data = NoteFile(intel, "SEIKO EPSON CORP.", "R-D1", Bytes(std::string_view("EPSON\0\x01\x00", 8)),
                               {{0x0280, tByte, std::uint32_t(jpeg.size()), 0}}, spoiled, at);
    // The note's entry value: find the entry (tag, BYTE, count) and put the offset in.
    QByteArray key;
    Put(key, 0x0280, 2, intel);
    Put(key, tByte, 2, intel);
    Put(key, std::uint64_t(jpeg.size()), 4, intel);
    const qsizetype entry = data.indexOf(key);
    Patch(data, entry + 8, std::uint64_t(std::int64_t(at) + offsetDelta), 4, intel);
    return data;
}

// An MRW: "\0MRM", the block area's length, a PRD block with the picture size, Pad further blocks,
// and the TTW block holding a big-endian TIFF whose Minolta note points at the JPEG (first byte
// spoiled; the loader puts 0xFF back).
inline QByteArray Mrw(const QByteArray& jpeg, int pictureWidth, int pictureHeight, int pad = 0, std::uint32_t lengthDelta = 0)
{
    QByteArray spoiled = jpeg;
    spoiled[0] = 0;
    std::uint32_t at = 0;
    QByteArray tiff = NoteFile(false, "Minolta Co., Ltd.", "DiMAGE A2", QByteArray(),
                               {{0x0088, tLong, 1, 0}, {0x0089, tLong, 1, std::uint32_t(jpeg.size()) + lengthDelta}},
                               spoiled, at);
    Patch(tiff, tiff.indexOf(Bytes(std::string_view("\x00\x88\x00\x04\x00\x00\x00\x01", 8))) + 8, at, 4, false);
    QByteArray prd(24, '\0');
    Patch(prd, 12, std::uint64_t(pictureHeight), 2, false);
    Patch(prd, 14, std::uint64_t(pictureWidth), 2, false);
    QByteArray blocks = Bytes(std::string_view("\0PRD", 4)) + BigEndian(std::uint64_t(prd.size()), 4) + prd;
    for (int i = 0; i < pad; ++i)
        blocks += Bytes(std::string_view("\0PAD", 4)) + BigEndian(4, 4) + QByteArray(4, '\0');
    blocks += Bytes(std::string_view("\0TTW", 4)) + BigEndian(std::uint64_t(tiff.size()), 4);
    return Bytes(std::string_view("\0MRM", 4)) + BigEndian(std::uint64_t(blocks.size() + tiff.size()), 4) + blocks + tiff;
}

// A RAF header (model at 28, JPEG offset and length at 84 and 88, "Exif" at 154 when asked) with
// the JPEG at 160.
inline QByteArray Raf(const char* model, bool exifMark, const QByteArray& jpeg, std::uint32_t offset = 160,
               std::uint32_t length = 0)
{
    QByteArray out = Bytes("FUJIFILMCCD-RAW 0201FF392201");
    QByteArray name(32, '\0');
    name.replace(0, qsizetype(std::strlen(model)), model);
    out += name;
    out.append(QByteArray(160 - out.size(), '\0'));
    Patch(out, 84, offset, 4, false);
    Patch(out, 88, length ? length : std::uint32_t(jpeg.size()), 4, false);
    if (exifMark)
        out.replace(154, 4, "Exif");
    return out + jpeg;
}

// A CRW: header, a root heap holding the JPEGs and a table of records of the given types, each
// record pointing at the JPEG of the same index.
inline QByteArray Crw(const std::vector<std::uint16_t>& types, const std::vector<QByteArray>& jpegs)
{
    QByteArray out = Bytes("II");
    Put(out, 26, 4, true);
    out += "HEAPCCDR";
    out.append(QByteArray(26 - out.size(), '\0'));
    std::vector<std::uint32_t> offsets;
    for (const QByteArray& j : jpegs) {
        offsets.push_back(std::uint32_t(out.size() - 26));
        out += j;
    }
    const auto table = std::uint32_t(out.size() - 26);
    Put(out, types.size(), 2, true);
    for (std::size_t i = 0; i < types.size(); ++i) {
        Put(out, types[i], 2, true);
        Put(out, std::uint64_t(jpegs[i].size()), 4, true);
        Put(out, offsets[i], 4, true);
    }
    Put(out, table, 4, true);
    return out;
}

// An X3F: a directory of two image entries, the second an uncompressed Width x Height picture whose
// pixels are stored R, G, B (row size padded to a multiple of 4).
inline QByteArray X3f(int width, int height, int format = 3)
{
    QByteArray out = Bytes("FOVb");
    out.append(QByteArray(60, '\0'));
    auto image = [&](int w, int h, int fmt, bool pixels) {
        const auto at = std::uint32_t(out.size());
        out += "SECi";
        Put(out, 0x20000, 4, true);
        Put(out, 2, 4, true);
        Put(out, std::uint64_t(fmt), 4, true);
        Put(out, std::uint64_t(w), 4, true);
        Put(out, std::uint64_t(h), 4, true);
        const int rowSize = (w * 3 + 3) / 4 * 4;
        Put(out, std::uint64_t(rowSize), 4, true);
        if (pixels)
            for (int y = 0; y < h; ++y) {
                QByteArray row(rowSize, '\0');
                for (int x = 0; x < w; ++x) {
                    row[3 * x] = char(10 * x);     // red
                    row[3 * x + 1] = char(10 * y); // green
                    row[3 * x + 2] = char(200);    // blue
                }
                out += row;
            }
        return std::pair<std::uint32_t, std::uint32_t>(at, std::uint32_t(out.size()) - at);
    };
    const auto first = image(2304, 1536, 11, false);
    const auto second = image(width, height, format, true);
    const auto dir = std::uint32_t(out.size());
    out += "SECd";
    Put(out, 0x20000, 4, true);
    Put(out, 2, 4, true);
    for (const auto& e : {first, second}) {
        Put(out, e.first, 4, true);
        Put(out, e.second, 4, true);
        out += "IMAG";
    }
    Put(out, dir, 4, true);
    return out;
}

// The camera fixtures Minolta.mrw and CanonRaw.crw hold a placeholder text where their preview
// should be: these give the fixture with Jpeg appended and the file's own pointers moved to it
// (empty when the fixture is not the one expected).
//
// Minolta.mrw: the maker note's preview offset (0x0088) and length (0x0089), big-endian, count from
// the TTW block's data at 48.
inline QByteArray MrwFixtureWithPreview(QByteArray mrw, const QByteArray& jpeg)
{
    const qsizetype offsetEntry = mrw.indexOf(Bytes(std::string_view("\x00\x88\x00\x04\x00\x00\x00\x01", 8)));
    const qsizetype lengthEntry = mrw.indexOf(Bytes(std::string_view("\x00\x89\x00\x04\x00\x00\x00\x01", 8)));
    if (offsetEntry < 0 || lengthEntry < 0)
        return QByteArray();
    Patch(mrw, offsetEntry + 8, std::uint64_t(mrw.size() - 48), 4, false);
    Patch(mrw, lengthEntry + 8, std::uint64_t(jpeg.size()), 4, false);
    return mrw + jpeg;
}

// CanonRaw.crw: the 0x2007 record (size 29 at heap offset 22) of the root heap, which starts at 26
// and runs to the end of the file, where the offset of its record table stands.
inline QByteArray CrwFixtureWithPreview(QByteArray crw, const QByteArray& jpeg)
{
    const qsizetype record = crw.indexOf(Bytes(std::string_view("\x07\x20\x1d\x00\x00\x00\x16\x00\x00\x00", 10)));
    if (record < 0)
        return QByteArray();
    const QByteArray tableOffset = crw.right(4);
    crw.chop(4);
    Patch(crw, record + 2, std::uint64_t(jpeg.size()), 4, true);
    Patch(crw, record + 6, std::uint64_t(crw.size() - 26), 4, true);
    return crw + jpeg + tableOffset;
}

} // namespace exif_test
