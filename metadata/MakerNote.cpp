#include "metadata/MakerNote.h"

#include "metadata/IfdTagText.h"
#include "metadata/JConvert.h"
#include "metadata/MakerArrays.h"
#include "metadata/MakerNoteText.h"
#include "metadata/NumText.h"

#include <algorithm>
#include <string>

bool IsDecodedMakerKind(int kind)
{
    switch (kind) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 9: case 12: case 14: case 17: case 18: case 19:
    case 20: case 24: case 25: case 26: case 27: case 28: case 29: case 31: case 33: case 35:
        return true;
    default:
        return false;
    }
}

namespace {
constexpr std::int32_t K(int kind, int tag) { return (kind << 16) | tag; }

// A note with more entries than this is taken for garbage.
constexpr int MaxEntries = 500;
// A LONG list longer than this shows only its size.
constexpr int MaxLongList = 1000;

// One walk over one note.
struct TWalk {
    TExifFile& F;
    bool Intel;
    std::int64_t Base;
    std::int64_t Position;
    int Kind;
    TMakerResult& Result;
    // The camera or image type the note gave so far.
    QString ModelText;
    // The characters the next value's list text may take (ItemRoom of the result's items).
    qsizetype Room = MaxValueChars;
};

QString intText(std::int64_t value) { return QString::number(value); }
QString offsetText(std::int64_t offset) { return QStringLiteral("Offset:") + intText(offset); }

// A text read from the file, in the files' Japanese code page; a NUL ends what is shown.
QString shownText(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return SjisToQString(nul < 0 ? bytes : bytes.left(nul));
}

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }


// The entry's values of Size bytes each, every one formatted by Append and joined by commas. A list
// that does not lie in the file fails before anything is built. The text stops, with "...", once it
// is longer than Room: no more of the list is read or formatted than that (each value takes a
// character and its comma at least).
template <typename Append>
QString listText(TExifFile& f, const TMakerEntry& e, int size, qsizetype room, Append append)
{
    QByteArray bytes;
    const std::int64_t count = e.InField ? 1 : static_cast<std::int64_t>(e.Count);
    if (e.InField)
        bytes = QByteArray(reinterpret_cast<const char*>(e.Raw), size);
    else if (count * size > f.Remaining())
        f.ReadBytes(count * size);  // raises: the list is not in the file
    else
        bytes = f.ReadBytes(std::min<std::int64_t>(count, room / 2 + 1) * size);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<qsizetype>(bytes.size() * 2, room + 32)));
    qsizetype i = 0;
    for (; i + size <= bytes.size() && out.size() <= std::size_t(room); i += size) {
        if (i > 0)
            out += ',';
        append(out, p + i);
    }
    if (i / size < count)
        out += "...";
    return latin1(out);
}

QString hexDump(const QByteArray& bytes) { return HexDump(bytes.constData(), bytes.size()); }

bool isHexDump(std::int32_t key)
{
    switch (key) {
    case K(6, 0x000D): case K(6, 0x000E): case K(6, 0x0012): case K(6, 0x008B): case K(6, 0x0098):
    case K(7, 0x001A):
    case K(17, 0x2000):
    case K(20, 0x1001):
    case K(25, 0x0002):
    case K(31, 0x0006): case K(31, 0x0007): case K(31, 0x0027): case K(31, 0x0028): case K(31, 0x0032):
    case K(31, 0x003C): case K(31, 0x0052): case K(31, 0x2003): case K(31, 0x2031): case K(31, 0x2032):
        return true;
    default:
        return (key >= K(17, 0x9001) && key <= K(17, 0x9008)) || (key >= K(31, 0x3011) && key <= K(31, 0x3013));
    }
}

bool isTextWithoutNul(std::int32_t key)
{
    switch (key) {
    case K(1, 0x0209): case K(2, 0x0209): case K(12, 0x0000): case K(14, 0x0000): case K(18, 0x0000):
    case K(19, 0x1000): case K(19, 0x1001): case K(22, 0x0000): case K(35, 0x0000):
        return true;
    default:
        return false;
    }
}

// ---- the walk's own rules: text readers, previews, the lens, array decoders, offsets and the model
// text; false when the entry has none ----

