/*
 * Tests the IFD reader: ReadIFD for maker kind detection, maker-note entries, orientation, the
 * 100-item cap and bad entry counts; ReadThumbnailIfd for thumbnail offsets; and ReadExifData on a
 * whole JPEG. Each case builds a TIFF image with the TTiff builder, writes it behind Base filler
 * bytes to a fresh file, and reads one IFD from its absolute position. Results land in the
 * fixture's m_ifd, m_temp and m_kind. Read resets the first two before each call and sets m_kind
 * to the case's starting kind. Expected offsets are taken from the built bytes with FieldValue
 * rather than written out, so they follow the builder's layout.
 */
#include "metadata/IfdReader.h"

#include "ExifBuilder.h"
#include "formats/ExifReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

using namespace exif_test;
using namespace std::string_view_literals;

namespace {

// The TIFF structure lies 12 bytes into the file, as in a JPEG whose Exif segment comes first, so
// that offsets relative to it and absolute positions differ.
constexpr std::int64_t Base = 12;

// Expected text of a maker-note entry: the label, the note's byte count and an offset, e.g.
// ("SONY", 36, 70) gives "SONY Format : 36Bytes (Offset:70)".
QString FormatText(const QString& label, std::int64_t count, std::int64_t offset)
{
    return QStringLiteral("%1 Format : %2Bytes (Offset:%3)").arg(label).arg(count).arg(offset);
}

class IfdReaderTest : public ::testing::Test {
protected:
    // Writes Base bytes of 'L' followed by the TIFF data to a new file and opens it in m_file, so
    // the reader finds the TIFF header at absolute position Base; the name comes from m_next, so
    // each call in a loop writes its own file.
    void Open(const TTiff& tiff)
    {
        const QString path = m_files.Write(QStringLiteral("t%1.bin").arg(m_next++), QByteArray(Base, 'L') + tiff.Data);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(m_file.Open(path));
    }

    // Reads the IFD at the relative offset Ifd with the maker kind Kind.
    void Read(const TTiff& tiff, std::uint32_t ifd, int kind = 0)
    {
        Open(tiff);
        m_kind = kind;
        // A fresh result and scratch data for every read, so nothing from an earlier case leaks
        // into the checks; m_kind instead takes the case's starting kind, since some cases check
        // that an unmatched Make or Model leaves it unchanged.
        m_ifd = TSubIFDResult();
        m_temp = TTempData();
        // Base is passed as the origin that value offsets are counted from, and Base + ifd as the
        // absolute position of the IFD's entry count.
        ReadIFD(m_file, tiff.Intel, Base, m_ifd, m_temp, m_kind, Base + ifd);
    }

    // The value field of entry Index read back as the offset it holds.
    static std::int64_t FieldValue(const TTiff& tiff, std::uint32_t ifd, int index)
    {
        // TTiff::FieldOf gives the position within the TIFF data of the entry's 4-byte value
        // field; its bytes are decoded in the image's own order, so in an Intel image the bytes 34
        // 12 00 00 give 0x1234. For an entry whose value lies outside the entry, this is the
        // offset, relative to the TIFF start, where the builder put it.
        const auto* p = reinterpret_cast<const unsigned char*>(tiff.Data.constData()) + TTiff::FieldOf(ifd, index);
        return tiff.Intel ? p[0] | p[1] << 8 | p[2] << 16 | std::int64_t(p[3]) << 24
                          : std::int64_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }

