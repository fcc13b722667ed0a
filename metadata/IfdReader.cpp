/*
 * Walks one TIFF or Exif IFD. Each 12-byte entry becomes a display item, and the reader also picks
 * up what later steps need: the thumbnail, Exif, GPS and Interop offsets, sub-IFDs, ICC, IPTC and
 * Photoshop blocks, size and orientation. It also tells which maker's note the file carries.
 * ReadIFD reads the entry count and the whole entry table in one read, then decodes each entry and
 * works out Off, which counts from base. Make and Model entries update makerKind through
 * MakerKindFromMake and MakerKindFromModel, and that value then steers readMakerNoteEntry when the
 * maker note entry is reached later in the same walk. ReadThumbnailIfd is a lighter pass that
 * keeps only the thumbnail's location and a few image fields.
 */
#include "metadata/IfdReader.h"

#include "metadata/IfdTagText.h"
#include "metadata/JConvert.h"

#include <algorithm>
#include <cstring>

namespace {
// Cap on the items kept per IFD: ReadIFD reserves no more than this and stops walking entries once
// ifd.Count reaches it.
constexpr int MaxIfdItems = 100;

// Count is widened to 64 bits before multiplying, so a large count cannot overflow; for example 3
// SHORTs give 6 bytes, too many for the 4-byte value field.
std::int64_t valueSize(const TIfdEntry& e) { return static_cast<std::int64_t>(e.Count) * TiffTypeSize(e.Type); }

// The first SHORT or LONG value of an entry: from the value field when it fits there, else from
// the file.
std::uint32_t firstValue(TExifFile& f, const TIfdEntry& e)
{
    // A value of 4 bytes or less sits in the entry itself. A SHORT is decoded from the first two
    // raw bytes in the entry's order, because in a big-endian file it lies in the high half of
    // Field.
    if (valueSize(e) <= 4) {
        if (e.Type == tShort)
            return Get16(e.Raw, e.Intel);
        return e.Field;
    }
    // Larger values are read at Base + Off, which moves the file position; ReadIFD seeks back past
    // the entry table when it finishes.
    f.Seek(e.Base + e.Off);
    return e.Type == tShort ? ReadWord(f, e.Intel) : ReadUInt(f, e.Intel, 4);
}

// The offsets of a SubIFDs entry (LONG or IFD values): every one counts, the first ones the
// record has room for are kept, those outside the file as 0.
void readSubIfdOffsets(TExifFile& f, const TIfdEntry& e, TTempData& temp)
{
    // room is how many more offsets the record can hold, clamped at 0. SubIFDCount still grows by
    // the full count, so it can exceed the number of offsets stored.
    const std::int64_t count = e.Count;
    const std::int64_t room = std::max<std::int64_t>(
        0, std::min<std::int64_t>(count, TTempData::MaxSubIFDs - std::int64_t(temp.SubIFDOffsets.size())));
    temp.SubIFDCount += count;
    if (room == 0)
        return;
    // A single offset is the value field itself, so only an array of several needs a seek; a count
    // of 0 gives room 0 and returns earlier.
    if (count > 1)
        f.Seek(e.Base + e.Off);
    for (std::int64_t i = 0; i < room; ++i) {
        const std::int64_t v = count == 1 ? std::int64_t(e.Field) : std::int64_t(ReadUInt(f, e.Intel, 4));
        // An offset that is zero, negative or points past the file end is stored as 0 instead of
        // being dropped, so the list keeps the entry's order.
        temp.SubIFDOffsets.push_back(v > 0 && e.Base + v < f.Size() ? v : 0);
    }
}

// A header of a maker note for display: the bytes up to the first NUL.
QString headerText(const QByteArray& header)
{
    // Without a NUL the whole array is shown.
    const qsizetype nul = header.indexOf('\0');
    return SjisToQString(nul < 0 ? header : header.left(nul));
}

// Leaves the file just behind the header bytes; the default branch of readMakerNoteEntry relies on
// that when it calls Skip.
QByteArray readHeader(TExifFile& f, std::int64_t position, int length)
{
    f.Seek(position);
    return ReadRawText(f, length);
}

// The makers whose note starts with a header of their own and the note's IFD a fixed distance behind.
struct THeaderMaker {
    const char* header;
    int kind;
    const char* label;
    int delta;
};

// Returns a pointer into the static table, or nullptr when no header matches exactly.
const THeaderMaker* plainHeaderMaker(const QByteArray& header)
{
    static constexpr THeaderMaker makers[] = {
        {"SONY ", mkSony, "SONY", 12},          {"KDK00", mkKodakDcs, "KDK", 17},
        {"KYOCE", mkKyocera, "KYOCERA", 22},    {"Panas", mkPanasonic, "Panasonic", 12},
        {"LEICA", mkPanasonic, "LEICA", 8},     {"KONIC", mkKonica, "KONICA", 22},
    };
    for (const THeaderMaker& m : makers)
        if (header == m.header)
            return &m;
    return nullptr;
}

// The version word behind a "Nikon" header, read little-endian whatever the file's order: 2 (bytes 02 00 00 00)
// and 4098 (02 10 00 00) mark the notes that carry a TIFF header of their own 10 bytes in, whose IFD
// follows 8 bytes later. Notes of the older COOLPIX layout have 1 there and their IFD right behind the
// header.
bool isNikonTiffNoteVersion(std::uint32_t v) { return v == 2 || v == 4098; }

// The newer Olympus notes begin "OLYMPUS\0" and a byte order mark of their own ("II" or "MM") followed by a
// version word; their IFD lies 12 bytes in and their offsets count from the note's start. Returns the
// note's byte order (1 little-endian, 2 big-endian), or 0 for the older layout.
std::uint8_t olympusNoteOrder(TExifFile& f, std::int64_t start, std::int64_t count)
{
    // Shorter notes cannot hold the 12-byte layout. The 10 bytes read are the eight of "OLYMPUS\0"
    // followed by the two order bytes tested by endsWith.
    if (count < 12)
        return 0;
    f.Seek(start);
    const QByteArray h = f.ReadBytes(10);
    if (!h.startsWith(QByteArray("OLYMPUS\0", 8)))
        return 0;
    return h.endsWith("II") ? 1 : h.endsWith("MM") ? 2 : 0;
}

// Recognises the maker note at Base + Off; sets the IFD's maker-note offset and text and MakerKind,
// and returns the item's value text.
QString readMakerNoteEntry(TExifFile& f, const TIfdEntry& e, TSubIFDResult& ifd, int& makerKind)
{
    // off counts from the TIFF header (Base), while start is the note's absolute file position
    // used for seeking.
    const std::int64_t off = e.Off;
    const std::int64_t count = e.Count;
    const std::int64_t start = e.Base + off;
    QString label;
    QString value;
    // Both are cleared on every call, so only the Olympus branch with its own byte order leaves
    // them non-zero.
    ifd.MakerNoteBase = 0;
    ifd.MakerNoteOrder = 0;
    // Records the IFD's offset, counting from Base, and the label; a non-empty label sends the
    // result through the final MakerNoteFormatText call.
    auto labelled = [&](const QString& l, std::int64_t x) {
        ifd.MakerNoteOffset = x;
        label = l;
    };
    switch (makerKind) {
    // The whole note is shown as Shift-JIS text, with MarkCut showing whether the bounded length
    // cut it short; this returns early without touching MakerNoteOffset.
    case mkRicohText: {
        f.Seek(start);
        bool cut = false;
        ifd.MakerNoteText = MarkCut(SjisToQString(ReadTextSkipNul(f, BoundedTextLength(f, count, cut))), cut);
        return QStringLiteral("RIOCH Format : %1,%2,%3").arg(count).arg(off).arg(ifd.MakerNoteText);
    }
    case mkNikon: {
        QByteArray h;
        std::uint32_t v = 0;
        // More than 9 bytes are needed for the 5 header bytes, 1 skipped byte and 4 version bytes.
        // The version is read little-endian whatever the file's order, so bytes 02 00 00 00 give 2
        // and select the D100 layout, whose IFD is 18 bytes in (10 + 8).
        if (count > 9) {
            h = readHeader(f, start, 5);
            f.Skip(1);
            v = ReadUInt(f, true, 4);
        }
        // Anything else is taken as the older layout, with the IFD at the note's start.
        if (h == "Nikon" && isNikonTiffNoteVersion(v)) {
            makerKind = mkNikonD100;
            labelled(QStringLiteral("Nikon D100"), off + 18);
        } else
            labelled(QStringLiteral("Nikon D1"), off);
        break;
    }
    case mkCasio: {
        // Three bytes are needed for the header; "QVC" marks the second Casio layout, whose IFD is
        // 6 bytes in.
        const QByteArray h = count > 2 ? readHeader(f, start, 3) : QByteArray();
        if (h == "QVC") {
            makerKind = mkCasio2;
            labelled(QStringLiteral("CASIO2"), off + 6);
        } else
            labelled(QStringLiteral("CASIO"), off);
        break;
    }
    case mkCanon: labelled(QStringLiteral("Canon"), off); break;
    case mkKonica: labelled(QStringLiteral("KONICA"), off + 8); break;
    case mkToshibaHex: {
        f.Seek(start);
        // Two characters a byte: no more bytes are read than the item can show.
        bool cut = false;
        const QByteArray bytes = ReadRawText(f, BoundedTextLength(f, count, cut, MaxValueChars / 2 + 1));
        // Shown as upper-case hex; the item also gives the note's full length in bytes.
        ifd.MakerNoteText = MarkCut(QString::fromLatin1(bytes.toHex().toUpper()), cut);
        return QStringLiteral("TOSHIBA Format : %1 (%2Byte)").arg(ifd.MakerNoteText).arg(count);
    }
    case mkKodak: labelled(QStringLiteral("Kodak"), off); break;
    // Without the "FUJIF" header, makerKind falls back to mkUnknown and the item shows only the
    // header bytes up to their first NUL.
    case mkFujifilm230HD: {
        const QByteArray h = count > 4 ? readHeader(f, start, 5) : QByteArray();
        if (h == "FUJIF")
            labelled(QStringLiteral("FUJIFILM 230HD"), off + 12);
        else {
            makerKind = mkUnknown;
            return headerText(h);
        }
        break;
    }
    case mkKodakDC4800: {
        const QByteArray h = count > 13 ? readHeader(f, start, 14) : QByteArray();
        // All 14 bytes are compared, and the matched header itself becomes the label; the IFD lies
        // 16 bytes in.
        if (h == "KDK INFODC4800")
            labelled(QString::fromLatin1(h), off + 16);
        else {
            makerKind = mkUnknown;
            return headerText(h);
        }
        break;
    }
    case mkFujifilmFdi: {
        // The IFD offset is fixed at 9 bytes in, whatever the header holds.
        ifd.MakerNoteOffset = off + 9;
        f.Seek(start);
        bool cut = false;
        const QByteArray header = ReadRawText(f, BoundedTextLength(f, count, cut));
        // The cut mark is added only when no NUL was found, because a NUL ends the shown text
        // before any cut.
        ifd.MakerNoteText = MarkCut(headerText(header), cut && !header.contains('\0'));
        return QStringLiteral("FUJIFILM FDI Format : ") + ifd.MakerNoteText;
    }
    case mkMinolta:
    case mkPentax: {
        const QByteArray h = count > 4 ? readHeader(f, start, 5) : QByteArray();
        // A note that starts "FUJIF" under a Minolta or Pentax guess is taken as a Fujifilm note.
        if (h == "FUJIF") {
            makerKind = mkFujifilm;
            labelled(QStringLiteral("FUJIFILM"), off + 12);
        } else
            labelled(makerKind == mkMinolta ? QStringLiteral("Minolta") : QStringLiteral("PENTAX"), off);
        break;
    }
    case mkRicoh: {
        const QByteArray h = count > 4 ? readHeader(f, start, 5) : QByteArray();
        // Both spellings of the header are accepted.
        if (h == "RICOH" || h == "Ricoh")
            labelled(QStringLiteral("RIOCH Caplio"), off + 8);
        else {
            makerKind = mkUnknown;
            return headerText(h);
        }
        break;
    }
    case mkKyocera: labelled(QStringLiteral("KYOCERA"), off + 22); break;
    case mkRicohRdc: labelled(QStringLiteral("RIOCH RDC"), off); break;
    case mkNikonD100: labelled(QStringLiteral("Nikon D100"), off + 18); break;
    case mkToshiba:
    case mkToshibaM25: {
        const QByteArray h = count > 4 ? readHeader(f, start, 5) : QByteArray();
        // Both Toshiba kinds need the "TOSHI" header. mkToshiba uses an IFD 22 bytes in;
        // mkToshibaM25 is turned into mkToshiba with its IFD 10 bytes in.
        if (h != "TOSHI") {
            makerKind = mkUnknown;
            return headerText(h);
        }
        if (makerKind == mkToshiba)
            labelled(QStringLiteral("TOSHIBA2"), off + 22);
        else {
            makerKind = mkToshiba;
            labelled(QStringLiteral("TOSHIBA3"), off + 10);
        }
        break;
    }
    default: {
        // The makers that say who they are in the note's first bytes.
        const QByteArray h = count > 4 ? readHeader(f, start, 5) : QByteArray();
        // This text is what the item shows when no branch below sets a label.
        value = headerText(h);
        // An "AGFA " header is handled as an Olympus note.
        if (h == "AGFA " || h == "OLYMP" || h == "EPSON" || h == "SANYO") {
            const bool olympus = h == "AGFA " || h == "OLYMP";
            makerKind = olympus ? mkOlympus : h == "EPSON" ? mkEpson : mkSanyo;
            value = MakerNoteFormatText(h == "AGFA " ? QStringLiteral("AGFA")
                                        : h == "OLYMP" ? QStringLiteral("Olympus")
                                                       : QString::fromLatin1(h),
                                        count, start);
        }
        // The default distance to the IFD is 8 bytes, and it stays even for notes that are not
        // recognised.
        ifd.MakerNoteOffset = off + 8;
        if (h == "OLYMP") {
            // olympusNoteOrder seeks back to the start itself. When the note has its own order
            // mark, its IFD lies 12 bytes in and its offsets count from the note's start, recorded
            // as MakerNoteBase.
            ifd.MakerNoteOrder = olympusNoteOrder(f, start, count);
            if (ifd.MakerNoteOrder != 0) {
                ifd.MakerNoteOffset = off + 12;
                ifd.MakerNoteBase = off;
            }
        } else if (h == "Nikon") {
            // Relies on readHeader having left the position just behind the 5 header bytes. The
            // COOLPIX label keeps the default offset of 8.
            f.Skip(1);
            if (isNikonTiffNoteVersion(ReadUInt(f, true, 4))) {
                makerKind = mkNikonD100;
                labelled(QStringLiteral("Nikon D100"), off + 18);
            } else {
                makerKind = mkNikonCoolpix;
                label = QStringLiteral("Nikon COOLPIX");
            }
        } else if (h == "FUJIF") {
            // Skips to byte 8 of the note and reads a little-endian offset; a value below 30, for
            // example 12, puts the IFD at off + 12. No label is set here, so the formatted value
            // is returned directly.
            f.Skip(3);
            const std::int32_t v = ReadLong(f, true);
            if (v < 30) {
                value = MakerNoteFormatText(QStringLiteral("FUJIFILM"), count, off + 8);
                ifd.MakerNoteOffset = off + v;
                makerKind = mkFujifilm;
            }
        } else if (const THeaderMaker* m = plainHeaderMaker(h)) {
            makerKind = m->kind;
            labelled(QString::fromLatin1(m->label), off + m->delta);
        } else if (h == "SIGMA") {
            f.Skip(1);
            const std::int32_t v = ReadLong(f, false);
            if (v == 256 || v == 1) {
                if (v == 1)
                    ifd.MakerNoteText = QStringLiteral("MM");
                makerKind = mkSigma;
                labelled(QStringLiteral("SIGMA"), off + 10);
            }
        }
        // These prefix tests come after the chain, so they win over any earlier match.
        if (h.startsWith("KDDI")) {
            makerKind = mkKddi;
            labelled(QStringLiteral("KDDI"), off + 8);
        } else if (h.startsWith("AOC")) {
            makerKind = mkCasio2;
            labelled(QStringLiteral("CASIO2"), off + 6);
        }
        // If nothing was recognised, the item is formatted with the note's absolute start rather
        // than an IFD offset.
        if (makerKind == mkUnknown)
            value = MakerNoteFormatText(QStringLiteral("Unknown"), count, start);
        // An empty label means either an unrecognised layout or a value that is already formatted,
        // as in the Fujifilm branch.
        if (label.isEmpty())
            return value;
        break;
    }
    }
    // Labelled notes report the IFD offset, counting from Base, rather than the note's start.
    return MakerNoteFormatText(label, count, ifd.MakerNoteOffset);
}

// One 12-byte entry in the file's byte order; Off is left for the caller.
TIfdEntry decodeEntry(const unsigned char* p, bool intel, std::int64_t base)
{
    // Each entry has a 2-byte tag, a 2-byte type, a 4-byte count and a 4-byte value or offset. Raw
    // keeps the last four bytes undecoded, so values narrower than 4 bytes can be decoded at their
    // own width.
    TIfdEntry e;
    e.Intel = intel;
    e.Base = base;
    e.Tag = Get16(p, intel);
    e.Type = Get16(p + 2, intel);
    e.Count = Get32(p + 4, intel);
    e.Field = Get32(p + 8, intel);
    std::memcpy(e.Raw, p + 8, 4);
    return e;
}

bool beginsWithAny(const QString& text, std::initializer_list<const char*> prefixes)
{
    for (const char* p : prefixes)
        if (text.startsWith(QLatin1String(p)))
            return true;
    return false;
}

bool containsAny(const QString& text, std::initializer_list<const char*> parts)
{
    for (const char* p : parts)
        if (text.contains(QLatin1String(p)))
            return true;
    return false;
}

// Whether the text holds "EOS D" directly followed by a digit.
bool containsEosDNumber(const QString& text)
{
    const QLatin1String eosD("EOS D");
    // Every occurrence is tested. "EOS D2000C" matches, while "EOS DIGITAL" has 'I' after "EOS D"
    // and fails unless a later occurrence matches.
    for (qsizetype i = text.indexOf(eosD); i >= 0; i = text.indexOf(eosD, i + 1)) {
        const qsizetype next = i + eosD.size();
        if (next < text.size() && text[next] >= QLatin1Char('0') && text[next] <= QLatin1Char('9'))
            return true;
    }
    return false;
}
} // namespace

