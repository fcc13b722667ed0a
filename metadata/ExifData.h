#pragma once
// The metadata record of one picture file and its four lookups. Records are plain values: they own
// their texts (UTF-8 inside Qt strings) and a copy is independent of its source.
#include <QString>
#include <cstdint>
#include <vector>

// File-kind code of a picture file: set from the extension when a folder is listed and replaced by
// the kind the metadata reader finds.
using TFileKind = std::uint8_t;
enum : TFileKind {
    fkNone = 0,
    fkExifJpeg = 1,
    fkExifTiff = 2,
    fkJpeg = 3,
    fkTiff = 4,
    fkBitmap = 5,
    fkPng = 6,
    fkPcx = 8,
    fkPsd = 9,
    fkTiffEp = 10,
    fkCrw = 11,
    fkRaf = 12,
    fkDcr = 13,
    fkX3f = 14,
    fkQuickTime = 15,
    fkAvi = 16,
    fkErf = 17,
    fkJpeg2000 = 18,
    fkDng = 19,
    fkBadIfd = 99,
};

// JPEG files, with or without Exif: the kinds the JPEG-only commands act on.
inline bool IsJpegKind(TFileKind kind) { return kind == fkExifJpeg || kind == fkJpeg; }

// Whose maker note a file carries; the upper half of maker item keys.
enum TMakerKind : int {
    mkUnknown = 0,
    mkOlympus = 1,
    mkEpson = 2,
    mkSanyo = 3,
    mkRicohText = 4,
    mkNikonCoolpix = 5,
    mkNikon = 6,
    mkCasio = 7,
    mkCanon = 8,
    mkKonica = 9,
    mkToshibaHex = 10,
    mkKodak = 11,
    mkFujifilm = 12,
    mkKodakDcs = 13,
    mkFujifilm230HD = 14,
    mkKodakDC4800 = 15,
    mkFujifilmFdi = 16,
    mkSony = 17,
    mkMinolta = 18,
    mkPentax = 19,
    mkRicoh = 20,
    mkKyocera = 24,
    mkPanasonic = 25,
    mkRicohRdc = 26,
    mkNikonD100 = 27,
    mkToshiba = 29,
    mkToshibaM25 = 30,
    mkCasio2 = 31,
    mkSigma = 33,
    mkCiff = 34,
    mkKddi = 35,
};

// Where a Photoshop-resource or IPTC block lies.
enum TResourceBlockKind : int {
    rbPhotoshopJpeg = 0,
    rbPhotoshopTiff = 1,
    rbIptcTiff = 2,
    rbMakerNote = 3,
    rbPhotoshopPsd = 4,
};

// Kind, absolute offset (0 = none) and length of a file's Photoshop-resource or IPTC block.
struct TResourceBlock {
    std::int32_t Kind = 0;
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
};

// One display item: key, display name and formatted value.
struct TIFDItem {
    std::int32_t Key = 0;
    QString Name;
    QString Value;
};

// Every item list holds at most this many items.
constexpr int MaxItems = 101;

// One TIFF or Exif IFD. Offsets named relative are counted from the TIFF header.
struct TSubIFDResult {
    std::int64_t InteropOffset = 0;   // relative
    std::int64_t MakerNoteOffset = 0; // relative; 0 = no maker note
    // Relative position from which the note's own offsets count; 0 = they count from the TIFF header.
    std::int64_t MakerNoteBase = 0;
    // Byte order the note declares for itself: 0 = the file's, 1 = little-endian, 2 = big-endian.
    std::uint8_t MakerNoteOrder = 0;
    QString MakerNoteText;
    int Count = 0; // -1 when the IFD's entry count could not be read
    QString Version;
    std::int64_t ExifOffset = 0;    // relative; 0 = none
    std::int64_t NextIFDOffset = 0; // IFD0 only; 0 = no further IFD
    std::int64_t ThumbLength = 0;
    std::int64_t ThumbOffset = 0; // relative
    std::int64_t GPSOffset = 0;   // relative; 0 = none
    QString Model;
    float FocalLength = 0;
    std::vector<TIFDItem> Items; // at most 100, in file order
    std::uint8_t RotationCode = 0;
    // The Orientation value itself, 1 to 8 (how the stored picture lies: turned, mirrored or both);
    // 0 when there is none or it is out of that range. CRW files give 1, 6, 3 or 8 from their own turn.
    std::uint8_t Orientation = 0;
    std::int64_t OrientationPos = 0; // absolute position of the Orientation value; 0 = none
};