    TFiles m_files;
    TExifFile m_file;
    TSubIFDResult m_ifd;
    TTempData m_temp;
    int m_kind = 0;
    // Counts the files written so far, giving each Open a distinct name.
    int m_next = 0;
};

// Each case reads an IFD holding a Make entry (271, left out when make is null) and a Model entry
// (272), both ASCII. It checks the maker kind the reader derives and that the Model text is stored
// in m_ifd.Model. The last case shows that a Model alone can select a kind.
TEST_F(IfdReaderTest, MakerKindFromMakeAndModel)
{
    struct TCase {
        const char* make; // nullptr: no Make entry
        const char* model;
        int before;
        int expected;
    };
    const std::vector<TCase> cases = {
        {"NIKON CORPORATION", "NIKON D100", 0, mkNikonD100}, // 6 by its prefix, then 27
        {"NIKON CORPORATION", "NIKON D1X", 0, mkNikon},
        {"NIKON CORPORATION", "NIKON D70", 0, mkNikon},
        {"NIKON", "E995", 0, mkNikon},
        {"NIKON", "COOLPIX P5000", 0, 0},
        {"Canon", "Canon PowerShot S45", 0, mkCanon},
        {"Canon", "Canon EOS D60", 0, mkCanon}, // 13 by "EOS D6", then 8
        {"Canon", "Canon EOS D30", 0, mkCanon},
        {"Canon", "Canon EOS DIGITAL REBEL", 0, mkCanon}, // "EOS D" without a digit: a plain Canon note
        {"Canon", "Canon EOS DIGITAL REBEL XT", 0, mkCanon},
        {"Canon", "EOS D2000C", 0, mkKodakDcs},
        {"Canon", "EOS D6000C", 0, mkKodakDcs},
        {"Canon", "Canon EOS 300D DIGITAL", 0, mkCanon},
        {"Eastman Kodak Company", "KODAK DC4800 ZOOM DIGITAL CAMERA", 0, mkKodakDC4800},
        {"Eastman Kodak Company", "KODAK DX3900", 0, mkKodak},
        {"Minolta Co., Ltd.", "DiMAGE A1", 0, mkMinolta},
        {"Minolta Co., Ltd.", "DiMAGE X", 0, mkMinolta},
        {"KONICA MINOLTA", "MAXXUM 7D", 0, mkMinolta},
        {"Minolta Co., Ltd.", "Dimage EX 1500", 0, mkKodak},
        {"TOSHIBA", "PDR-M25", 0, mkToshibaM25},
        {"TOSHIBA", "PDRM81", 0, mkToshiba},
        {"TOSHIBA", "PDR-M70", 0, mkToshibaHex},
        {"RICOH", "Caplio RR30", 0, mkRicoh},
        {"RICOH", "RDC-i500", 0, mkRicoh},
        {"RICOH", "RDC-7S", 0, mkRicohRdc},
        {"RICOH", "RDC-5300", 0, mkRicohText},
        {"CASIO", "QV-3000EX", 0, mkCasio},
        {"KYOCERA", "PDR-3300", 0, mkKyocera},
        {"Asahi Optical Co.,Ltd", "PENTAX Optio 330", 0, mkPentax},
        {"FUJIFILM", "SP-1500", 0, mkFujifilmFdi},
        {"FUJIFILM", "DS-230HD", 0, mkFujifilm230HD},
        {"OLYMPUS OPTICAL CO.,LTD", "C2100UZ", 0, 0},
        {"canon", "canon eos d60", 0, 0}, // the tests are case-sensitive
        // A Make or Model that matches nothing leaves the kind as it was.
        {"SAMSUNG", "Digimax", mkCasio, mkCasio},
        {nullptr, "QV-3000EX", mkCasio, mkCasio},
        {nullptr, "NIKON D100", 0, mkNikonD100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.make ? c.make : "-") + " / " + c.model);
        TTiff tiff;
        std::vector<TEntry> entries;
        if (c.make)
            entries.push_back(Ascii(271, c.make));
        entries.push_back(Ascii(272, c.model));
        // AddIfd returns the IFD's offset relative to the TIFF start, which Read turns into an
        // absolute position.
        const std::uint32_t ifd = tiff.AddIfd(entries);
        Read(tiff, ifd, c.before);
        EXPECT_EQ(m_kind, c.expected);
        EXPECT_EQ(m_ifd.Model, c.model);
    }
}

