#pragma once
// Small hostile files made in the test: each one costs a careless reader far more time or memory
// than its size suggests.
#include "tests/metadata/ExifBuilder.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace exif_test {

// A TIFF of about FileBytes whose IFD0 holds Entries ASCII entries, every one pointing at the same
// block that fills the rest of the file.
inline QByteArray HugeTextTiff(int entries, int fileBytes)
{
    TTiff tiff;
    std::vector<TEntry> list;
    for (int i = 0; i < entries; ++i)
        list.push_back(TEntry{static_cast<std::uint16_t>(0xC000 + i), tAscii, 0, {}, {}});
    const std::uint32_t ifd = tiff.AddIfd(list);
    const auto length = static_cast<std::uint32_t>(std::max<qsizetype>(fileBytes - tiff.Data.size() - 2, 16));
    const std::uint32_t block = tiff.Append(QByteArray(length, 'A'));
    for (int i = 0; i < entries; ++i) {
        tiff.SetField(ifd, i, block);
        Patch(tiff.Data, ifd + 2 + 12 * i + 4, length, 4, tiff.Intel);
    }
    return tiff.Data;
}

// A small real JPEG with a run of Count fill bytes (0xFF) in front of its first marker after SOI.
inline QByteArray FillRunJpeg(int count)
{
    QByteArray jpeg = EncodeJpeg(32, 32);
    jpeg.insert(2, QByteArray(count, '\xFF'));
    return jpeg;
}

// The positions of the SOS markers of a JPEG and of its EOI.
inline std::vector<qsizetype> ScanStarts(const QByteArray& jpeg, qsizetype& end)
{
    std::vector<qsizetype> starts;
    end = jpeg.size();
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.constData());
    for (qsizetype i = 2; i + 1 < jpeg.size(); ++i) {
        if (p[i] != 0xFF)
            continue;
        if (p[i + 1] == 0xDA)
            starts.push_back(i);
        if (p[i + 1] == 0xD9) {
            end = i;
            break;
        }
        // Segments before the first scan are skipped whole; their bytes may hold anything.
        if (starts.empty() && p[i + 1] != 0xD8 && p[i + 1] != 0x00 && p[i + 1] != 0xFF && i + 3 < jpeg.size())
            i += ((p[i + 2] << 8) | p[i + 3]) + 1;
    }
    return starts;
}

// A progressive grey JPEG declaring Width x Height with Scans scans: a small picture's frame header
// made large, its last scan repeated. Each scan is a pass over every coefficient block of the frame,
// so the file costs Scans passes over Width x Height in a few kilobytes.
inline QByteArray ManyScansJpeg(int width, int height, int scans)
{
    TPicture picture;
    picture.width = 16;
    picture.height = 16;
    picture.input = JCS_GRAYSCALE;
    picture.components = 1;
    picture.progressive = true;
    std::vector<std::uint8_t> samples(16 * 16);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i * 7);
    QByteArray jpeg = Encode(picture, samples);
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC2", 2));
    Patch(jpeg, sof + 5, static_cast<std::uint64_t>(height), 2, false);
    Patch(jpeg, sof + 7, static_cast<std::uint64_t>(width), 2, false);
    qsizetype end = 0;
    const std::vector<qsizetype> starts = ScanStarts(jpeg, end);
    if (starts.empty() || static_cast<int>(starts.size()) >= scans)
        return jpeg;
    const QByteArray last = jpeg.mid(starts.back(), end - starts.back());
    QByteArray out = jpeg.left(end);
    for (int n = static_cast<int>(starts.size()); n < scans; ++n)
        out += last;
    return out + jpeg.mid(end);
}

// Jpeg with comment segments of at least Bytes bytes in all after its start marker: a file of few
// scan data that still holds as many bytes as its frame's blocks need (a bit each).
inline QByteArray PaddedJpeg(QByteArray jpeg, qsizetype bytes)
{
    QByteArray segments;
    for (; bytes > 0; bytes -= 65000) {
        const qsizetype n = std::min<qsizetype>(bytes, 65000);
        segments += QByteArray("\xFF\xFE", 2) + BigEndian(std::uint64_t(n + 2), 2) + QByteArray(n, ' ');
    }
    return jpeg.insert(2, segments);
}

// An Exif JPEG whose IFD1 thumbnail is Thumbnail.
inline QByteArray ExifJpegWithThumbnail(const QByteArray& thumbnail)
{
    TTiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, "Maker"), Ascii(272, "Model X"), Long(34665, {0})});
    tiff.SetField(ifd0, 2, tiff.AddIfd({Rational(33434, 1, 125), Undefined(36864, "0220")}));
    const std::uint32_t ifd1 = tiff.AddIfd(
        {Short(259, {6}), Long(513, {0}), Long(514, {static_cast<std::uint32_t>(thumbnail.size())})});
    tiff.SetField(ifd1, 1, tiff.Append(thumbnail));
    tiff.SetLink(ifd0, ifd1);
    return Jpeg({ExifSegment(tiff.Data), Sof(4000, 3000)});
}

