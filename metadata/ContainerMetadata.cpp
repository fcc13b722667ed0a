#include "metadata/ContainerMetadata.h"

#include "metadata/JConvert.h"
#include "metadata/MakerArrays.h"
#include "metadata/NumText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>

namespace {
constexpr std::int32_t KeyCiffBase = 0x220000;
constexpr std::int32_t KeyCiffCaptureTime = 0x91F002;
constexpr std::int32_t KeyCanonSettings = 0x80001;
constexpr std::int32_t KeyCanonShotInfo = 0x80004;

// Days from 1899-12-30 to 1970-01-01 and to 1904-01-01.
constexpr double UnixEpochDays = 25569;
constexpr double MacEpochDays = 1462;
// The last day a date-time text can show, 9999-12-31.
constexpr double LastDay = 2958465;
constexpr std::int64_t MsPerDay = 86400000;

// A text read from the file, in the files' Japanese code page; a NUL ends what is shown.
QString shownText(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return SjisToQString(nul < 0 ? bytes : bytes.left(nul));
}

QString num(std::int64_t value) { return QString::number(value); }

// Byte counts of texts that are read only to be shown: a longer text would be cut when the item is
// made anyway, so no more of it is read.
std::int64_t shownBytes(std::int64_t count) { return std::clamp<std::int64_t>(count, 0, MaxValueChars + 1); }
std::int64_t shownUtf16Bytes(std::int64_t count) { return std::clamp<std::int64_t>(count, 0, 2 * (MaxValueChars + 1)); }

void resetResult(TMakerResult& result)
{
    result.Count = 0;
    result.Items.clear();
    result.PreviewOffset = 0;
    result.PreviewLength = 0;
    result.MinFocal = 0;
    result.MaxFocal = 0;
}

// Whether Length bytes at Offset lie in the file (and there is at least one).
bool inFile(const TExifFile& f, std::int64_t offset, std::int64_t length)
{
    return offset > 0 && length > 0 && offset <= f.Size() && length <= f.Size() - offset;
}

struct TDateParts {
    std::int64_t Year = 0;
    int Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// The calendar date and time of a date-time value from 1899-12-30 to 9999-12-31; false outside.
bool decodeDateTime(double dateTime, TDateParts& parts)
{
    if (!(dateTime >= 0 && dateTime < LastDay + 1))
        return false;
    std::int64_t days = static_cast<std::int64_t>(std::floor(dateTime));
    std::int64_t ms = RoundHalfEven((dateTime - static_cast<double>(days)) * MsPerDay);
    if (ms >= MsPerDay) {
        ++days;
        ms -= MsPerDay;
    }
    if (days > LastDay)
        return false;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const std::int64_t z = days - static_cast<std::int64_t>(UnixEpochDays) + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    parts.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    parts.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    parts.Year = yoe + era * 400 + (parts.Month <= 2 ? 1 : 0);
    const std::int64_t s = ms / 1000;
    parts.Hour = static_cast<int>(s / 3600);
    parts.Minute = static_cast<int>(s / 60 % 60);
    parts.Second = static_cast<int>(s % 60);
    return true;
}

void appendTwo(std::string& out, int value)
{
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

void appendYear(std::string& out, std::int64_t year)
{
    appendTwo(out, static_cast<int>(year / 100));
    appendTwo(out, static_cast<int>(year % 100));
}

// Seconds since the epoch at EpochDays as a date-time value: whole days plus the fraction of a day.
double secondsToDateTime(double epochDays, std::int64_t seconds)
{
    return epochDays + static_cast<double>(seconds / 86400) + static_cast<double>(seconds % 86400) / 86400.0;
}

// "Red:" + A / B + " Blue:" + C / D + two blanks; empty when a divisor is 0.
QString colourRatioText(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    if (b == 0 || d == 0)
        return QString();
    return QStringLiteral("Red:") + FloatToStr(static_cast<double>(a) / b) + QStringLiteral(" Blue:") +
           FloatToStr(static_cast<double>(c) / d) + QStringLiteral("  ");
}

// ---- CIFF ----

// The record table of the heap of Length bytes at Start: where it begins and how many of its records
// lie in the heap. False when the heap does not lie in the file or its table does not lie in the heap.
bool ciffTable(TExifFile& f, bool intel, std::int64_t start, std::int64_t length, std::int64_t& table, int& count)
{
    if (start < 0 || length < 6 || start > f.Size() || length > f.Size() - start)
        return false;
    f.Seek(start + length - 4);
    const std::int64_t offset = ReadUInt(f, intel, 4);
    // The count word and the records lie before the table's own offset at the heap's end.
    if (offset > length - 6)
        return false;
    table = start + offset;
    f.Seek(table);
    const std::int64_t declared = ReadWord(f, intel);
    count = static_cast<int>(std::min(declared, (length - 6 - offset) / 10));
    return true;
}

// One record of a CIFF table: its type (without the in-record flag), size and data position.
struct TCiffRecord {
    int Type = 0;
    std::int64_t Size = 0;
    std::int64_t Offset = 0; // from the heap start
    std::int64_t Data = 0;   // absolute
};

TCiffRecord readCiffRecord(TExifFile& f, bool intel, std::int64_t heapStart, std::int64_t recordPos)
{
    TCiffRecord r;
    f.Seek(recordPos);
    r.Type = ReadWord(f, intel);
    if (r.Type > 0x3FFF) {
        // The data are the 8 bytes behind the type.
        r.Type -= 0x4000;
        r.Size = 8;
        r.Data = recordPos + 2;
        r.Offset = r.Data - heapStart;
    } else {
        r.Size = ReadUInt(f, intel, 4);
        r.Offset = ReadUInt(f, intel, 4);
        r.Data = heapStart + r.Offset;
    }
    return r;
}

QString ciffName(int type)
{
    switch (type) {
    case 0x080A: return QStringLiteral("カメラ機種");
    case 0x080B: return QStringLiteral("ファームウェア");
    case 0x080D: return QStringLiteral("ROM制御モード");
    case 0x0810: return QStringLiteral("所有者");
    case 0x0815: return QStringLiteral("イメージの種類");
    case 0x0816: return QStringLiteral("画像ファイル名");
    case 0x0817: return QStringLiteral("サムネイルファイル名");
    case 0x100A: return QStringLiteral("撮影モード");
    case 0x101C: return QStringLiteral("標準ISO感度");
    case 0x1028: return QStringLiteral("ISO感度");
    case 0x1029: return QStringLiteral("レンズ焦点距離");
    case 0x180E: return QStringLiteral("撮影日時");
    case 0x1810: return QStringLiteral("画像サイズ");
    case 0x2005: return QStringLiteral("CCDRAW実画像");
    case 0x2007: return QStringLiteral("同時記録JPEG画像");
    case 0x2008: return QStringLiteral("サムネイルJPEG画像");
    default: return QStringLiteral("Unknown(") + HexText(static_cast<std::uint32_t>(type), 4) + QLatin1Char(')');
    }
}

// Round(Size / ElementSize) elements of ElementSize bytes at the data position, each shown by its
// low 16 bits in decimal and joined by ","; a long list shows its first MaxCiffValues and "...".
QString ciffNumberList(TExifFile& f, bool intel, const TCiffRecord& r, int elementSize)
{
    const std::int64_t count = RoundHalfEven(static_cast<double>(r.Size) / elementSize);
    const std::int64_t shown = std::min<std::int64_t>(count, MaxCiffValues);
    f.Seek(r.Data);
    const QByteArray block = f.ReadBytes(shown * elementSize);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.constData());
    std::string text;
    for (std::int64_t i = 0; i < shown; ++i) {
        if (i > 0)
            text += ',';
        const unsigned char* p = bytes + i * elementSize;
        AppendInt(text, elementSize == 2 ? Get16(p, intel) : Get32(p, intel) & 0xFFFF);
    }
    if (count > shown)
        text += ",...";
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A preview record that names bytes in the file replaces the preview found so far.
void notePreview(const TExifFile& f, const TCiffRecord& r, TMakerResult& result)
{
    if (inFile(f, r.Data, r.Size)) {
        result.PreviewOffset = r.Data;
        result.PreviewLength = r.Size;
    }
}

// ---- X3F ----

bool hasTag(TExifFile& f, const char* tag) { return ReadRawText(f, 4) == QByteArray(tag, 4); }

// QString::toInt with the runtime's rules for a decimal number: an optional sign and digits only.
bool decimalNumber(const QString& text, std::int64_t& value)
{
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok && !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace();
}

QString trimRight(const QString& text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).unicode() <= u' ')
        --n;
    return text.left(n);
}

// The uncompressed 8-bit picture whose data format word has just been read: columns, rows, row size,
// then the rows, red first in each pixel. False (and Bitmap untouched) when the sizes do not fit the
// bytes of the section that the file holds or pass MaxX3fPixels.
bool readX3fPicture(TExifFile& f, QImage& bitmap, std::int64_t sectionEnd)
{
    const std::int64_t w = ReadUInt(f, true, 4);
    const std::int64_t h = ReadUInt(f, true, 4);
    const std::int64_t rowSize = ReadUInt(f, true, 4);
    const std::int64_t left = std::min(sectionEnd, f.Size()) - f.Position();
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || w * h > MaxX3fPixels || w * h * 3 > left ||
        rowSize * h > left)
        return false;
    QImage picture(static_cast<int>(w), static_cast<int>(h), QImage::Format_BGR888);
    if (picture.isNull())
        return false;
    const std::int64_t used = std::min(rowSize, w * 3);
    for (int y = 0; y < h; ++y) {
        unsigned char* line = picture.scanLine(y);
        f.Read(line, used);
        f.Skip(rowSize - used);
        std::fill(line + used, line + w * 3, 0);
        for (std::int64_t x = 0; x < w; ++x)
            std::swap(line[3 * x], line[3 * x + 2]);
    }
    bitmap = std::move(picture);
    return true;
}