// Each case reads an IFD of an Exif version entry (36864) and a maker-note entry (37500). It
// checks the kind the note's header selects, where MakerNoteOffset points, the note text and how
// the entry's value is shown. off is where the builder put the note relative to the TIFF start, so
// MakerNoteOffset is, e.g., off + 18 for a Nikon D100 header and off + 12 for FUJIFILM. A labelled
// value shows either off + shownDelta or, when absolute, Base + off. FUJIFILM shows off + 8 under
// kind 0 but off + 12 under a DiMAGE or PENTAX starting kind.
TEST_F(IfdReaderTest, MakerNoteEntry)
{
    struct TCase {
        const char* what;
        bool intel;
        int before;
        QByteArray note;
        int kind;
        std::optional<int> delta;  // MakerNoteOffset - off; none: left at 0
        QString label;             // the value is "<label> Format : ..." ...
        std::int64_t shownDelta;   // ... showing off + shownDelta
        bool absolute;             // ... or Base + off
        QString literal;           // the value itself when there is no label
        QString noteText;
    };
    // The trailing zeros keep each note longer than the 4-byte value field, so it is stored
    // outside the entry and off is a real offset.
    const QByteArray pad(24, '\0');
    const std::vector<TCase> cases = {
        {"Nikon D100 by its model", true, mkNikonD100, Bytes("Nikon\0\x02\x10\0\0"sv) + pad, mkNikonD100, 18,
         "Nikon D100", 18, false, {}, {}},
        {"Nikon version word 2", true, mkNikon, Bytes("Nikon\0\x02\0\0\0"sv) + pad, mkNikonD100, 18, "Nikon D100", 18,
         false, {}, {}},
        {"Nikon version word 4098", true, mkNikon, Bytes("Nikon\0\x02\x10\0\0"sv) + pad, mkNikonD100, 18,
         "Nikon D100", 18, false, {}, {}},
        {"Nikon version word is little-endian in a big-endian file", false, mkNikon,
         Bytes("Nikon\0\x02\0\0\0"sv) + pad, mkNikonD100, 18, "Nikon D100", 18, false, {}, {}},
        {"Nikon D1 note without header", true, mkNikon, Bytes("\x0A\0\x01\0\x07\0"sv) + pad, mkNikon, 0, "Nikon D1", 0,
         false, {}, {}},
        {"Nikon header found by the note: version 2", true, 0, Bytes("Nikon\0\x02\0\0\0"sv) + pad, mkNikonD100, 18,
         "Nikon D100", 18, false, {}, {}},
        {"Nikon header found by the note: version 4098 in a big-endian file", false, 0,
         Bytes("Nikon\0\x02\x10\0\0"sv) + pad, mkNikonD100, 18, "Nikon D100", 18, false, {}, {}},
        {"Nikon header found by the note: the version word is little-endian", false, 0,
         Bytes("Nikon\0\0\0\0\x02"sv) + pad, mkNikonCoolpix, 8, "Nikon COOLPIX", 8, false, {}, {}},
        {"Nikon header of a COOLPIX", true, 0, Bytes("Nikon\0\x01\x02\0\0"sv) + pad, mkNikonCoolpix, 8,
         "Nikon COOLPIX", 8, false, {}, {}},
        {"Canon", true, mkCanon, Bytes("\x0A\0\x01\0"sv) + pad, mkCanon, 0, "Canon", 0, false, {}, {}},
        {"FUJIFILM", true, 0, Bytes("FUJIFILM\x0C\0\0\0"sv) + pad, mkFujifilm, 12, "FUJIFILM", 8, false, {}, {}},
        {"FUJIFILM in a big-endian file", false, 0, Bytes("FUJIFILM\x0C\0\0\0"sv) + pad, mkFujifilm, 12, "FUJIFILM", 8,
         false, {}, {}},
        {"FUJIFILM under a DiMAGE model", true, mkMinolta, Bytes("FUJIFILM\x0C\0\0\0"sv) + pad, mkFujifilm, 12,
         "FUJIFILM", 12, false, {}, {}},
        {"FUJIFILM under a PENTAX model", true, mkPentax, Bytes("FUJIFILM\x0C\0\0\0"sv) + pad, mkFujifilm, 12,
         "FUJIFILM", 12, false, {}, {}},
        {"Minolta", true, mkMinolta, Bytes("MLT0\0\0"sv) + pad, mkMinolta, 0, "Minolta", 0, false, {}, {}},
        {"FUJIFILM with an offset of 30 or more", true, 0, Bytes("FUJIFILM\x1E\0\0\0"sv) + pad, 0, 8, "Unknown", 0,
         true, {}, {}},
        {"SIGMA big-endian", true, 0, Bytes("SIGMA\0\0\0\0\x01"sv) + pad, mkSigma, 10, "SIGMA", 10, false, {}, "MM"},
        {"SIGMA little-endian", true, 0, Bytes("SIGMA\0\0\0\x01\0"sv) + pad, mkSigma, 10, "SIGMA", 10, false, {}, {}},
        {"SIGMA of another version", true, 0, Bytes("SIGMA\0\0\0\0\x02"sv) + pad, 0, 8, "Unknown", 0, true, {}, {}},
        {"Olympus", true, 0, Bytes("OLYMP\0\x01\0"sv) + pad, mkOlympus, 8, "Olympus", 0, true, {}, {}},
        {"OLYMPUS without a byte order mark", true, 0, Bytes("OLYMPUS\0\x01\0"sv) + pad, mkOlympus, 8, "Olympus", 0,
         true, {}, {}},
        {"OLYMPUS with a byte order mark too short to hold its IFD", true, 0, Bytes("OLYMPUS\0II"sv), mkOlympus, 8,
         "Olympus", 0, true, {}, {}},
        {"AGFA", true, 0, Bytes("AGFA \0\x01\0"sv) + pad, mkOlympus, 8, "AGFA", 0, true, {}, {}},
        {"EPSON", true, 0, Bytes("EPSON\0\x01\0"sv) + pad, mkEpson, 8, "EPSON", 0, true, {}, {}},
        {"SONY", true, 0, Bytes("SONY DSC \0\0\0"sv) + pad, mkSony, 12, "SONY", 12, false, {}, {}},
        {"Panasonic", true, 0, Bytes("Panasonic\0\0\0"sv) + pad, mkPanasonic, 12, "Panasonic", 12, false, {}, {}},
        {"LEICA", true, 0, Bytes("LEICA\0\0\0"sv) + pad, mkPanasonic, 8, "LEICA", 8, false, {}, {}},
        {"KDDI", true, 0, Bytes("KDDI\0\0\0\0"sv) + pad, mkKddi, 8, "KDDI", 8, false, {}, {}},
        {"CASIO2 by AOC", true, 0, Bytes("AOC\0II"sv) + pad, mkCasio2, 6, "CASIO2", 6, false, {}, {}},
        {"CASIO2 by QVC", true, mkCasio, Bytes("QVC\0\0\0"sv) + pad, mkCasio2, 6, "CASIO2", 6, false, {}, {}},
        {"CASIO", true, mkCasio, Bytes("\x0A\0\x01\0"sv) + pad, mkCasio, 0, "CASIO", 0, false, {}, {}},
        {"unknown header", true, 0, Bytes("XYZWV\0\0\0"sv) + pad, 0, 8, "Unknown", 0, true, {}, {}},
        {"TOSHIBA3", true, mkToshibaM25, Bytes("TOSHIBA\0"sv) + pad, mkToshiba, 10, "TOSHIBA3", 10, false, {}, {}},
        {"PDR-M25 without a TOSHIBA header", true, mkToshibaM25, Bytes("abcdefgh"sv) + pad, 0, std::nullopt, {}, 0,
         false, "abcde", {}},
        {"Caplio", true, mkRicoh, Bytes("Ricoh\0\0\0"sv) + pad, mkRicoh, 8, "RIOCH Caplio", 8, false, {}, {}},
        {"Caplio without a RICOH header", true, mkRicoh, Bytes("XYZ\0\0\0"sv) + pad, 0, std::nullopt, {}, 0, false,
         "XYZ", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTiff tiff(c.intel);
        // The note is entry 1, which is why its value field is read with index 1 below.
        const std::uint32_t ifd = tiff.AddIfd({Undefined(36864, "0220"), Undefined(37500, c.note)});
        Read(tiff, ifd, c.before);
        const std::int64_t off = FieldValue(tiff, ifd, 1);
        EXPECT_EQ(m_kind, c.kind);
        // A case with no delta expects MakerNoteOffset to stay 0, as for a PDR-M25 or Caplio kind
        // whose note lacks the header it needs.
        EXPECT_EQ(m_ifd.MakerNoteOffset, c.delta ? off + *c.delta : 0);
        EXPECT_EQ(m_ifd.MakerNoteText, c.noteText);
        // None of these notes sets a base or byte order of its own; the Olympus notes in the next
        // test do.
        EXPECT_EQ(m_ifd.MakerNoteBase, 0);
        EXPECT_EQ(m_ifd.MakerNoteOrder, 0);
        // ASSERT stops the case before Items[1] is indexed when fewer items were read.
        ASSERT_EQ(m_ifd.Count, 2);
        EXPECT_EQ(m_ifd.Items[1].Key, 37500);
        // With no label, the entry shows a literal text instead, e.g. "abcde" for the PDR-M25 note
        // "abcdefgh".
        const QString expected = !c.label.isEmpty()
                                     ? FormatText(c.label, c.note.size(), c.absolute ? Base + off : off + c.shownDelta)
                                     : c.literal;
        EXPECT_EQ(m_ifd.Items[1].Value, expected);
        // The Exif version entry read alongside sets Version whatever the maker kind.
        EXPECT_EQ(m_ifd.Version, "0220");
    }
}

// The newer Olympus notes: "OLYMPUS\0", their own byte order mark and a version word, the IFD 12 bytes in and
// offsets counted from the note's start, whatever the file's order.
TEST_F(IfdReaderTest, OlympusNoteWithItsOwnByteOrder)
{
    const QByteArray pad(24, '\0');
    const struct {
        bool intel;
        QByteArray note;
        std::uint8_t order;
    } cases[] = {
        {true, Bytes("OLYMPUS\0II\x03\0"sv) + pad, 1},
        {true, Bytes("OLYMPUS\0MM\0\x03"sv) + pad, 2},
        {false, Bytes("OLYMPUS\0II\x03\0"sv) + pad, 1},
        {false, Bytes("OLYMPUS\0MM\0\x03"sv) + pad, 2},
    };
    for (const auto& c : cases) {
        // Traces the byte order mark, bytes 8 and 9 of the note, together with the file's order.
        SCOPED_TRACE(c.note.mid(8, 2).toStdString() + (c.intel ? " in II" : " in MM"));
        // The result must be the same whether or not the kind was already Olympus before the note
        // was read.
        for (int before : {0, int(mkOlympus)}) {
            TTiff tiff(c.intel);
            const std::uint32_t ifd = tiff.AddIfd({Undefined(37500, c.note)});
            Read(tiff, ifd, before);
            const std::int64_t off = FieldValue(tiff, ifd, 0);
            EXPECT_EQ(m_kind, mkOlympus);
            // The maker IFD lies 12 bytes into the note, past "OLYMPUS\0", the mark and the
            // version word; the note start itself becomes MakerNoteBase.
            EXPECT_EQ(m_ifd.MakerNoteOffset, off + 12);
            EXPECT_EQ(m_ifd.MakerNoteBase, off);
            // Order 1 for an "II" mark and 2 for "MM", however the file is ordered; the cases
            // cross both marks with both file orders.
            EXPECT_EQ(m_ifd.MakerNoteOrder, c.order);
            ASSERT_EQ(m_ifd.Count, 1);
            // The shown offset is the note's absolute position, Base + off.
            EXPECT_EQ(m_ifd.Items[0].Value, FormatText("Olympus", c.note.size(), Base + off));
        }
    }
}

// Such a note in a JPEG, big-endian in a little-endian file: its entries are read in its own order, its values
// and its preview found from its start.
TEST_F(IfdReaderTest, OlympusNoteWithItsOwnByteOrderReadWithTheFile)
{
    // A 32x24 JPEG stored inside the note as its preview; the outer JPEG's SOF says 64x48, so the
    // decoded size shows which image became the thumbnail.
    const QByteArray preview = EncodeJpeg(32, 24);
    QByteArray note = Bytes("OLYMPUS\0MM\0\x03"sv);
    const int entries = 4;
    // Positions counted from the note's start: the IFD at 12 holds a 2-byte count, 4 entries of 12
    // bytes and a 4-byte link, so the model text lies at 12 + 2 + 48 + 4 = 66, the zoom rational
    // after the 6 text bytes at 72, and the preview after its 8 bytes at 80.
    const std::uint32_t type = 12 + 2 + 12 * entries + 4, zoom = type + 6, jpeg = zoom + 8;
    // Writes one 12-byte entry in big-endian order, matching the note's "MM" mark rather than the
    // little-endian file.
    auto entry = [&](std::uint16_t tag, std::uint16_t kind, std::uint32_t count, std::uint32_t field) {
        Put(note, tag, 2, false);
        Put(note, kind, 2, false);
        Put(note, count, 4, false);
        Put(note, field, 4, false);
    };
    Put(note, entries, 2, false);
    entry(0x0100, tUndefined, static_cast<std::uint32_t>(preview.size()), jpeg);
    // A single SHORT sits in the first two bytes of the value field; written as a big-endian
    // 32-bit word, 3 << 16 puts 00 03 there.
    entry(0x0201, tShort, 1, 3u << 16);
    // Points at 150/100, written below and expected as "1.50 倍".
    entry(0x0204, tRational, 1, zoom);
    entry(0x0207, tAscii, 6, type);
    // A zero link: no further IFD follows in the note.
    Put(note, 0, 4, false);
    note += Bytes("D4328\0"sv);
    Put(note, 150, 4, false);
    Put(note, 100, 4, false);
    note += preview;

    TTiff tiff(true);
    // The Exif IFD pointer (34665) gets a placeholder until the Exif IFD has been added and its
    // offset is known; SetField then patches it.
    const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, "OLYMPUS IMAGING CORP."), Long(34665, {0})});
    const std::uint32_t exifIfd = tiff.AddIfd({Undefined(36864, "0220"), Undefined(37500, note)});
    tiff.SetField(ifd0, 1, exifIfd);
    // With the Exif segment first in the JPEG, the TIFF data starts at Base, so noteStart is Base
    // plus the note's offset.
    const QString path = m_files.Write(QStringLiteral("olympus.jpg"), Jpeg({ExifSegment(tiff.Data), Sof(64, 48)}));
    ASSERT_FALSE(path.isEmpty());
    const std::int64_t noteStart = Base + FieldValue(tiff, exifIfd, 1);

    TExifData x;
    QImage thumb;
    TResourceBlock block;
    ReadExifData(path, thumb, block, x);
    EXPECT_FALSE(x.HasComment);
    // Maker values are looked up by the note's tag plus 0x10000.
    EXPECT_EQ(GetMakerText(0x10201, x.Maker), "3");
    EXPECT_EQ(GetMakerText(0x10204, x.Maker), "1.50 倍");
    EXPECT_EQ(GetMakerText(0x10207, x.Maker), "D4328 ");
    EXPECT_EQ(GetMakerText(0x10100, x.Maker), QStringLiteral("%1Byte (Offset:%2)").arg(preview.size()).arg(jpeg));
    // PreviewOffset stays relative to the note's start, while ThumbOffset is the absolute position
    // in the file.
    EXPECT_EQ(x.Maker.PreviewOffset, jpeg);
    EXPECT_TRUE(x.HasThumbnail);
    EXPECT_EQ(x.ThumbOffset, noteStart + jpeg);
    EXPECT_EQ(x.ThumbLength, preview.size());
    EXPECT_EQ(thumb.size(), QSize(32, 24));
}