bool noteRule(TWalk& w, const TMakerEntry& e, int index, QString& name, QString& text)
{
    TExifFile& f = w.F;
    TMakerResult& r = w.Result;
    const std::int64_t size = static_cast<std::int64_t>(e.Count) * TiffTypeSize(e.Type);
    switch (e.Type) {
    case tByte:
        if (e.Key == K(2, 0x0280)) { // Epson preview
            text = offsetText(e.Position) + QStringLiteral(" (") + intText(size) + QStringLiteral("byte)");
            r.PreviewOffset = e.Relative;
            r.PreviewLength = size;
            return true;
        }
        return false;
    case tAscii: {
        QByteArray bytes;
        const int kind = e.Key >> 16;
        if (e.Key == K(1, 0x0207) || e.Key == K(7, 0x0015) || e.Key == K(31, 0x3006) || e.Key == K(35, 0x0001))
            bytes = ReadPaddedText(f, e.Count);
        else if (e.Key == K(8, 0x0009))
            bytes = ReadCString(f, e.Count);
        else if (kind == 6 || kind == 8 || kind == 33 || e.Key == K(1, 0x101A))
            bytes = ReadTextSkipBlanks(f, e.Count);
        else
            bytes = ReadRawText(f, e.Count);
        text = MakerAsciiText(e.Key, shownText(bytes));
        if (e.Key == K(1, 0x0207) || e.Key == K(8, 0x0006))
            w.ModelText = text;
        return true;
    }
    case tShort:
        switch (e.Key) {
        case K(8, 0x0001):
        case K(8, 0x0004):
        case K(8, 0x00A0): // Canon arrays: the decoder's items stand for the entry
            DecodeCanonSettings(f, w.Intel, w.Base, r, e.Count, e.Key, e.Position);
            return true;
        case K(8, 0x000F): { // Canon custom functions: the words, then their meaning
            QString model = w.ModelText;
            model.remove(QChar(0)).remove(QLatin1Char(' '));
            MakerKeyValueText(f, e, w.ModelText, text);
            DecodeCanonCustomFunctions(f, w.Intel, w.Base, model, r, e.Count, e.Key, e.Position);
            return true;
        }
        default: return false;
        }
    case tLong:
        switch (e.Key) {
        case K(1, 0x0200):
        case K(2, 0x0200): // special mode: the decoder's items stand for the entry
            DecodeSpecialMode(f, w.Intel, w.Base, r, e.Count, e.Key, e.Position);
            return true;
        case K(18, 0x0088): { // Minolta preview position
            const std::int32_t v = MakerFirstLong(f, e);
            text = offsetText(w.Base + v);
            r.PreviewOffset = v;
            return true;
        }
        case K(18, 0x0089): { // Minolta preview length
            const std::int32_t v = MakerFirstLong(f, e);
            text = intText(v) + QStringLiteral("Bytes");
            r.PreviewLength = v;
            return true;
        }
        case K(6, 0x0011): { // Nikon thumbnail IFD
            const std::int32_t v = MakerFirstLong(f, e);
            const std::int64_t h = w.Kind == mkNikonD100 ? w.Position + v - w.Base - 8 : v;
            text = offsetText(h);
            if (w.ModelText == QLatin1String("0100")) {
                name = QStringLiteral("サムネイル画像");
                text += QStringLiteral(" JPEG形式");
            }
            return true;
        }
        default: return false;
        }
    case tRational:
        if (e.Key == K(6, 0x0084)) { // Nikon lens: focal range and apertures
            // A lens entry that cannot be read or formed leaves its text empty and the walk goes on;
            // the focal lengths keep what was found before the failure.
            try {
                std::int32_t n, d;
                ReadRational(f, e.Intel, n, d);
                const double minFocal = MakerRatio(n, d);
                r.MinFocal = minFocal;
                text = DelphiFormat(u"%2.1f", {minFocal}) + QLatin1Char('-');
                const auto low = [&] {
                    return static_cast<double>(static_cast<std::uint32_t>(ReadLong(f, e.Intel)) & 0xFFFFu);
                };
                double n2 = low();
                const double d2 = low();
                if (n2 == 0)
                    n2 = 10;
                if (d2 != 0) {
                    text += DelphiFormat(u"%2.1f", {n2 / d2}) + QStringLiteral("(mm)");
                    r.MaxFocal = n2 / d2;
                }
                const double n3 = low();
                const double d3 = low();
                if (d3 != 0)
                    text += DelphiFormat(u"  F%2.1f-", {n3 / d3});
                const double n4 = low();
                const double d4 = low();
                if (d4 != 0)
                    text += DelphiFormat(u"F%2.1f", {n4 / d4});
            } catch (const std::exception&) {
                text.clear();
            }
            return true;
        }
        return false;
    case tUndefined:
        break;
    default:
        return false;
    }

    // UNDEFINED
    if (e.Key == K(1, 0x0100) || e.Key == K(3, 0x0100)) { // Olympus-family and Sanyo preview
        text = intText(e.Count) + QStringLiteral("Byte (Offset:") + intText(e.Relative) + QLatin1Char(')');
        r.PreviewOffset = e.Relative;
        r.PreviewLength = e.Count;
        return true;
    }
    if (e.Key == K(18, 0x0081)) { // Minolta preview
        text = intText(e.Count) + QStringLiteral("Byte (Offset:") + intText(e.Position) + QStringLiteral(") JPEG形式");
        r.PreviewOffset = e.Relative;
        r.PreviewLength = e.Count;
        return true;
    }
    if (e.Key == K(18, 0x0001) || e.Key == K(18, 0x0003)) { // Minolta camera settings
        std::string out;
        for (int i = 0; i < e.Count / 4; ++i) {
            out += ',';
            AppendHex(out, ReadBigEndian(f, 4), 8);
        }
        text = latin1(out);
        DecodeMinoltaSettings(f, w.Intel, e.Position, r, e.Count, e.Key);
        return true;
    }
    if (isHexDump(e.Key)) {
        text = hexDump(f.ReadBytes(e.Count));
        if (w.ModelText == QLatin1String("SX552"))
            DecodeSX552Block(f, w.Intel, e.Position, r, TiffTypeSize(e.Type));
        else if (w.ModelText == QLatin1String("SX553"))
            DecodeSX553Block(f, w.Intel, e.Position, r, TiffTypeSize(e.Type));
        return true;
    }
    if (isTextWithoutNul(e.Key)) {
        text = SjisToQString(ReadTextSkipNul(f, e.Count));
        return true;
    }
    if (e.Tag == 0x0E00) { // PrintIM block
        std::int64_t shown;
        switch (w.Kind) {
        case 2: case 3: case 6: case 17: case 18: case 20: case 25: case 27: case 29:
            shown = e.Relative;
            break;
        case 7: case 9: case 19: case 24: {
            // These notes count the block's offset from the end of its own entry; shown from Base like
            // every other offset.
            const std::int64_t entryEnd = w.Position + 10 + 12 * static_cast<std::int64_t>(index) + 4;
            shown = entryEnd + Get32(e.Raw, e.Intel) - w.Base;
            break;
        }
        default: return false;
        }
        text = offsetText(shown) + QStringLiteral(" (") + intText(e.Count) + QStringLiteral("byte)");
        return true;
    }
    if (e.Key == K(20, 0x2001)) { // Ricoh camera information
        text = SjisToQString(ReadTextSkipNul(f, e.Count));
        if (text.startsWith(QLatin1String("[Ricoh Camera Info]")))
            text = offsetText(e.Relative) + QStringLiteral(" (") + intText(e.Count) + QStringLiteral("byte)");
        return true;
    }
    if (e.Key == K(6, 0x0001)) { // Nikon data version, also the model text
        if (e.Intel)
            text = HexText(ReadUInt(f, true, 4), 4);
        else
            text = shownText(ReadRawText(f, e.Count));
        w.ModelText = text;
        return true;
    }
    return false;
}