// ---- QuickTime and AVI ----

// The atoms a movie's walks may read in all: each walk reads at most MaxAtoms, and the walks nested
// in one another (movie, then user data, each going on to the end of the file) read no atom more
// than this many times over, however many "moov" and "udta" atoms a file holds.
constexpr int MaxMovieAtoms = 3 * MaxAtoms;

// The atoms from Start up to End (the end of their parent, or of the file), at most MaxAtoms and
// no more than Budget has left: Visit(start, size, type) for each. A size of 0 ends the walk, as
// does one smaller than the atom's own header, which would not move on.
template <typename Visit>
void walkAtoms(TExifFile& f, std::int64_t start, std::int64_t end, int& budget, Visit visit)
{
    std::int64_t p = start;
    end = std::min(end, f.Size());
    for (int i = 0; i < MaxAtoms && budget > 0; ++i, --budget) {
        if (p < 0 || p > end - 8)
            return;
        f.Seek(p);
        const std::int64_t size = ReadBigEndian(f, 4);
        const QByteArray type = ReadTextSkipNul(f, 4);
        if (size < 8)
            return;
        visit(p, size, type);
        p += size;
    }
}

std::int64_t read64BigEndian(TExifFile& f)
{
    const std::uint64_t high = ReadBigEndian(f, 4);
    return static_cast<std::int64_t>((high << 32 | ReadBigEndian(f, 4)) & 0x7FFFFFFFFFFFFFFFull);
}