TEST_F(IfdReaderTest, MakerNotesShownAsText)
{
    // A RICOH text note and a TOSHIBA note, whose bytes are kept as hexadecimal text.
    {
        TTiff tiff;
        // 14 bytes; the text drops the trailing NULs, and the shown value is
        // "<count>,<offset>,<text>".
        const QByteArray note = Bytes("Rv0103;Rg1C;\0\0"sv);
        const std::uint32_t ifd = tiff.AddIfd({Undefined(37500, note)});
        Read(tiff, ifd, mkRicohText);
        const std::int64_t off = FieldValue(tiff, ifd, 0);
        EXPECT_EQ(m_kind, mkRicohText);
        EXPECT_EQ(m_ifd.MakerNoteOffset, 0);
        EXPECT_EQ(m_ifd.MakerNoteText, "Rv0103;Rg1C;");
        EXPECT_EQ(m_ifd.Items[0].Value, QStringLiteral("RIOCH Format : 14,%1,Rv0103;Rg1C;").arg(off));
    }
    {
        TTiff tiff;
        // Each byte, NUL included, becomes two upper-case hex digits, so 6 bytes give 12 digits.
        const std::uint32_t ifd = tiff.AddIfd({Undefined(37500, Bytes("\x01\xAB\xFF\0\x10\x20"sv))});
        Read(tiff, ifd, mkToshibaHex);
        EXPECT_EQ(m_ifd.MakerNoteText, "01ABFF001020");
        EXPECT_EQ(m_ifd.Items[0].Value, "TOSHIBA Format : 01ABFF001020 (6Byte)");
        // Neither text note sets MakerNoteOffset.
        EXPECT_EQ(m_ifd.MakerNoteOffset, 0);
    }
    // A note of four bytes lies in its entry; too short for a header, it is shown as unknown there.
    {
        TTiff tiff;
        const std::uint32_t ifd = tiff.AddIfd({Undefined(37500, "OLYM")});
        Read(tiff, ifd, 0);
        const std::int64_t field = TTiff::FieldOf(ifd, 0);
        EXPECT_EQ(m_kind, 0);
        // The shown offset is the absolute position of the entry's own value field, since that is
        // where the 4 bytes lie.
        EXPECT_EQ(m_ifd.Items[0].Value, FormatText("Unknown", 4, Base + field));
    }
}