// ---- texts by type ----

QString typeText(TWalk& w, const TMakerEntry& e)
{
    TExifFile& f = w.F;
    const bool intel = e.Intel;
    switch (e.Type) {
    case tByte: return intText(ReadByte(f));
    case tShort:
        if (w.Kind == mkCanon && e.Count > 100)
            return offsetText(e.Relative);
        return listText(f, e, 2, w.Room, [&](std::string& out, const unsigned char* p) { AppendInt(out, Get16(p, intel)); });
    case tLong:
        if (e.Count > MaxLongList)
            return intText(static_cast<std::int64_t>(e.Count) * 4) + QStringLiteral("Bytes");
        if (e.Count < 2)
            return intText(MakerFirstLong(f, e));
        return listText(f, e, 4, w.Room, [&](std::string& out, const unsigned char* p) {
            AppendInt(out, static_cast<std::int32_t>(Get32(p, intel)));
        });
    case tRational: {
        // The first pair signed, the others by the low 16 bits of each number.
        std::int32_t n, d;
        ReadRational(f, intel, n, d);
        std::string out;
        AppendInt(out, n);
        out += '/';
        AppendInt(out, d);
        if (e.Count > 1) {
            // As far as a row shows, as listText goes.
            const std::int64_t others = static_cast<std::int64_t>(e.Count) - 1;
            if (others * 8 > f.Remaining())
                f.ReadBytes(others * 8);  // raises: the list is not in the file
            const QByteArray rest = f.ReadBytes(std::min<std::int64_t>(others, w.Room / 4 + 1) * 8);
            const auto* p = reinterpret_cast<const unsigned char*>(rest.constData());
            qsizetype i = 0;
            for (; i + 8 <= rest.size() && out.size() <= std::size_t(w.Room); i += 8) {
                out += ',';
                AppendInt(out, Get32(p + i, intel) & 0xFFFFu);
                out += '/';
                AppendInt(out, Get32(p + i + 4, intel) & 0xFFFFu);
            }
            if (i / 8 < others)
                out += "...";
        }
        return latin1(out);
    }
    case tSByte: return listText(f, e, 1, w.Room, [](std::string& out, const unsigned char* p) { AppendInt(out, *p); });
    case tUndefined: return offsetText(e.Relative);
    case tSShort:
        return listText(f, e, 2, w.Room, [&](std::string& out, const unsigned char* p) {
            AppendInt(out, static_cast<std::int16_t>(Get16(p, intel)));
        });
    case tSLong:
        return listText(f, e, 4, w.Room, [&](std::string& out, const unsigned char* p) {
            AppendInt(out, static_cast<std::int32_t>(Get32(p, intel)));
        });
    case tSRational:
        return listText(f, e, 8, w.Room, [&](std::string& out, const unsigned char* p) {
            AppendInt(out, static_cast<std::int32_t>(Get32(p, intel)));
            out += '/';
            AppendInt(out, static_cast<std::int32_t>(Get32(p + 4, intel)));
        });
    default: return QString();
    }
}