// The items of a maker note, of the GPS IFD, of a container's own metadata or of a Photoshop or
// IPTC block.
struct TMakerResult {
    int Count = 0;
    std::vector<TIFDItem> Items; // at most MaxItems
    std::int64_t PreviewOffset = 0;
    std::int64_t PreviewLength = 0;
    std::int64_t IptcOffset = 0;
    std::int64_t IptcLength = 0;
    double MinFocal = 0;
    double MaxFocal = 0;
    std::int64_t ExifPos = 0;
};

// One APP2 segment's share of an ICC profile spread over several segments.
struct TIccChunk {
    int Sequence = 0; // 1-based, as the segment numbers it
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
};

// One file's metadata.
struct TExifData {
    TSubIFDResult IFD0;
    TSubIFDResult ExifIFD;
    TMakerResult Maker;
    TMakerResult GPS;
    int ReadError = 0;
    bool HasThumbnail = false;
    QString FileName;
    int Width = 0;
    int Height = 0;
    int FileKind = 0;
    std::int64_t IccOffset = 0; // the first chunk of the profile; 0 = none
    std::int64_t IccLength = 0; // the whole profile's length
    // Every chunk of a profile held in JPEG APP2 segments, in sequence order (empty otherwise).
    std::vector<TIccChunk> IccChunks;
    bool HasComment = false;
    QString Comment;
    std::int64_t ThumbOffset = 0; // absolute
    std::int64_t ThumbLength = 0;
};

// The IFD walks' scratch record, one per metadata read.
struct TTempData {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::int64_t StripOffset = 0;
    std::int64_t StripByteCounts = 0;
    std::uint8_t Photometric = 0;
    std::int64_t NewSubFileType = 0;
    std::int64_t PhotoshopOffset = 0;
    std::int64_t PhotoshopLength = 0;
    std::int64_t IptcOffset = 0;
    std::int64_t IptcLength = 0;
    std::int64_t IccOffset = 0;
    std::int64_t IccLength = 0;
    double MinFocal = 0;
    double MaxFocal = 0;
    // The SubIFDs entries (tag 330) of the IFD last read: how many sub-IFD offsets they hold in all,
    // and the first MaxSubIFDs of them (relative to the TIFF header) in the order found. An offset
    // that points outside the file is kept as 0 so that the others keep their places.
    static constexpr int MaxSubIFDs = 16;
    std::int64_t SubIFDCount = 0;
    std::vector<std::int64_t> SubIFDOffsets;
};

// A value text longer than this many characters keeps its first ones and "...": Exif texts are bounded
// only by the file's size, and a list of such texts must not grow to gigabytes.
constexpr qsizetype MaxValueChars = 64 * 1024;
// The value texts of one item list hold at most this many characters together; a value that would
// pass it is cut at what is left (then "..."), and the values after it are empty. Four lists make a
// record of at most 8 MiB of text.
constexpr qsizetype MaxListChars = 1024 * 1024;

// The characters the next value of an item list may keep under the bounds above (0 once the list's
// texts are full). A value list is formatted only as far as that, then "...": a file may make its
// lists as long as it likes, many of them over one block of values, and no more is made of them
// than the record keeps.
qsizetype ItemRoom(const std::vector<TIFDItem>& items, int count);

// Appends an item unless the list is full; returns whether it did. The value is cut to the bounds
// above.
bool AddItem(std::vector<TIFDItem>& items, int& count, std::int32_t key, QString name, QString value);

// The value of the first item with Key; "" when none (also for a Count of -1 or 0).
QString GetIFDText(int key, const TSubIFDResult& ifd);
QString GetMakerText(int key, const TMakerResult& result);
// Exif IFD first (its item wins even when empty), then the maker note, then IFD0.
QString GetExifText(int key, const TExifData& exif);
// The white-balance summary of the grid, the detail list and the compare program.
QString GetWhiteBalanceText(const TExifData& exif);