// Entries past the 100th are dropped, yet the file is left at the IFD's link word, so the caller
// can read the next IFD offset there; 0xABCDEF is the link AddIfd writes.
TEST_F(IfdReaderTest, AtMost100ItemsAndTheFileLeftAtTheLinkWord)
{
    for (int n : {99, 100, 101, 120}) {
        SCOPED_TRACE(n);
        TTiff tiff;
        std::vector<TEntry> entries;
        for (int i = 0; i < n; ++i)
            entries.push_back(Short(static_cast<std::uint16_t>(1000 + i), {static_cast<std::uint32_t>(i)}));
        // The Exif offset of an entry behind the 100th is lost with it.
        if (n > 110)
            entries[110] = Long(34665, {0x1234});
        const std::uint32_t ifd = tiff.AddIfd(entries, 0xABCDEF);
        Read(tiff, ifd);
        // 101 and 120 entries both give exactly 100 items, the last with tag 1099.
        EXPECT_EQ(m_ifd.Count, std::min(n, 100));
        EXPECT_EQ(m_ifd.Items.size(), static_cast<size_t>(std::min(n, 100)));
        EXPECT_EQ(m_ifd.Items.back().Key, 1000 + std::min(n, 100) - 1);
        EXPECT_EQ(m_ifd.ExifOffset, 0);
        EXPECT_EQ(m_file.Position(), Base + tiff.LinkOf(ifd));
        EXPECT_EQ(ReadUInt(m_file, true, 4), 0xABCDEFu);
    }
}