// Entries whose items come from an array decoder instead of the entry itself.
bool isExpandedArray(const TMakerEntry& e)
{
    switch (e.Key) {
    case K(8, 0x0001): case K(8, 0x0004): case K(8, 0x00A0): return e.Type == tShort;
    case K(1, 0x0200): case K(2, 0x0200): return e.Type == tLong;
    default: return false;
    }
}

// The absolute position of a value longer than the value field.
std::int64_t outOfLinePosition(const TWalk& w, std::uint32_t offset)
{
    switch (w.Kind) {
    case mkFujifilm:
        // Counted from the note's start, the "FUJIFILM" header 12 bytes before the IFD, wherever the
        // Exif block lies in the file.
        return w.Position - 12 + offset;
    case mkNikonD100:
    case mkKddi: return w.Position - 8 + offset;
    default: return w.Base + offset;
    }
}
} // namespace

void ReadMakerNote(TExifFile& f, bool intel, std::int64_t base, std::int64_t position, int kind, TMakerResult& result)
{
    result.Count = 0;
    result.Items.clear();
    result.MinFocal = 0;
    result.MaxFocal = 0;

    f.Seek(position);
    const int n = ReadWord(f, intel);
    if (n > MaxEntries)
        return;
    // One read for the whole table, as far as the file holds it: the entries that are there are
    // walked before a cut table raises.
    const std::int64_t tableBytes = std::min<std::int64_t>(12 * static_cast<std::int64_t>(n), f.Remaining());
    const QByteArray table = f.ReadBytes(tableBytes);
    const auto* entries = reinterpret_cast<const unsigned char*>(table.constData());

    TWalk w{f, intel, base, position, kind, result, QString()};
    const std::int32_t keyBase = (kind == mkNikonD100 ? mkNikon : kind) << 16;
    for (int i = 0; i < n; ++i) {
        if (12 * static_cast<std::int64_t>(i + 1) > tableBytes)
            throw EExifRead("maker-note entry past the end of the file");
        const unsigned char* p = entries + 12 * i;
        TMakerEntry e;
        e.Tag = Get16(p, intel);
        e.Type = Get16(p + 2, intel);
        e.Count = static_cast<int>(Get32(p + 4, intel) & 0xFFFFu);
        std::copy(p + 8, p + 12, e.Raw);
        e.Intel = intel;
        if (kind == mkSony && e.Type > 30)
            return;
        e.Key = keyBase + e.Tag;
        QString name = MakerTagName(e.Key);
        if (name.isNull())
            name = UnknownTagName(e.Tag, e.Type, e.Count);

        const std::int64_t size = static_cast<std::int64_t>(e.Count) * TiffTypeSize(e.Type);
        const std::int64_t field = position + 10 + 12 * static_cast<std::int64_t>(i);
        e.Position = size <= 4 ? field : outOfLinePosition(w, Get32(e.Raw, intel));
        e.Relative = e.Position - base;
        e.InField = e.Count == 1 && (e.Type == tShort || e.Type == tLong);

        bool addItem = !isExpandedArray(e);
        QString text;
        // A value that cannot be read (a position past the end of the file) or formed (a ratio over
        // zero) ends the note: the items before it stay, and the caller tells of the failure.
        if (!e.InField)
            f.Seek(e.Position);
        // Past the item limit only the rules that fill the result or feed a decoder still matter.
        if (!noteRule(w, e, i, name, text) && result.Count < MaxItems) {
            const TMakerRule rule = MakerKeyValueText(f, e, w.ModelText, text);
            if (rule == TMakerRule::NoItem)
                addItem = false;
            else if (rule == TMakerRule::None) {
                w.Room = ItemRoom(result.Items, result.Count);
                text = typeText(w, e);
            }
        }
        if (addItem && !name.isEmpty())
            AddItem(result.Items, result.Count, e.Key, std::move(name), std::move(text));
    }
}