// A small real JPEG whose Exif block (Make and Model as given) ends with an Exif IFD of Entries maker
// notes, each an UNDEFINED value of Count bytes from the TIFF header on. The picture is followed by
// Count bytes, so that every count lies in the file: a reader that takes a count as it stands reads
// Entries x Count bytes out of a file of little more than Count.
inline QByteArray MakerNotesCountingJpeg(std::string_view make, std::string_view model, int entries, std::uint32_t count)
{
    TTiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, make), Ascii(272, model), Long(34665, {0})});
    std::vector<TEntry> notes;
    for (int i = 0; i < entries; ++i)
        notes.push_back(TEntry{37500, tUndefined, count, {}, QByteArray(4, '\0')});
    tiff.SetField(ifd0, 2, tiff.AddIfd(notes));
    QByteArray jpeg = EncodeJpeg(32, 32);
    return jpeg.insert(2, ExifSegment(tiff.Data)) + QByteArray(qsizetype(count), 'M');
}

// The same with a GPS IFD of Entries values, each counting Count bytes from the TIFF header on: a
// third of them BYTE, a third ASCII, a third RATIONAL (Count / 8 of those).
inline QByteArray GpsCountingJpeg(int entries, std::uint32_t count)
{
    TTiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, "Maker"), Ascii(272, "Model G"), Long(34853, {0})});
    std::vector<TEntry> values;
    for (int i = 0; i < entries; ++i) {
        const int kind = i % 3;
        const std::uint16_t type = kind == 0 ? tByte : kind == 1 ? tAscii : tRational;
        values.push_back(TEntry{std::uint16_t(32 + i), type, kind == 2 ? count / 8 : count, {}, QByteArray(4, '\0')});
    }
    tiff.SetField(ifd0, 2, tiff.AddIfd(values));
    QByteArray jpeg = EncodeJpeg(32, 32);
    return jpeg.insert(2, ExifSegment(tiff.Data)) + QByteArray(qsizetype(count), '7');
}

// A small real Canon JPEG whose IFD0, Exif IFD and maker note each hold Entries RATIONAL entries of
// Values values, every one of them the same block of the file (values of seven digits over six): a
// file of little more than Values x 8 bytes whose metadata holds 3 x Entries x Values numbers to
// format.
inline QByteArray RationalStormJpeg(int entries, std::uint32_t values)
{
    TTiff tiff;
    const auto storm = [&](std::uint16_t firstTag) {
        std::vector<TEntry> list;
        for (int i = 0; i < entries; ++i)
            list.push_back(TEntry{std::uint16_t(firstTag + i), tRational, values, {}, QByteArray(4, '\0')});
        return list;
    };
    std::vector<TEntry> ifd0Entries {Ascii(271, "Canon"), Ascii(272, "Canon EOS Storm"), Long(34665, {0})};
    const std::vector<TEntry> ifd0Storm = storm(40000);
    ifd0Entries.insert(ifd0Entries.end(), ifd0Storm.begin(), ifd0Storm.end());
    const std::uint32_t ifd0 = tiff.AddIfd(ifd0Entries);
    std::vector<TEntry> exifEntries {Rational(33434, 1, 125), Undefined(37500, QByteArray(4, '\0'))};
    const std::vector<TEntry> exifStorm = storm(40000);
    exifEntries.insert(exifEntries.end(), exifStorm.begin(), exifStorm.end());
    const std::uint32_t exif = tiff.AddIfd(exifEntries);
    tiff.SetField(ifd0, 2, exif);
    const std::uint32_t maker = tiff.AddIfd(storm(0x4000));
    // The maker note: its IFD, as long as the IFD is.
    Patch(tiff.Data, exif + 2 + 12 + 4, 2 + 12 * std::uint32_t(entries) + 4, 4, tiff.Intel);
    tiff.SetField(exif, 1, maker);
    // The block follows the picture, past the Exif segment (whose TIFF header is 12 bytes into the
    // file), as offsets may lead anywhere in the file.
    QByteArray jpeg = EncodeJpeg(32, 32);
    const auto at = std::uint32_t(jpeg.size() + 10 + tiff.Data.size() - 12);
    for (int i = 0; i < entries; ++i) {
        tiff.SetField(ifd0, 3 + i, at);
        tiff.SetField(exif, 2 + i, at);
        tiff.SetField(maker, i, at);
    }
    jpeg.insert(2, ExifSegment(tiff.Data));
    for (std::uint32_t v = 0; v < values; ++v) {
        Put(jpeg, 1000000 + v * 7, 4, tiff.Intel);
        Put(jpeg, 999983, 4, tiff.Intel);
    }
    return jpeg;
}

} // namespace exif_test