// The movie header: creation and modification time and the length.
void readMovieHeader(TExifFile& f, TMakerResult& result)
{
    const int version = ReadByte(f);
    f.Skip(3); // flags
    std::int64_t created, modified, timeScale, duration;
    if (version == 1) {
        created = read64BigEndian(f);
        modified = read64BigEndian(f);
        timeScale = ReadBigEndian(f, 4);
        duration = read64BigEndian(f);
    } else {
        created = ReadBigEndian(f, 4);
        modified = ReadBigEndian(f, 4);
        timeScale = ReadBigEndian(f, 4);
        duration = ReadBigEndian(f, 4);
    }
    AddContainerItem(result, QStringLiteral("撮影日時"), DateTimeText(secondsToDateTime(MacEpochDays, created)));
    AddContainerItem(result, QStringLiteral("更新日時"), DateTimeText(secondsToDateTime(MacEpochDays, modified)));
    QString length;
    // A length of more than about 30,000 years is not a length.
    const std::int64_t seconds = timeScale == 0 ? -1 : RoundHalfEven(static_cast<double>(duration) / timeScale);
    if (seconds >= 0 && seconds < 1000000000000LL) {
        std::int64_t minutes, secs;
        const std::int64_t rest = SplitMilliseconds(seconds * 1000, minutes, secs);
        length = DelphiFormat(u"%.02d:%.02d.%.02d", {minutes, secs, RoundHalfEven(rest / 100.0)}) +
                 QStringLiteral("(秒)");
    }
    AddContainerItem(result, QStringLiteral("長さ"), length);
}