// The first table entry found anywhere in the make wins. makerKind stays as it was when none
// matches, so a kind guessed earlier survives.
void MakerKindFromMake(const QString& make, int& makerKind)
{
    static const struct {
        const char* text;
        int kind;
    } makes[] = {{"RICOH", mkRicohText}, {"CASIO", mkCasio}, {"Canon", mkCanon}, {"TOSHIBA", mkToshibaHex},
                 {"Kodak", mkKodak}};
    for (const auto& m : makes)
        if (make.contains(QLatin1String(m.text))) {
            makerKind = m.kind;
            return;
        }
}

// Later tests overwrite earlier ones. For example "NIKON D100" first gets mkNikon from the "NIKON
// D1" prefix, and the override table then makes it mkNikonD100. When nothing matches, the kind
// from Make stands.
void MakerKindFromModel(const QString& model, int& makerKind)
{
    if (beginsWithAny(model, {"E990", "E995", "E885", "E775", "E5000", "E2500", "E5700", "E4500", "E2000",
                              "NIKON D1", "NIKON D2", "NIKON D70", "Mod NIKON D1"}))
        makerKind = mkNikon;
    else if (model.contains(QLatin1String("Dimage EX")))
        makerKind = mkKodak;
    else if (containsAny(model, {"DiMAGE F100", "DiMAGE X"}))
        makerKind = mkMinolta;

    if (containsAny(model, {"DiMAGE A", "DiMAGE Z", "DiMAGE 7", "DiMAGE S", "DiMAGE F", "DiMAGE 5",
                            "ALPHA-7 DIGITAL", "MAXXUM 7D", "Dimage 2330 Zoom"}))
        makerKind = mkMinolta;

    // Kodak's EOS-based bodies are named "EOS D2000C", "EOS D6000C"; Canon's own "EOS D30" and "EOS D60"
    // are taken back below, and names like "Canon EOS DIGITAL REBEL" carry a plain Canon note.
    if (containsEosDNumber(model))
        makerKind = mkKodakDcs;
    static const struct {
        const char* text;
        bool prefix;
        int kind;
    } overrides[] = {
        {"EOS D30", false, mkCanon},           {"Canon EOS D60", true, mkCanon},
        {"KODAK DC4800", false, mkKodakDC4800}, {"DS-230HD", false, mkFujifilm230HD},
        {"PENTAX Optio 330", false, mkPentax}, {"PENTAX Optio 430", false, mkPentax},
        {"SP-1500", false, mkFujifilmFdi},     {"Caplio", false, mkRicoh},
        {"RDC-7S", false, mkRicohRdc},         {"RDC-i500", false, mkRicoh},
        {"NIKON D100", false, mkNikonD100},    {"PDR-3310", false, mkKyocera},
        {"PDR-3300", false, mkKyocera},        {"PDRM81", false, mkToshiba},
        {"PDR-M25", false, mkToshibaM25},
    };
    // The whole table is scanned, so the last matching entry decides. "Canon EOS D60" is first set
    // to mkKodakDcs by the EOS D test, then back to mkCanon here.
    for (const auto& o : overrides)
        if (o.prefix ? model.startsWith(QLatin1String(o.text)) : model.contains(QLatin1String(o.text)))
            makerKind = o.kind;
}