TEST_F(IfdReaderTest, Orientation)
{
    // RotationCode expected for orientations 1 to 9: 6 and 7 give 1, 8 gives 3, the rest 0; value
    // 9 is out of range and also leaves Orientation at 0.
    const int codes[] = {0, 0, 0, 0, 0, 1, 1, 3, 0};
    for (bool intel : {true, false})
        for (std::uint32_t value = 1; value <= 9; ++value) {
            SCOPED_TRACE(testing::Message() << (intel ? "II " : "MM ") << value);
            TTiff tiff(intel);
            // Make is entry 0, so the orientation is entry 1, whose value field holds the SHORT
            // itself.
            const std::uint32_t ifd = tiff.AddIfd({Ascii(271, "Maker"), Short(274, {value})});
            Read(tiff, ifd);
            EXPECT_EQ(m_ifd.RotationCode, codes[value - 1]);
            EXPECT_EQ(m_ifd.Orientation, value <= 8 ? value : 0u);
            EXPECT_EQ(m_ifd.OrientationPos, Base + TTiff::FieldOf(ifd, 1)) << "inside the entry";
        }
    // Only a SHORT value is an orientation.
    TTiff tiff;
    const std::uint32_t ifd = tiff.AddIfd({Long(274, {8})});
    Read(tiff, ifd);
    EXPECT_EQ(m_ifd.RotationCode, 0);
    EXPECT_EQ(m_ifd.Orientation, 0);
    EXPECT_EQ(m_ifd.OrientationPos, 0);
}