// The maker's "TAGS" atom: maker and model, then, under selector 1, exposure, aperture and bias as
// little-endian pairs.
void readPentaxTags(TExifFile& f, TMakerResult& result)
{
    AddContainerItem(result, QStringLiteral("メーカー名"), shownText(ReadTextSkipNul(f, 24)));
    AddContainerItem(result, QStringLiteral("機種名"), shownText(ReadTextSkipNul(f, 8)));
    if (ReadWord(f, true) != 1)
        return;
    std::int32_t a, b;
    ReadRational(f, true, a, b);
    AddContainerItem(result, QStringLiteral("シャッタースピード"),
                     a == 0 ? QString()
                            : QStringLiteral("1/") + num(RoundHalfEven(static_cast<double>(b) / a)) + QStringLiteral("秒"));
    ReadRational(f, true, a, b);
    AddContainerItem(result, QStringLiteral("レンズF値"),
                     b == 0 ? QString() : QStringLiteral("F") + DelphiFormat(u"%2.1f", {static_cast<double>(a) / b}));
    ReadRational(f, true, a, b);
    AddContainerItem(result, QStringLiteral("EV補正値"),
                     a == 0 ? QStringLiteral("±0") : b == 0 ? QString() : FloatToStr(static_cast<double>(a) / b));
}
} // namespace

// ---- dates ----

double CiffTimeToDateTime(std::uint32_t seconds) { return secondsToDateTime(UnixEpochDays, seconds); }

double X3fTimeToDateTime(std::uint32_t seconds)
{
    return secondsToDateTime(UnixEpochDays, static_cast<std::int64_t>(seconds) + 32400);
}