void ReadIFD(TExifFile& f, bool intel, std::int64_t base, TSubIFDResult& ifd, TTempData& temp, int& makerKind,
             std::int64_t position)
{
    // Clears this IFD's results and the per-IFD capture fields in temp before anything is read.
    ifd.InteropOffset = 0;
    ifd.ExifOffset = 0;
    ifd.NextIFDOffset = 0;
    ifd.ThumbLength = 0;
    ifd.ThumbOffset = 0;
    ifd.GPSOffset = 0;
    ifd.RotationCode = 0;
    ifd.Orientation = 0;
    ifd.OrientationPos = 0;
    ifd.Count = 0;
    ifd.Items.clear();
    temp.IccOffset = 0;
    temp.IccLength = 0;
    temp.Photometric = 0;
    temp.StripOffset = 0;
    temp.MinFocal = 0;
    temp.MaxFocal = 0;
    temp.SubIFDCount = 0;
    temp.SubIFDOffsets.clear();
    bool oldJpeg = false;

    std::uint16_t n;
    try {
        f.Seek(position);
        n = ReadWord(f, intel);
    } catch (const EExifRead&) {
        // A count of -1 tells the caller that the IFD's entry count could not be read at all.
        ifd.Count = -1;
        return;
    }
    // All n entries are read in one block, at most 65535 × 12 bytes, and decoded from memory.
    const QByteArray block = f.ReadBytes(static_cast<std::int64_t>(n) * 12);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.constData());
    ifd.Items.reserve(std::min<int>(n, MaxIfdItems));

    for (int i = 0; i < n; ++i) {
        TIfdEntry e = decodeEntry(bytes + 12 * i, intel, base);
        const std::int64_t size = valueSize(e);
        // A value that fits lies at its own entry's value field: the count word (2) plus 12 bytes
        // per earlier entry plus 8, counted from base. For example, an IFD 8 bytes past base gives
        // entry 0 an Off of 8 + 2 + 8 = 18; larger values use the stored offset.
        e.Off = size <= 4 ? position + 2 + 12 * i + 8 - base : static_cast<std::int64_t>(e.Field);

        // 33723 is the IPTC block. Its absolute position and byte size are kept whatever the
        // entry's type.
        if (e.Tag == 33723) {
            temp.IptcOffset = base + e.Off;
            temp.IptcLength = size;
        }

        QString text;
        try {
            // Any failure while building the text leaves it empty, and the item is still added
            // below.
            f.Seek(base + e.Off);
            // 37500 is the Exif MakerNote; only an UNDEFINED one is parsed as a note.
            if (e.Tag == 37500 && e.Type == tUndefined)
                text = readMakerNoteEntry(f, e, ifd, makerKind);
            else
                text = IfdValueText(f, e, temp, ItemRoom(ifd.Items, ifd.Count));
        } catch (...) {
            text.clear();
        }

        // What the reader needs beyond the text.
        try {
            // A second try, so a value that cannot be read still leaves the item in place.
            const bool number = e.Type == tShort || e.Type == tLong;
            // A strip's offset or size; in an old-style JPEG thumbnail IFD also the thumbnail's.
            auto strip = [&](std::int64_t& tempField, std::int64_t& thumbField) {
                tempField = firstValue(f, e);
                if (oldJpeg)
                    thumbField = tempField;
            };
            // Offsets and lengths of the structures that follow, all LONG values.
            std::int64_t* offset = e.Tag == 513     ? &ifd.ThumbOffset
                                   : e.Tag == 514   ? &ifd.ThumbLength
                                   : e.Tag == 34665 ? &ifd.ExifOffset
                                   : e.Tag == 34853 ? &ifd.GPSOffset
                                   : e.Tag == 40965 ? &ifd.InteropOffset
                                                    : nullptr;
            if (offset && e.Type == tLong)
                *offset = e.Field;
            switch (e.Tag) {
            // NewSubfileType, taken only from a LONG.
            case 254:
                if (e.Type == tLong)
                    temp.NewSubFileType = firstValue(f, e);
                break;
            case 256:
                if (number)
                    temp.Width = firstValue(f, e);
                break;
            case 257:
                if (number)
                    temp.Height = firstValue(f, e);
                break;
            case 259:
                // Compression 6 marks the old-style JPEG thumbnail.
                if (e.Type == tShort && firstValue(f, e) == 6)
                    oldJpeg = true;
                break;
            case 262:
                // PhotometricInterpretation, truncated to 8 bits.
                if (number)
                    temp.Photometric = static_cast<std::uint8_t>(firstValue(f, e));
                break;
            case 271:
                // Make is classified from the text already produced for its item.
                if (e.Type == tAscii)
                    MakerKindFromMake(text, makerKind);
                break;
            case 272:
                if (e.Type == tAscii) {
                    ifd.Model = text;
                    MakerKindFromModel(text, makerKind);
                }
                break;
            case 273:
                if (number)
                    strip(temp.StripOffset, ifd.ThumbOffset);
                break;
            case 274:
                if (e.Type == tShort) {
                    // The absolute position of the orientation value is kept. Codes 6 and 7 give
                    // RotationCode 1 and 8 gives 3, so v = 6 yields 1. Orientation keeps only
                    // codes 1 to 8 and stores anything else as 0.
                    ifd.OrientationPos = base + e.Off;
                    const std::uint32_t v = firstValue(f, e);
                    ifd.RotationCode = v == 6 || v == 7 ? 1 : v == 8 ? 3 : 0;
                    ifd.Orientation = v >= 1 && v <= 8 ? static_cast<std::uint8_t>(v) : 0;
                }
                break;
            case 279:
                if (number)
                    strip(temp.StripByteCounts, ifd.ThumbLength);
                break;
            case 330:
                // SubIFDs is accepted as LONG or as the IFD type, 13.
                if (e.Type == tLong || e.Type == 13)
                    readSubIfdOffsets(f, e, temp);
                break;
            case 34377:
                if (e.Type == tByte) {
                    temp.PhotoshopOffset = base + e.Off;
                    // Photoshop image resources are BYTEs, so Count is their length.
                    temp.PhotoshopLength = e.Count;
                }
                break;
            case 34675:
                if (e.Type == tUndefined) {
                    // The ICC profile's absolute position and byte size.
                    temp.IccOffset = base + e.Off;
                    temp.IccLength = size;
                }
                break;
            case 36864:
                // ExifVersion, from text already built.
                if (e.Type == tAscii || e.Type == tUndefined)
                    ifd.Version = text;
                break;
            case 37386:
                if (e.Type == tRational) {
                    f.Seek(base + e.Off);
                    std::int32_t num, den;
                    // FocalLength as a signed rational: 35/1 gives 35.0, and a zero denominator
                    // gives 0.
                    ReadRational(f, intel, num, den);
                    ifd.FocalLength = den == 0 ? 0.0f : static_cast<float>(static_cast<double>(num) / den);
                }
                break;
            case 37398:
                // The TIFF/EP standard ID is shown with an "EP" prefix.
                if (e.Type == tByte)
                    ifd.Version = QStringLiteral("EP") + text;
                break;
            default: break;
            }
        } catch (const EExifRead&) {
            // a value past the end captures nothing
        }

        // Added even when the text is empty; the cap is checked only after adding, so exactly
        // MaxIfdItems items can be kept.
        AddItem(ifd.Items, ifd.Count, e.Tag, IfdTagName(e), std::move(text));
        if (ifd.Count >= MaxIfdItems)
            break;
    }
    // Value reads moved the position, so this returns to the end of the entry table, where the
    // next-IFD offset follows, even after an early stop.
    f.Seek(position + 2 + 12 * static_cast<std::int64_t>(n));
}