TEST_F(IfdReaderTest, UnreadableEntryCount)
{
    TTiff tiff;
    tiff.AddIfd({Short(274, {6})});
    const std::int64_t size = tiff.Data.size();
    // Positions at the end of the data, one byte short of a whole count, far past the end and near
    // 2^31; none leaves a readable 2-byte entry count.
    for (std::int64_t relative : {size, size - 1, size + 100, std::int64_t(0x7FFFFFF0)}) {
        SCOPED_TRACE(relative);
        Open(tiff);
        m_ifd = TSubIFDResult();
        // Values preset as if from an earlier read must be cleared; the reader marks the failure
        // with Count -1 and returns ExifOffset, RotationCode and Orientation to 0.
        m_ifd.ExifOffset = 99;
        m_ifd.RotationCode = 1;
        m_ifd.Orientation = 6;
        ReadIFD(m_file, true, Base, m_ifd, m_temp, m_kind, Base + relative);
        EXPECT_EQ(m_ifd.Count, -1);
        EXPECT_TRUE(m_ifd.Items.empty());
        EXPECT_EQ(m_ifd.ExifOffset, 0);
        EXPECT_EQ(m_ifd.RotationCode, 0);
        EXPECT_EQ(m_ifd.Orientation, 0);
    }
}

TEST_F(IfdReaderTest, TruncatedEntryBlockRaises)
{
    TTiff tiff;
    // AddIfdCounted writes a count of 5 over three entries; both readers then throw EExifRead
    // rather than return a partial result.
    const std::uint32_t ifd = tiff.AddIfdCounted({Short(256, {160}), Short(257, {120}), Long(513, {0})}, 5);
    Open(tiff);
    EXPECT_THROW(ReadIFD(m_file, true, Base, m_ifd, m_temp, m_kind, Base + ifd), EExifRead);
    std::int64_t offset = -1, length = -1;
    EXPECT_THROW(ReadThumbnailIfd(m_file, true, Base, m_temp, offset, length, Base + ifd), EExifRead);
}