QString CiffDateTimeText(double dateTime)
{
    TDateParts d;
    if (!decodeDateTime(dateTime, d))
        return QString();
    std::string out;
    appendYear(out, d.Year);
    out += ':';
    appendTwo(out, d.Month);
    out += ':';
    appendTwo(out, d.Day);
    out += ' ';
    appendTwo(out, d.Hour);
    out += ':';
    appendTwo(out, d.Minute);
    out += ':';
    appendTwo(out, d.Second);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString DateTimeText(double dateTime)
{
    TDateParts d;
    if (!decodeDateTime(dateTime, d))
        return QString();
    return ShortDateTimeText(int(d.Year), d.Month, d.Day, d.Hour, d.Minute, d.Second);
}

// ---- CRW ----

void ReadCrwMetadata(TExifFile& f, std::int64_t position, int& width, TMakerResult& result, int& rotation, int& height)
{
    resetResult(result);
    f.Seek(position);
    const bool intel = ReadBigEndian(f, 2) == 0x4949;
    const std::int64_t headerLength = ReadUInt(f, intel, 4);
    if (ReadRawText(f, 8) != "HEAPCCDR")
        return;
    const std::int64_t root = position + headerLength;
    if (root > f.Size())
        return;
    int recordsLeft = MaxCiffRecords;
    ReadCiffHeap(f, intel, root, rotation, height, width, result, 0, f.Size() - root, recordsLeft);
}

int ReadCiffHeap(TExifFile& f, bool intel, std::int64_t heapStart, int& rotation, int& height, int& width,
                 TMakerResult& result, int depth, std::int64_t heapLength, int& recordsLeft)
{
    std::int64_t table = 0;
    int count = 0;
    if (depth > MaxCiffDepth || !ciffTable(f, intel, heapStart, heapLength, table, count))
        return 0;
    for (int i = 0; i < count && recordsLeft > 0; ++i) {
        --recordsLeft;
        const TCiffRecord r = readCiffRecord(f, intel, heapStart, table + 2 + 10 * static_cast<std::int64_t>(i));
        const int t = r.Type;
        const int high = t >> 8;
        if (high == 0x28 || high == 0x30) {
            // A sub-heap is read only when it lies in this heap's bytes.
            if (depth < MaxCiffDepth && r.Offset >= 0 && r.Size <= heapLength && r.Offset <= heapLength - r.Size)
                ReadCiffHeap(f, intel, r.Data, rotation, height, width, result, depth + 1, r.Size, recordsLeft);
            continue;
        }
        if (t == 0x2007 || t == 0x2008)
            notePreview(f, r, result);
        // Once the list is full only the picture size still matters.
        if (result.Count >= MaxItems && t != 0x1810)
            continue;

        std::int32_t key = KeyCiffBase + t;
        QString name = ciffName(t);
        QString value;
        auto words = [&](std::int64_t at, int n) {
            f.Seek(at);
            std::uint16_t w[4] = {};
            for (int k = 0; k < n; ++k)
                w[k] = ReadWord(f, intel);
            return std::array<std::uint16_t, 4>{w[0], w[1], w[2], w[3]};
        };
        if (t == 0x0032) {
            const auto w = words(r.Data + 72, 4);
            value = colourRatioText(w[0], w[1], w[3], w[2]);
        } else if (high == 0x08) {
            f.Seek(r.Data);
            QByteArray text = ReadCString(f, shownBytes(f.Remaining()));
            if (t == 0x080A) // the maker, then the model
                text = ReadCString(f, shownBytes(f.Remaining()));
            value = SjisToQString(text);
        } else if (high == 0x10) {
            switch (t) {
            case 0x100A: {
                const int w = words(r.Data, 1)[0];
                value = w == 0 ? QStringLiteral("シングル撮影") : w == 1 ? QStringLiteral("連続撮影") : num(w);
                break;
            }
            case 0x101C:
            case 0x1028:
                value = num(words(r.Data, 1)[0]);
                break;
            case 0x1029: {
                const auto w = words(r.Data, 2);
                value = w[0] != 0 ? QStringLiteral("--") : num(w[1]) + QStringLiteral(".0(mm)");
                break;
            }
            case 0x102A:
            case 0x102D:
                DecodeCanonSettings(f, intel, 0, result, static_cast<int>(r.Size / 2),
                                    t == 0x102A ? KeyCanonShotInfo : KeyCanonSettings, r.Data);
                continue;
            case 0x102C: {
                const auto w = words(r.Data + 100, 4);
                value = colourRatioText(w[1], w[0], w[2], w[3]);
                break;
            }
            case 0x1031: {
                const auto w = words(r.Data + 2, 2);
                name = QStringLiteral("CCD画像サイズ");
                value = num(w[0]) + QStringLiteral("×") + num(w[1]);
                break;
            }
            default:
                value = ciffNumberList(f, intel, r, 2);
            }
        } else if (high == 0x20) {
            value = num(r.Size) + QStringLiteral("Bytes(offset:") + num(r.Data) + QLatin1Char(')');
        } else if (high == 0x18) {
            if (t == 0x1810) {
                f.Seek(r.Data);
                const std::uint32_t w = ReadUInt(f, intel, 4);
                const std::uint32_t h = ReadUInt(f, intel, 4);
                // A size no picture can have is shown as no size at all.
                const bool sized = w <= std::uint32_t(INT_MAX) && h <= std::uint32_t(INT_MAX);
                width = sized ? static_cast<int>(w) : 0;
                height = sized ? static_cast<int>(h) : 0;
                value = num(w) + QStringLiteral("×") + num(h);
                if (RoundHalfEven(static_cast<double>(r.Size) / 4) > 4) {
                    f.Skip(4);
                    rotation = static_cast<int>(ReadUInt(f, intel, 4) & 0xFFFF);
                    if (rotation != 0)
                        value += QStringLiteral(" (") + num(rotation) + QStringLiteral("度回転)");
                }
            } else if (t == 0x180E) {
                f.Seek(r.Data);
                key = KeyCiffCaptureTime;
                value = CiffDateTimeText(CiffTimeToDateTime(ReadUInt(f, intel, 4)));
            } else
                value = ciffNumberList(f, intel, r, 4);
        } else
            value = HexText(static_cast<std::uint64_t>(r.Size), 4);
        AddItem(result.Items, result.Count, key, name, value);
    }
    return count;
}

int FindCrwPreview(TExifFile& f, bool intel, std::int64_t heapStart, std::int64_t& length, std::int64_t& offset,
                   std::int64_t heapLength)
{
    std::int64_t table = 0;
    int count = 0;
    if (!ciffTable(f, intel, heapStart, heapLength, table, count))
        return 0;
    for (int i = 0; i < count; ++i) {
        const TCiffRecord r = readCiffRecord(f, intel, heapStart, table + 2 + 10 * static_cast<std::int64_t>(i));
        if ((r.Type == 0x2007 || (r.Type == 0x2008 && offset == 0)) && inFile(f, r.Data, r.Size)) {
            offset = r.Data;
            length = r.Size;
        }
    }
    return count;
}

// ---- X3F ----

void AddContainerItem(TMakerResult& result, const QString& name, const QString& value)
{
    if (result.Count <= MaxItems - 1)
        AddItem(result.Items, result.Count, 0, name, value);
}

void X3fPropertyText(QString& name, QString& value)
{
    static const struct {
        const char16_t* property;
        const char16_t* shown;
    } names[] = {
        {u"ISO", u"ISO感度"},          {u"RESOLUTION", u"解像度"},      {u"WB_DESC", u"ホワイトバランス"},
        {u"CAMMANUF", u"カメラメーカー"}, {u"CAMMODEL", u"機種名"},        {u"TIME", u"撮影時刻"},
        {u"CAMSERIAL", u"シリアル番号"},  {u"FIRMVERS", u"ファームウェア"}, {u"FOCUS", u"フォーカスモード"},
        {u"AFMODE", u"AFモード"},       {u"SH_DESC", u"シャッタースピード"}, {u"FLASH", u"フラッシュ"},
        {u"EXPNET", u"露出補正"},        {u"DRIVE", u"ドライブモード"},     {u"AEMODE", u"測光モード"},
        {u"AP_DESC", u"絞り値"},         {u"FLENGTH", u"焦点距離"},        {u"LENSARANGE", u"レンズ絞り範囲"},
        {u"LENSFRANGE", u"レンズ焦点範囲"},
    };
    for (const auto& n : names) {
        if (name != QStringView(n.property))
            continue;
        const QString property = name;
        name = QString::fromUtf16(n.shown);
        if (property == u"TIME") {
            std::int64_t seconds = 0;
            if (!decimalNumber(value, seconds))
                throw EExifRead("the capture time is not a number");
            value = DateTimeText(X3fTimeToDateTime(static_cast<std::uint32_t>(seconds)));
        } else if (property == u"AP_DESC")
            value = QStringLiteral("F") + value;
        else if (property == u"FLENGTH" || property == u"LENSARANGE" || property == u"LENSFRANGE")
            value = trimRight(value) + QStringLiteral("mm");
        return;
    }
}

void ReadX3f(TExifFile& f, QImage& bitmap, bool& loaded, TMakerResult& result, int& height, int& width, int imageIndex)
{
    loaded = false;
    resetResult(result);
    if (f.Size() < 4)
        return;
    f.Seek(f.Size() - 4);
    const std::int64_t directory = ReadUInt(f, true, 4);
    if (directory > f.Size() - 12)
        return;
    f.Seek(directory);
    if (!hasTag(f, "SECd"))
        return;
    f.Skip(4); // version
    const std::int64_t entries = std::min<std::int64_t>(ReadUInt(f, true, 4), f.Remaining() / 12);
    std::int64_t property = -1, propertyEnd = 0;
    std::int64_t images[3] = {-1, -1, -1}, imageEnds[3] = {};
    int imageCount = 0;
    for (std::int64_t i = 0; i < entries; ++i) {
        const std::int64_t offset = ReadUInt(f, true, 4);
        const std::int64_t end = offset + ReadUInt(f, true, 4);
        const QByteArray type = ReadRawText(f, 4);
        if (type == "PROP") {
            property = offset;
            propertyEnd = end;
        } else if ((type == "IMAG" || type == "IMA2") && imageCount < 3) {
            imageEnds[imageCount] = end;
            images[imageCount++] = offset;
        }
    }

    // An image section must hold at least its header in the file; one that does not is passed over.
    for (std::int64_t& image : images)
        if (image > f.Size() - 28)
            image = -1;
    if (images[0] >= 0) {
        f.Seek(images[0]);
        if (hasTag(f, "SECi")) {
            f.Skip(12); // version, image type, data format
            width = static_cast<int>(ReadUInt(f, true, 4));
            height = static_cast<int>(ReadUInt(f, true, 4));
        }
    }
    if (imageIndex >= 0 && imageIndex < 3 && images[imageIndex] >= 0) {
        f.Seek(images[imageIndex]);
        if (hasTag(f, "SECi")) {
            f.Skip(8); // version, image type
            if (ReadUInt(f, true, 4) == 3)
                loaded = readX3fPicture(f, bitmap, imageEnds[imageIndex]);
        }
    }

    if (property < 0 || property > f.Size() - 24)
        return;
    f.Seek(property);
    if (!hasTag(f, "SECp"))
        return;
    f.Skip(4); // version
    const std::int64_t declared = ReadUInt(f, true, 4);
    f.Skip(12); // format, reserved, section length
    const std::int64_t count = std::min(declared, std::max<std::int64_t>(std::min(propertyEnd, f.Size()) - f.Position(), 0) / 8);
    const QByteArray pairs = f.ReadBytes(count * 8);
    const auto* pair = reinterpret_cast<const unsigned char*>(pairs.constData());
    const std::int64_t characters = f.Position();
    auto position = [&](std::int64_t i, int which) { return static_cast<std::int64_t>(Get32(pair + 8 * i + 4 * which, true)); };
    // Once the list is full nothing more can be shown.
    for (std::int64_t i = 0; i < count && result.Count < MaxItems; ++i) {
        const std::int64_t nameAt = position(i, 0), valueAt = position(i, 1);
        f.Seek(characters + 2 * nameAt);
        QString name = ReadUnicodeTextLEStop(f, shownUtf16Bytes(2 * (valueAt - nameAt)));
        f.Seek(characters + 2 * valueAt);
        const std::int64_t valueBytes = i + 1 < count ? 2 * (position(i + 1, 0) - valueAt) : f.Remaining();
        QString value = ReadUnicodeTextLEStop(f, shownUtf16Bytes(valueBytes));
        X3fPropertyText(name, value);
        AddContainerItem(result, name, value);
    }
}

// ---- QuickTime ----

std::int64_t SplitMilliseconds(std::int64_t ms, std::int64_t& minutes, std::int64_t& seconds)
{
    minutes = ms / 60000;
    seconds = ms / 1000 - 60 * minutes;
    return ms - 60000 * minutes - 1000 * seconds;
}

namespace {
// Once the result is full nothing more of a movie can be shown: its walks end there.
bool resultFull(const TMakerResult& result) { return result.Count >= MaxItems; }

void movieWalk(TExifFile& f, TMakerResult& result, int& budget);

// The user-data atoms from the file position to the end of the file: like the movie's walk it does
// not stop at the end of "udta", so the atoms behind it are listed too.
void userDataWalk(TExifFile& f, TMakerResult& result, int& budget)
{
    if (resultFull(result))
        return;
    walkAtoms(f, f.Position(), f.Size(), budget, [&](std::int64_t start, std::int64_t size, const QByteArray& type) {
        f.Seek(start + 8);
        if (type == "\xA9inf" || type == "\xA9" "fmt") {
            f.Skip(4); // text length and language
            const QString text = shownText(ReadTextSkipNul(f, shownBytes(size - 12)));
            AddContainerItem(result, type == "\xA9inf" ? QStringLiteral("コメント") : QStringLiteral("動画形式"), text);
        } else if (type == "TAGS")
            readPentaxTags(f, result);
        else
            AddContainerItem(result, shownText(type),
                             QStringLiteral("Offset:") + num(start) + QStringLiteral("  ") + num(size) +
                                 QStringLiteral("bytes"));
    });
}

// The movie's atoms from the file position to the end of the file (not only of "moov").
void movieWalk(TExifFile& f, TMakerResult& result, int& budget)
{
    if (resultFull(result))
        return;
    walkAtoms(f, f.Position(), f.Size(), budget, [&](std::int64_t start, std::int64_t, const QByteArray& type) {
        if (type == "udta") {
            f.Seek(start + 8);
            userDataWalk(f, result, budget);
        } else if (type == "mvhd") {
            f.Seek(start + 8);
            readMovieHeader(f, result);
        }
    });
}
} // namespace

void ReadQuickTime(TExifFile& f, bool, std::int64_t position, TMakerResult& result)
{
    resetResult(result);
    int budget = MaxMovieAtoms;
    walkAtoms(f, position, f.Size(), budget, [&](std::int64_t start, std::int64_t size, const QByteArray& type) {
        if (type == "PICT") {
            f.Seek(start + 148);
            if (ReadRawText(f, 4) != "jpeg")
                return;
            // The JPEG lies behind the first two 0xFF bytes in a row, inside the atom.
            const std::int64_t end = std::min(start + size, f.Size());
            std::uint8_t previous = 0xFF; // as the pair scanners start
            while (f.Position() < end) {
                const std::uint8_t b = ReadByte(f);
                if (previous == 0xFF && b == 0xFF) {
                    const std::int64_t offset = f.Position();
                    if (inFile(f, offset, start + size - offset)) {
                        result.PreviewOffset = offset;
                        result.PreviewLength = start + size - offset;
                    }
                    return;
                }
                previous = b;
            }
        } else if (type == "moov") {
            f.Seek(start + 8);
            movieWalk(f, result, budget);
        }
    });
}

void ReadQuickTimeMovie(TExifFile& f, bool, TMakerResult& result)
{
    int budget = MaxMovieAtoms;
    movieWalk(f, result, budget);
}

void ReadQuickTimeUserData(TExifFile& f, bool, TMakerResult& result)
{
    int budget = MaxMovieAtoms;
    userDataWalk(f, result, budget);
}

// ---- AVI ----

void ReadAvi(TExifFile& f, bool intel, std::int64_t, TMakerResult& result)
{
    resetResult(result);
    result.ExifPos = 0;
    if (f.Size() < 12)
        return;
    f.Seek(0);
    if (ReadRawText(f, 4) != "RIFF")
        return;
    const std::int64_t riffSize = ReadUInt(f, true, 4);
    if (ReadRawText(f, 4) != "AVI ")
        return;
    std::int64_t p = 12;
    for (int i = 0; i < MaxChunks; ++i) {
        if (p > f.Size() - 8)
            return;
        f.Seek(p);
        const QByteArray id = ReadRawText(f, 4);
        const std::int64_t size = ReadUInt(f, true, 4);
        if (size == 0 || p + 8 + size > riffSize + 12)
            return;
        if (id == "LIST" && size >= 4) {
            const QByteArray listType = ReadRawText(f, 4);
            if (listType == "hdrl" || listType == "INFO") {
                f.Seek(p + 8);
                ReadAviList(f, intel, result, size);
            }
        }
        // An odd-sized chunk is followed by a pad byte.
        p += 8 + size + (size & 1);
    }
}

void ReadAviList(TExifFile& f, bool intel, TMakerResult& result, std::int64_t listSize, int depth)
{
    const std::int64_t listStart = f.Position();
    const std::int64_t listEnd = listStart + listSize;
    const QByteArray listType = ReadRawText(f, 4);
    if (listType != "hdrl" && listType != "strl" && listType != "INFO")
        return;
    std::int64_t q = f.Position();
    for (int i = 0; i < MaxChunks; ++i) {
        // The list ends with its last chunk; the chunks behind it belong to the list around it.
        if (q >= listEnd || q > f.Size() - 8)
            return;
        f.Seek(q);
        const QByteArray id = ReadTextSkipNul(f, 4);
        const std::int64_t size = ReadLong(f, true);
        if (id.isEmpty() || size <= 0)
            return;
        if (id == "strd") {
            if (ReadRawText(f, 4) == "AVIF") {
                const std::int64_t exif = f.Position() + 4;
                if (exif < f.Size())
                    result.ExifPos = exif;
            }
        } else if (id == "strh") {
            const QByteArray streamType = ReadRawText(f, 4);
            if (streamType == "vids") {
                const QByteArray handler = ReadRawText(f, 4);
                AddContainerItem(result, QStringLiteral("ビデオ形式"),
                                 handler == "mjpg" ? QStringLiteral("Motion-JPEG") : shownText(handler));
            } else if (streamType == "auds") {
                const QByteArray handler = ReadTextSkipNul(f, 4);
                AddContainerItem(result, QStringLiteral("オーディオ形式"),
                                 handler.isEmpty() ? QStringLiteral("PCM") : shownText(handler));
            }
        } else if (id == "avih") {
            static const char* const names[] = {"dwMicroSecPerFrame", "dwMaxBytesPerSec", "dwReserved1",
                                                "dwFlags", "dwTotalFrames", "dwInitialFrames", "dwStreams",
                                                "dwSuggestedBufferSize", "dwWidth", "dwHeight", "dwScale",
                                                "dwRate", "dwStart"};
            for (const char* name : names)
                AddContainerItem(result, QString::fromLatin1(name), num(ReadLong(f, true)));
        } else if (id == "LIST") {
            if (depth < MaxAviDepth)
                ReadAviList(f, intel, result, size, depth + 1);
        } else if (id == "ISFT" || id == "IDIT") {
            const QString text = SjisToQString(ReadPaddedText(f, shownBytes(size)));
            AddContainerItem(result, id == "ISFT" ? QStringLiteral("作成ソフトウェア") : QStringLiteral("撮影日時"), text);
        }
        q += 8 + size + (size & 1);
    }
}