// Keeps only SHORT and LONG values of nine tags, enough to find the thumbnail and its image
// fields. No display items are made.
void ReadThumbnailIfd(TExifFile& f, bool intel, std::int64_t base, TTempData& temp, std::int64_t& thumbOffset,
                      std::int64_t& thumbLength, std::int64_t position)
{
    temp.IccOffset = 0;
    temp.IccLength = 0;
    temp.Photometric = 0;
    temp.StripOffset = 0;
    thumbOffset = 0;
    thumbLength = 0;
    bool oldJpeg = false;
    std::uint16_t n;
    try {
        f.Seek(position);
        n = ReadWord(f, intel);
    } catch (const EExifRead&) {
        return;
    }
    // A table of more than 50 entries is not read at all, so the thumbnail results stay 0.
    if (n > 50)
        return;
    const QByteArray block = f.ReadBytes(static_cast<std::int64_t>(n) * 12);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.constData());
    for (int i = 0; i < n; ++i) {
        TIfdEntry e = decodeEntry(bytes + 12 * i, intel, base);
        if (e.Type != tShort && e.Type != tLong)
            continue;
        switch (e.Tag) {
        case 254: case 256: case 257: case 259: case 262: case 273: case 279: case 513: case 514: break;
        default: continue;
        }
        // firstValue only uses Off for values that do not fit the field, and for those Field is
        // the offset counted from base.
        e.Off = e.Field;
        std::uint32_t v;
        try {
            v = firstValue(f, e);
        } catch (const EExifRead&) {
            // An entry whose value cannot be read is skipped, and the walk goes on.
            continue;
        }
        switch (e.Tag) {
        case 254: temp.NewSubFileType = v; break;
        case 256: temp.Width = v; break;
        case 257: temp.Height = v; break;
        // Once seen, compression 6 stays set for the strip tags that follow.
        case 259: oldJpeg = oldJpeg || v == 6; break;
        case 262: temp.Photometric = static_cast<std::uint8_t>(v); break;
        case 273:
            temp.StripOffset = v;
            if (oldJpeg)
                thumbOffset = v;
            break;
        case 279:
            temp.StripByteCounts = v;
            if (oldJpeg)
                thumbLength = v;
            break;
        case 513: thumbOffset = v; break;
        case 514: thumbLength = v; break;
        default: break;
        }
    }
}