TEST_F(IfdReaderTest, ValuePastTheEndGivesAnEmptyItem)
{
    TTiff tiff;
    const std::uint32_t ifd = tiff.AddIfd({Ascii(271, "a long maker name"), Ascii(272, "a long model name")});
    // Moving the first value's offset far past the end leaves that item with an empty value, while
    // the next entry still reads and the file still ends at the link word.
    tiff.SetField(ifd, 0, 0x7FFF0000);
    Read(tiff, ifd);
    ASSERT_EQ(m_ifd.Count, 2);
    EXPECT_EQ(m_ifd.Items[0].Key, 271);
    EXPECT_EQ(m_ifd.Items[0].Value, "");
    EXPECT_EQ(m_ifd.Items[1].Value, "a long model name");
    EXPECT_EQ(m_file.Position(), Base + tiff.LinkOf(ifd));
}

// ReadThumbnailIfd takes the thumbnail from JPEGInterchangeFormat (513) and its length (514), or
// from StripOffsets (273) and StripByteCounts (279) when a compression of 6 was met first. It also
// records width (256) and height (257) in the TTempData.
TEST_F(IfdReaderTest, ThumbnailIfd)
{
    struct TCase {
        const char* what;
        std::vector<TEntry> entries;
        std::int64_t offset, length;
    };
    std::vector<TEntry> many;
    for (int i = 0; i < 58; ++i)
        many.push_back(Short(static_cast<std::uint16_t>(1000 + i), {1}));
    // fifty copies the first 48 entries before many is changed, so both lists get 513 and 514 at
    // the front; with width and height appended, they hold 50 and 60 entries.
    std::vector<TEntry> fifty(many.begin(), many.begin() + 48);
    many[0] = Long(513, {4000});
    many[1] = Long(514, {500});
    fifty[0] = Long(513, {4000});
    fifty[1] = Long(514, {500});
    // Order matters: strips met before the compression tag give no thumbnail, nor do an
    // uncompressed image or offsets typed UNDEFINED or RATIONAL. A 60-entry IFD gives none
    // although 513 and 514 come first.
    const std::vector<TCase> cases = {
        {"JPEG interchange format", {Short(259, {6}), Long(513, {4000}), Long(514, {500})}, 4000, 500},
        {"old JPEG strip", {Short(259, {6}), Long(273, {3000}), Long(279, {700})}, 3000, 700},
        {"old JPEG strip as SHORT", {Short(259, {6}), Short(273, {3000}), Short(279, {700})}, 3000, 700},
        {"strip before the compression", {Long(273, {3000}), Long(279, {700}), Short(259, {6})}, 0, 0},
        {"uncompressed strip", {Short(259, {1}), Long(273, {3000}), Long(279, {700})}, 0, 0},
        {"offsets of a wrong type", {Undefined(513, "abcd"), Rational(514, 1, 1)}, 0, 0},
        {"50 entries", fifty, 4000, 500},
        {"60 entries", many, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTiff tiff;
        std::vector<TEntry> entries = c.entries;
        entries.push_back(Short(256, {160}));
        entries.push_back(Short(257, {120}));
        const std::uint32_t ifd = tiff.AddIfd(entries);
        Open(tiff);
        m_temp = TTempData();
        // -1 shows that the reader writes 0 when it finds nothing.
        std::int64_t offset = -1, length = -1;
        ReadThumbnailIfd(m_file, true, Base, m_temp, offset, length, Base + ifd);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(length, c.length);
        // Width and height are checked only for the IFDs of up to 50 entries.
        if (entries.size() <= 50) {
            EXPECT_EQ(m_temp.Width, 160);
            EXPECT_EQ(m_temp.Height, 120);
        }
    }
    // An unreadable entry count gives no thumbnail and no exception.
    TTiff tiff;
    // An empty IFD only gives the file content; the read starts at Base + Data.size(), past its
    // end.
    tiff.AddIfd({});
    Open(tiff);
    std::int64_t offset = -1, length = -1;
    EXPECT_NO_THROW(ReadThumbnailIfd(m_file, true, Base, m_temp, offset, length, Base + tiff.Data.size()));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 0);
}

} // namespace
