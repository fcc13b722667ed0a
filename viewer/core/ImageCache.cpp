#include "viewer/core/ImageCache.h"

#include "viewer/core/NaturalKey.h"
#include "platform/ParallelChunks.h"
#include "platform/SafeFile.h"

#include "formats/BitmapHelpers.h"
#include "metadata/ExifFile.h"
#include "metadata/NumText.h"
#include "platform/TempFile.h"
#include "platform/Volumes.h"

#include <QAction>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// ---- list and lock ---------------------------------------------------------------------------

namespace {
// Parts of a list that are worth a thread of their own in the passes over its entries.
constexpr size_t EntriesPerPart = 8192;
} // namespace

TEntryLock::TEntryLock(TFileList& list, int index) : m_lock(list.Lock)
{
    if (index >= 0 && index < list.Count())
        m_entry = list.Items[static_cast<size_t>(index)].get();
}

// ---- cache streams ---------------------------------------------------------------------------

std::int64_t TCacheStream::Append(const void* data, std::int64_t length)
{
    const std::int64_t pos = Size();
    return WriteAt(pos, data, length) ? pos : -1;
}

void TCacheStream::AddFree(std::int64_t offset, std::int64_t length)
{
    m_freeByOffset.emplace(offset, length);
    m_freeByLength.emplace(length, offset);
    m_freeBytes += length;
}

void TCacheStream::RemoveFree(std::map<std::int64_t, std::int64_t>::iterator run)
{
    m_freeByLength.erase({run->second, run->first});
    m_freeBytes -= run->second;
    m_freeByOffset.erase(run);
}

void TCacheStream::Release(std::int64_t offset, std::int64_t length)
{
    const std::int64_t size = Size();
    if (offset < 0 || length <= 0 || offset > size || length > size - offset)
        return;
    std::int64_t start = offset, end = offset + length;
    auto next = m_freeByOffset.lower_bound(offset);
    if (next != m_freeByOffset.end() && next->first < end)
        return; // overlaps free space: given back twice
    if (next != m_freeByOffset.begin()) {
        const auto before = std::prev(next);
        if (before->first + before->second > start)
            return;
        if (before->first + before->second == start) {
            start = before->first;
            RemoveFree(before);
        }
    }
    next = m_freeByOffset.lower_bound(end);
    if (next != m_freeByOffset.end() && next->first == end) {
        end += next->second;
        RemoveFree(next);
    }
    if (end == size && SetSize(start))
        return;
    AddFree(start, end - start);
}

std::int64_t TCacheStream::Reuse(std::int64_t length)
{
    if (length <= 0)
        return -1;
    const auto fit = m_freeByLength.lower_bound({length, std::numeric_limits<std::int64_t>::min()});
    if (fit == m_freeByLength.end())
        return -1;
    const auto [runLength, offset] = *fit;
    if (runLength > Size() - offset) {
        ForgetFreeSpace(); // the stream was cut behind the list's back: nothing here is sure
        return -1;
    }
    RemoveFree(m_freeByOffset.find(offset));
    if (runLength > length)
        AddFree(offset + length, runLength - length);
    return offset;
}

void TCacheStream::ForgetFreeSpace()
{
    m_freeByOffset.clear();
    m_freeByLength.clear();
    m_freeBytes = 0;
}

TTempFileStream::TTempFileStream(const QString& prefix)
{
    const TTempFile f = CreateDeleteOnCloseTempFile(prefix);
    if (f.Fd < 0)
        throw std::runtime_error("cannot make the thumbnail cache's temporary file in " + TempFolder().toStdString()
                                 + ": " + std::strerror(errno));
    m_fd = f.Fd;
    TempFileName = f.Path;
}

TTempFileStream::~TTempFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::int64_t TTempFileStream::Size() const
{
    struct stat st {};
    return ::fstat(m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

bool TTempFileStream::SetSize(std::int64_t size) { return size >= 0 && ::ftruncate(m_fd, size) == 0; }

namespace {
// Runs a positioned read or write until all of Length is done; False on an error or end of file.
template <typename Byte, typename Io> bool transferAll(Io io, std::int64_t pos, Byte* p, std::int64_t length)
{
    if (pos < 0 || length < 0)
        return false;
    while (length > 0) {
        const ssize_t n = io(p, static_cast<size_t>(length), pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        pos += n;
        length -= n;
    }
    return true;
}
} // namespace

bool TTempFileStream::ReadAt(std::int64_t pos, void* data, std::int64_t length) const
{
    return transferAll([fd = m_fd](char* p, size_t n, off_t at) { return ::pread(fd, p, n, at); }, pos,
                       static_cast<char*>(data), length);
}

bool TTempFileStream::WriteAt(std::int64_t pos, const void* data, std::int64_t length)
{
    return transferAll([fd = m_fd](const char* p, size_t n, off_t at) { return ::pwrite(fd, p, n, at); }, pos,
                       static_cast<const char*>(data), length);
}

bool TMemoryStream::SetSize(std::int64_t size)
{
    if (size < 0)
        return false;
    try {
        m_data.resize(static_cast<size_t>(size));
        if (m_data.capacity() / 2 > m_data.size())
            m_data.shrink_to_fit(); // a stream cut back gives its memory back
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool TMemoryStream::ReadAt(std::int64_t pos, void* data, std::int64_t length) const
{
    if (pos < 0 || length < 0 || pos > Size() || length > Size() - pos)
        return false;
    std::copy_n(m_data.data() + pos, length, static_cast<char*>(data));
    return true;
}

bool TMemoryStream::WriteAt(std::int64_t pos, const void* data, std::int64_t length)
{
    if (pos < 0 || length < 0)
        return false;
    if (pos + length > Size() && !SetSize(pos + length))
        return false;
    std::copy_n(static_cast<const char*>(data), length, m_data.data() + pos);
    return true;
}

void CreateFileList(std::unique_ptr<TFileList>& list, std::unique_ptr<TCacheStream>& stream)
{
    list = std::make_unique<TFileList>();
    try {
        stream = std::make_unique<TTempFileStream>(QStringLiteral("FL"));
    } catch (const std::exception&) {
        stream = std::make_unique<TMemoryStream>();
    }
}

namespace {
void freeEntries(std::vector<std::unique_ptr<TImageCache>>& items)
{
    // The entries are freed in the order of their addresses, so that the allocator merges each block
    // with its freed neighbour at once instead of gathering scattered blocks over and over; and in
    // parts side by side, as the threads that made them left them in several heaps.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return std::less<>()(a.get(), b.get()); });
    ParallelChunks(items.size(), EntriesPerPart, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            items[i].reset();
    });
    items.clear();
}
} // namespace

TFileList::~TFileList() { freeEntries(Items); }

void ClearFileList(TFileList& list, TCacheStream* stream)
{
    std::lock_guard guard(list.Lock);
    freeEntries(list.Items);
    if (stream) {
        stream->SetSize(0);
        stream->ForgetFreeSpace();
    }
}

void FreeFileList(std::unique_ptr<TFileList>& list, std::unique_ptr<TCacheStream>& stream)
{
    list.reset();
    stream.reset();
}

// ---- kinds -----------------------------------------------------------------------------------

namespace {
// The kind of an extension (with its dot) in lower-case ASCII; 0 for any other.
TFileKind kindOfLowerExtension(std::string_view ext)
{
    static constexpr struct {
        std::string_view Ext;
        TFileKind Kind;
    } kinds[] = {
        {".jpg", 3},  {".jpeg", 3}, {".jpe", 3},  {".tif", 4},  {".tiff", 4}, {".nef", 4},  {".nsk", 4},
        {".srf", 4},  {".orf", 4},  {".mrw", 4},  {".pef", 4},  {".dcr", 4},  {".bmp", 5},  {".png", 6},
        {".pcx", 8},  {".psd", 9},  {".cr2", 11}, {".crw", 11}, {".raf", 12}, {".x3f", 14}, {".mov", 15},
        {".avi", 16}, {".erf", 17}, {".j2k", 18}, {".jp2", 18}, {".dng", 19},
    };
    for (const auto& k : kinds)
        if (k.Ext == ext)
            return k.Kind;
    return 0;
}

inline char asciiLower(char16_t c) { return static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c); }

// The kind of an ASCII file name of Length bytes.
TFileKind kindOfAsciiName(const char* name, size_t length)
{
    const void* dot = ::memrchr(name, '.', length);
    if (!dot)
        return 0;
    const char* ext = static_cast<const char*>(dot);
    const size_t n = static_cast<size_t>(name + length - ext);
    if (n > 6)
        return 0;
    char lower[6];
    for (size_t i = 0; i < n; ++i)
        lower[i] = asciiLower(static_cast<unsigned char>(ext[i]));
    return kindOfLowerExtension(std::string_view(lower, n));
}
} // namespace

TFileKind KindByExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || fileName.size() - dot > 6)
        return 0;
    const QStringView ext = QStringView(fileName).sliced(dot);
    std::string lower;
    for (const QChar c : ext) {
        if (c.unicode() >= 0x80) {
            // Lower-casing may turn a character outside ASCII into one inside it.
            lower.clear();
            for (const QChar f : ext.toString().toLower()) {
                if (f.unicode() >= 0x80)
                    return 0;
                lower += static_cast<char>(f.unicode());
            }
            return kindOfLowerExtension(lower);
        }
        lower += asciiLower(c.unicode());
    }
    return kindOfLowerExtension(lower);
}

QString KindName(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("ExifJPEG");
    case 2: return QStringLiteral("ExifTIFF");
    case 3: return QStringLiteral("JPEG");
    case 4: return QStringLiteral("TIFF");
    case 5: return QStringLiteral("Bitmap");
    case 6: return QStringLiteral("PNG");
    case 8: return QStringLiteral("PCX");
    case 9: return QStringLiteral("PSD");
    case 10: return QStringLiteral("TIFF/EP");
    case 11: return QStringLiteral("CRW RAW");
    case 12: return QStringLiteral("RAF RAW");
    case 13: return QStringLiteral("DCR RAW");
    case 14: return QStringLiteral("X3F RAW");
    case 15: return QStringLiteral("QuickTime");
    case 16: return QStringLiteral("AVI");
    case 17: return QStringLiteral("ERF RAW");
    case 18: return QStringLiteral("JPEG2000");
    case 19: return QStringLiteral("Digital Negative");
    default: return QStringLiteral("Unknown");
    }
}

QString KindTag(int kind)
{
    switch (kind) {
    case 1:
    case 3: return {};
    case 2:
    case 4: return QStringLiteral("TIF");
    case 5: return QStringLiteral("BMP");
    case 6: return QStringLiteral("PNG");
    case 8: return QStringLiteral("PCX");
    case 9: return QStringLiteral("PSD");
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 17: return QStringLiteral("RAW");
    case 15: return QStringLiteral("MOV");
    case 16: return QStringLiteral("AVI");
    case 18: return QStringLiteral("J2K");
    case 19: return QStringLiteral("DNG");
    default: return QStringLiteral("---");
    }
}

// ---- texts -----------------------------------------------------------------------------------

namespace {
// The number in decimal followed by Suffix, made in one go.
QString numberWith(std::int64_t value, std::string_view suffix)
{
    char text[48];
    char* end = std::to_chars(text, text + 24, value).ptr;
    end = std::copy(suffix.begin(), suffix.end(), end);
    return QString::fromLatin1(text, end - text);
}
} // namespace

QString ListSizeText(std::int64_t size)
{
    if (size <= 1023)
        return numberWith(size, " BYTE");
    if (size < 1048577)
        return numberWith(RoundHalfEven(static_cast<double>(size) / 1024), " KB");
    return FormatFixed(static_cast<double>(size) / 1024 / 1024, 2) + QStringLiteral(" MB");
}

QString RescanSizeText(std::int64_t size)
{
    if (size < 1024)
        return numberWith(size, "B");
    return numberWith(RoundHalfEven(static_cast<double>(size) / 1024), "KB");
}

namespace {
std::uint32_t dosFromTm(const std::tm& tm)
{
    const int year = tm.tm_year + 1900;
    if (year < 1980)
        return 1u << 16 | 1u << 21; // 1980-01-01 00:00:00
    if (year > 2107)
        return 127u << 25 | 12u << 21 | 31u << 16 | 23u << 11 | 59u << 5 | 29u;
    return static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(tm.tm_mon + 1) << 21
        | static_cast<std::uint32_t>(tm.tm_mday) << 16 | static_cast<std::uint32_t>(tm.tm_hour) << 11
        | static_cast<std::uint32_t>(tm.tm_min) << 5 | static_cast<std::uint32_t>(std::min(tm.tm_sec, 59) / 2);
}

// Local time of many file times: the conversion is made once per quarter of an hour of UTC, within
// which the offset from UTC cannot change, and the seconds are added to it.
class TLocalTimeCache {
public:
    // The local time of T (seconds since the epoch); 1980-01-01 00:00:00 when it has none.
    std::tm Local(std::int64_t t)
    {
        const std::int64_t bucket = t - ((t % 900) + 900) % 900;
        if (bucket != m_bucket) {
            const std::time_t b = static_cast<std::time_t>(bucket);
            m_ok = ::localtime_r(&b, &m_start) && m_start.tm_sec == 0 && m_start.tm_min % 15 == 0;
            m_bucket = bucket;
        }
        std::tm tm {};
        if (m_ok) {
            tm = m_start;
            const int d = static_cast<int>(t - bucket);
            tm.tm_min += d / 60;
            tm.tm_sec = d % 60;
        } else {
            const std::time_t tt = static_cast<std::time_t>(t);
            if (!::localtime_r(&tt, &tm)) {
                tm = std::tm {};
                tm.tm_year = 80;
                tm.tm_mday = 1;
            }
        }
        return tm;
    }

private:
    std::int64_t m_bucket = INT64_MIN;
    std::tm m_start {};
    bool m_ok = false;
};

// The date text of a last write at local time Tm, whose DOS date-time is Dos: the DOS form keeps
// the seconds only in steps of two, so the text takes the second itself (the years outside the DOS
// range show as the DOS date-time holds them).
QString fileDateText(const std::tm& tm, std::uint32_t dos)
{
    const int year = tm.tm_year + 1900;
    if (year < 1980 || year > 2107)
        return DosDateTimeText(dos);
    return ShortDateTimeText(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
}
} // namespace

QString DosDateTimeText(std::uint32_t d)
{
    return ShortDateTimeText(int(1980 + (d >> 25)), int((d >> 21) & 15), int((d >> 16) & 31), int((d >> 11) & 31),
                             int((d >> 5) & 63), int((d & 31) * 2));
}

QString FileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// ---- natural order and sorting ---------------------------------------------------------------

namespace {
inline bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
inline int sign(int v) { return (v > 0) - (v < 0); }
} // namespace

int NaturalCompare(QStringView a, QStringView b)
{
    // Names compare as sequences of tokens: a run of digits is one token and compares with another
    // run by its number (leading zeros aside); other characters compare by code unit, those below
    // '0' before every run and those above '9' after it. A name whose tokens are a prefix of the
    // other's comes first. Names with the same tokens are ordered by length, then by code units, so
    // only equal names compare equal.
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    const qsizetype na = a.size(), nb = b.size();
    qsizetype i = 0, j = 0;
    while (i < na && j < nb) {
        const QChar ca = pa[i], cb = pb[j];
        if (isDigit(ca) && isDigit(cb)) {
            qsizetype ei = i, ej = j;
            while (ei < na && isDigit(pa[ei]))
                ++ei;
            while (ej < nb && isDigit(pb[ej]))
                ++ej;
            qsizetype si = i, sj = j;
            while (si < ei - 1 && pa[si] == QLatin1Char('0'))
                ++si;
            while (sj < ej - 1 && pb[sj] == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj)
                if (pa[si] != pb[sj])
                    return pa[si] < pb[sj] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < na || j < nb)
        return i < na ? 1 : -1;
    if (na != nb)
        return na < nb ? -1 : 1;
    return sign(a.compare(b, Qt::CaseSensitive));
}

int CompareByName(const TImageCache& a, const TImageCache& b) { return NaturalCompare(a.Path, b.Path); }

namespace {
template <typename T> int compareValues(T x, T y) { return x != y ? (x < y ? -1 : 1) : 0; }

// The orders that compare one field and fall back to the name when it is equal.
int kindOrder(const TImageCache& a, const TImageCache& b) { return compareValues(a.Kind, b.Kind); }
int dateOrder(const TImageCache& a, const TImageCache& b) { return compareValues(a.FileDate, b.FileDate); }
int sizeOrder(const TImageCache& a, const TImageCache& b) { return compareValues(a.FileSize, b.FileSize); }
int pixelOrder(const TImageCache& a, const TImageCache& b)
{
    return compareValues(static_cast<std::int64_t>(a.Width) * a.Height, static_cast<std::int64_t>(b.Width) * b.Height);
}

int thenName(int (*order)(const TImageCache&, const TImageCache&), const TImageCache& a, const TImageCache& b)
{
    const int r = order(a, b);
    return r != 0 ? r : CompareByName(a, b);
}
} // namespace

int CompareByKind(const TImageCache& a, const TImageCache& b) { return thenName(kindOrder, a, b); }
int CompareByDate(const TImageCache& a, const TImageCache& b) { return thenName(dateOrder, a, b); }
int CompareBySize(const TImageCache& a, const TImageCache& b) { return thenName(sizeOrder, a, b); }
int CompareByPixels(const TImageCache& a, const TImageCache& b) { return thenName(pixelOrder, a, b); }

int CompareByInfoItem(const TImageCache& a, const TImageCache& b, int key)
{
    if (!a.Exif || !b.Exif)
        return a.Exif ? 1 : b.Exif ? -1 : 0;
    // Descending: the second entry's text against the first's.
    return NaturalCompare(GetExifText(key, *b.Exif), GetExifText(key, *a.Exif));
}

namespace {
// A record of the sort: the compared field, then the head of the entry's natural-order key, and only
// when both are equal the rest of the key. The records and the keys lie side by side, so that a sort
// does not walk the entries or their texts.
struct TSortRecord {
    std::uint64_t High;
    std::uint64_t Low;
    std::int64_t Field;
    size_t Index;
};

// The records of Items in their order, with the keys of Text(entry) in Keys and Field(entry) as field.
template <typename Text, typename Field>
std::vector<TSortRecord> makeRecords(const std::vector<std::unique_ptr<TImageCache>>& items, TNaturalKeys& keys, Text text,
                                     Field field)
{
    std::vector<TSortRecord> records(items.size());
    std::vector<TNaturalKeys> parts(ParallelPartCount(items.size(), EntriesPerPart));
    ParallelChunks(items.size(), EntriesPerPart, [&](size_t part, size_t begin, size_t end) {
        TNaturalKeys& k = parts[part];
        k.Reserve(end - begin, (end - begin) * 32);
        for (size_t i = begin; i < end; ++i) {
            k.Add(text(*items[i]));
            records[i] = {k.HeadHigh(i - begin), k.HeadLow(i - begin), field(*items[i]), i};
        }
    });
    keys = std::move(parts.front());
    for (size_t p = 1; p < parts.size(); ++p)
        keys.Append(parts[p]);
    return records;
}
} // namespace

void SortFileList(TFileList& list, int order, const TSortKeys& keys)
{
    std::lock_guard guard(list.Lock);
    auto& items = list.Items;
    if (items.size() < 2 || order < soInfoItem || order > soPixels)
        return;
    TNaturalKeys texts;
    auto textLess = [&](const TSortRecord& a, const TSortRecord& b) {
        if (a.High != b.High)
            return a.High < b.High;
        if (a.Low != b.Low)
            return a.Low < b.Low;
        return texts.Compare(a.Index, b.Index) < 0;
    };
    std::vector<TSortRecord> sorted;
    if (order == soInfoItem) {
        // Entries without metadata first, among themselves as they were; the others by the item's
        // text, descending. By the secondary item first, so that it decides among equal primary texts.
        auto byItem = [&](int key) {
            std::vector<TSortRecord> fresh = makeRecords(
                items, texts, [key](const TImageCache& e) { return e.Exif ? GetExifText(key, *e.Exif) : QString(); },
                [](const TImageCache& e) { return e.Exif ? 1 : 0; });
            if (sorted.empty())
                sorted = std::move(fresh);
            else // keep the order of the sort before
                for (TSortRecord& r : sorted)
                    r = fresh[r.Index];
            ParallelStableSort(sorted, [&](const TSortRecord& a, const TSortRecord& b) {
                if (a.Field != b.Field)
                    return a.Field < b.Field;
                return a.Field != 0 && textLess(b, a);
            }, EntriesPerPart);
        };
        if (keys.Secondary != 0)
            byItem(keys.Secondary);
        byItem(keys.Primary);
    } else {
        // The entries of a list normally share one folder; then the names alone decide wherever the
        // paths would, and the keys need not hold the folder part.
        const qsizetype folderLength = items.front()->Path.lastIndexOf(QLatin1Char('/')) + 1;
        const QStringView folder = QStringView(items.front()->Path).first(folderLength);
        std::atomic<bool> oneFolder {true};
        ParallelChunks(items.size(), EntriesPerPart, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end && oneFolder.load(std::memory_order_relaxed); ++i) {
                const QString& p = items[i]->Path;
                if (p.size() <= folderLength || QStringView(p).first(folderLength) != folder
                    || p.indexOf(QLatin1Char('/'), folderLength) >= 0)
                    oneFolder.store(false, std::memory_order_relaxed);
            }
        });
        const qsizetype skip = oneFolder.load() ? folderLength : 0;
        sorted = makeRecords(items, texts, [skip](const TImageCache& e) { return QStringView(e.Path).sliced(skip); },
                             [order](const TImageCache& e) -> std::int64_t {
                                 switch (order) {
                                 case soKind: return e.Kind;
                                 case soDate: return e.FileDate;
                                 case soSize: return e.FileSize;
                                 case soPixels: return static_cast<std::int64_t>(e.Width) * e.Height;
                                 default: return 0;
                                 }
                             });
        ParallelStableSort(sorted, [&](const TSortRecord& a, const TSortRecord& b) {
            return a.Field != b.Field ? a.Field < b.Field : textLess(a, b);
        }, EntriesPerPart);
    }
    std::vector<std::unique_ptr<TImageCache>> reordered;
    reordered.reserve(items.size());
    for (const TSortRecord& r : sorted)
        reordered.push_back(std::move(items[r.Index]));
    items = std::move(reordered);
}

// ---- listing ---------------------------------------------------------------------------------

namespace {
// A visible regular picture file of the folder being listed.
struct TFoundFile {
    QLatin1StringView Ascii; // the name, when it is plain ASCII
    QString Other;           // else the name decoded
    TFileKind Kind = 0;
    std::int64_t Size = 0;
    std::int64_t Time = 0;   // last write, nanoseconds since the epoch
    std::int64_t Seconds = 0;
    bool ReadOnly = false;

    qsizetype NameLength() const { return Other.isNull() ? Ascii.size() : Other.size(); }
    void AppendNameTo(QString& s) const
    {
        if (Other.isNull())
            s.append(Ascii);
        else
            s.append(Other);
    }
};

QString pathOf(const QString& base, const TFoundFile& f)
{
    QString path;
    path.reserve(base.size() + f.NameLength());
    path.append(base);
    f.AppendNameTo(path);
    return path;
}

// Runs Work(place, found file, local times) for every visible regular picture file of the folder:
// Places gets one default place per candidate name, in the folder's order, and Work fills the
// place of each file that turns out to be a picture file. Parts of the folder run side by side,
// each on one thread in the folder's order. Names that are not valid UTF-8 cannot be addressed
// through the rest of the program; they are counted, not listed. Leftovers, when given, gets the
// names of the program's own temporary files in the folder (never listed either).
template <typename T, typename F>
int forEachPicture(const QString& folder, std::vector<T>& places, F work, QStringList* leftovers = nullptr)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    // First the names, which only one thread can read, with the kinds that the names give.
    struct TName {
        size_t Offset;
        size_t Length;
        TFileKind Kind;
        bool Ascii;
    };
    std::vector<char> bytes;
    std::vector<TName> names;
    while (const dirent* e = ::readdir(dir)) {
        const char* raw = e->d_name;
        if (leftovers && e->d_type != DT_DIR) {
            const size_t length = std::strlen(raw);
            if (length > 4 && std::memcmp(raw + length - 4, ".tmp", 4) == 0) {
                const QString name = QFile::decodeName(raw);
                if (IsOwnTempName(name))
                    leftovers->append(name);
            }
        }
        if (raw[0] == '.' || e->d_type == DT_DIR)
            continue; // hidden, the "." and ".." entries, and folders
        const size_t length = std::strlen(raw);
        const bool ascii = std::all_of(raw, raw + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const TFileKind kind = ascii ? kindOfAsciiName(raw, length) : KindByExtension(QFile::decodeName(raw));
        if (kind == 0)
            continue;
        names.push_back({bytes.size(), length, kind, ascii});
        bytes.insert(bytes.end(), raw, raw + length + 1);
    }
    // Then the status of each, and the work.
    const int dfd = ::dirfd(dir);
    places.resize(names.size());
    std::atomic<int> unreadable {0};
    ParallelChunks(names.size(), 2048, [&](size_t begin, size_t end) {
        TLocalTimeCache times;
        for (size_t i = begin; i < end; ++i) {
            const TName& n = names[i];
            const char* raw = bytes.data() + n.Offset;
            struct stat st {};
            if (::fstatat(dfd, raw, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            TFoundFile f;
            if (n.Ascii) {
                f.Ascii = QLatin1StringView(raw, static_cast<qsizetype>(n.Length));
            } else {
                const QByteArray b = QByteArray::fromRawData(raw, static_cast<qsizetype>(n.Length));
                f.Other = QFile::decodeName(b);
                if (QFile::encodeName(f.Other) != b) {
                    unreadable.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
            }
            f.Kind = n.Kind;
            f.Size = static_cast<std::int64_t>(st.st_size);
            f.Seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
            f.Time = f.Seconds * 1000000000 + st.st_mtim.tv_nsec;
            f.ReadOnly = (st.st_mode & S_IWUSR) == 0;
            work(places[i], f, times);
        }
    });
    return unreadable.load();
}

// A new entry; its size text is in the form of a listing, or with Rescanned of a rescan.
std::unique_ptr<TImageCache> makeEntry(const QString& folder, const TFoundFile& f,
                                      TLocalTimeCache& times, bool rescanned = false)
{
    auto entry = std::make_unique<TImageCache>();
    entry->Kind = f.Kind;
    entry->Path = pathOf(folder, f);
    entry->FileSize = f.Size;
    entry->FileTime = f.Time;
    const std::tm written = times.Local(f.Seconds);
    entry->FileDate = dosFromTm(written);
    entry->ReadOnly = f.ReadOnly ? 1 : 0;
    entry->SizeText = rescanned ? RescanSizeText(entry->FileSize) : ListSizeText(entry->FileSize);
    entry->DateText = fileDateText(written, entry->FileDate);
    return entry;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Moves the entries that are there to the end of List, in their order.
void appendEntries(std::vector<std::unique_ptr<TImageCache>>& list, std::vector<std::unique_ptr<TImageCache>>& places)
{
    list.reserve(list.size() + places.size());
    for (auto& e : places)
        if (e)
            list.push_back(std::move(e));
}
} // namespace

TListResult ListFolder(TFileList& list, const QString& folder, TCacheStream* stream, int order, const TSortKeys& keys)
{
    ClearFileList(list, stream);
    TListResult r;
    if (!FolderWatchable(folder))
        return r;
    const QString base = withSlash(folder);
    std::vector<std::unique_ptr<TImageCache>> places;
    QStringList leftovers;
    r.Unreadable = forEachPicture(
        base, places,
        [&](std::unique_ptr<TImageCache>& place, const TFoundFile& f, TLocalTimeCache& times) {
            place = makeEntry(base, f, times);
        },
        &leftovers);
    // Temporary files that a killed process left behind are cleared when their folder is listed.
    if (!leftovers.isEmpty())
        RemoveStaleTempFiles(base, leftovers);
    std::vector<std::unique_ptr<TImageCache>> found;
    appendEntries(found, places);
    {
        std::lock_guard guard(list.Lock);
        list.Items = std::move(found);
        SortFileList(list, order, keys);
        r.Count = list.Count();
    }
    r.Changed = true;
    return r;
}

TListResult RescanFolder(TFileList& list, const QString& folder, TCacheStream* stream, int order,
                         const TSortKeys& keys)
{
    std::lock_guard guard(list.Lock);
    const QString base = withSlash(folder);
    QHash<QString, size_t> old;
    old.reserve(static_cast<qsizetype>(list.Items.size()));
    for (size_t i = 0; i < list.Items.size(); ++i)
        old.insert(list.Items[i]->Path, i);
    // Per file of the folder: the old entry of its path, and a new entry unless the old one is
    // unchanged. The workers only read the old entries.
    struct TSeen {
        size_t Old = SIZE_MAX;
        std::unique_ptr<TImageCache> Fresh;
    };
    std::vector<TSeen> seen;
    TListResult r;
    r.Unreadable = forEachPicture(base, seen, [&](TSeen& s, const TFoundFile& f, TLocalTimeCache& times) {
        std::uint8_t marked = 0;
        const auto it = old.constFind(pathOf(base, f));
        if (it != old.constEnd()) {
            const TImageCache& e = *list.Items[*it];
            if (e.FileSize == f.Size && e.FileTime == f.Time) {
                s.Old = *it;
                return;
            }
            marked = e.Marked;
        }
        s.Fresh = makeEntry(base, f, times, true);
        s.Fresh->Marked = marked;
    });
    std::vector<bool> kept(list.Items.size(), false);
    bool added = false;
    for (TSeen& s : seen) {
        if (s.Fresh)
            added = true;
        else if (s.Old != SIZE_MAX && kept[s.Old])
            s.Old = SIZE_MAX; // a name that the folder gave twice is listed once
        else if (s.Old != SIZE_MAX)
            kept[s.Old] = true;
    }
    const bool leftOver = std::find(kept.begin(), kept.end(), false) != kept.end();
    if (added || leftOver) {
        std::vector<std::unique_ptr<TImageCache>> items;
        items.reserve(seen.size());
        for (TSeen& s : seen) {
            if (s.Fresh)
                items.push_back(std::move(s.Fresh));
            else if (s.Old != SIZE_MAX)
                items.push_back(std::move(list.Items[s.Old]));
        }
        // The left-over old entries go with the old vector, and their thumbnails' and histograms'
        // space is free.
        if (stream)
            for (const auto& gone : list.Items) {
                if (gone && gone->ThumbOffset >= 0)
                    if (const std::int64_t slot = CachedThumbnailSlot(*stream, gone->ThumbOffset); slot > 0)
                        stream->Release(gone->ThumbOffset, slot);
                if (gone && gone->HistCached == 10)
                    stream->Release(gone->HistOffset, sizeof(THistogramData));
            }
        list.Items = std::move(items);
        SortFileList(list, order, keys);
        r.Changed = true;
    }
    r.Count = list.Count();
    return r;
}

// ---- drives ----------------------------------------------------------------------------------

bool DriveHasMedium(const QString& root) { return VolumeHasMedium(root); }

bool FolderWatchable(const QString& folder)
{
    const TVolume v = VolumeOfPath(folder);
    if (v.Root.isEmpty() || !v.Removable)
        return true;
    return DriveHasMedium(v.Root);
}

// ---- summary and columns ---------------------------------------------------------------------

void ExifSummary(const TImageCache& entry, QString& text)
{
    if (!entry.Exif)
        return;
    const TExifData& x = *entry.Exif;
    auto first = [&](std::initializer_list<int> keys) {
        for (int k : keys) {
            QString s = GetExifText(k, x);
            if (!s.isEmpty())
                return s;
        }
        return QString();
    };
    auto add = [&](const QString& prefix, const QString& value, const QString& suffix = {}) {
        if (!value.isEmpty())
            text += prefix + value + suffix;
    };
    const QString two = QStringLiteral("  ");
    add(two, first({37377, 33434}));
    add(two, first({37378, 33437}));
    add(two, GetExifText(37380, x));
    add(QStringLiteral("  W/B:"), GetWhiteBalanceText(x));
    QString flash = GetExifText(37385, x);
    if (flash.isEmpty())
        flash = GetMakerText(0x91001C, x.Maker);
    add(QStringLiteral("  Flash:"), flash);
    QString focal = GetExifText(41989, x);
    if (!focal.isEmpty())
        focal += QStringLiteral("/35mm換算");
    else {
        focal = GetExifText(37386, x);
        if (focal.isEmpty())
            focal = GetMakerText(2232361, x.Maker);
    }
    add(two, focal);
    add(QStringLiteral("   ["), first({34850, 0x910014}), QStringLiteral("] "));
    QString iso = GetExifText(34855, x);
    if (iso.isEmpty()) {
        iso = GetExifText(0x1F0014, x);
        if (iso.contains(QStringLiteral("Unknown")))
            iso.clear();
    }
    add(QStringLiteral("  ISO"), iso);
    text += two + GetExifText(36867, x);
    text += two + GetExifText(272, x);
}

const std::array<QString, ColumnTextCount>& ColumnTexts(TImageCache& entry, const TListConfigs& columns)
{
    if (entry.ColumnsCached)
        return entry.ColumnTexts;
    const int n = std::min<int>(columns.Count, ColumnTextCount);
    for (int c = 0; c < ColumnTextCount; ++c) {
        QString s;
        if (c < n) {
            const TListConfig& col = columns.Items[static_cast<size_t>(c)];
            if (col.Kind == 100) {
                switch (col.Keys[0]) {
                case 0: s = FileNameOf(entry.Path); break;
                case 1: s = KindName(entry.Kind); break;
                case 2: s = entry.SizeText; break;
                case 3: s = entry.DateText; break;
                default: break;
                }
            } else if (col.Kind == 110 && entry.Exif) {
                for (int k : col.Keys) {
                    if (k == 0)
                        break;
                    s = GetExifText(k, *entry.Exif);
                    if (!s.isEmpty())
                        break;
                }
            } else if (col.Kind == 130 && entry.Exif) {
                s = GetWhiteBalanceText(*entry.Exif);
            }
        }
        entry.ColumnTexts[static_cast<size_t>(c)] = s;
    }
    entry.ColumnsCached = 1;
    return entry.ColumnTexts;
}

void DefaultColumns(TListConfigs& columns)
{
    struct Row {
        const char* title;
        std::uint8_t kind;
        std::initializer_list<std::int32_t> keys;
        std::int32_t width;
        std::uint8_t align;
    };
    const Row rows[] = {
        {"ファイル名", 100, {0}, 150, 0},
        {"種類", 100, {1}, 80, 0},
        {"シャッタースピード", 110, {37377, 33434}, 80, 0},
        {"絞り", 110, {37378, 33437}, 60, 0},
        {"露出補正", 110, {37380}, 60, 0},
        {"W/B", 130, {}, 70, 0},
        {"フラッシュ", 110, {37385, 0x91001C}, 50, 0},
        {"AE", 110, {34850, 0x910014}, 100, 0},
        {"ズーム", 110, {37386, 0x91F001, 2232361}, 100, 0},
        {"撮影日時", 110, {36867, 0x91F002}, 100, 0},
        {"サイズ", 100, {2}, 80, 1},
        {"更新日時", 100, {3}, 100, 0},
        {"", 0, {}, 0, 0},
    };
    columns = TListConfigs();
    for (const Row& r : rows) {
        TListConfig& c = columns.Items[columns.Count++];
        c.Title = QString::fromUtf8(r.title);
        c.Kind = r.kind;
        std::copy(r.keys.begin(), r.keys.end(), c.Keys.begin());
        c.Width = r.width;
        c.Alignment = r.align;
    }
}

// ---- rectangles and command lists ------------------------------------------------------------

QRect ShrinkRect(const QRect& rect, int n) { return rect.adjusted(n, n, -n, -n); }

QRect FitRect(int w, int h, int boxW, int boxH, int left, int top)
{
    if (w <= 0 || h <= 0 || boxW <= 0 || boxH <= 0)
        return QRect(left, top, std::max(boxW, 0), std::max(boxH, 0));
    const float rw = static_cast<float>(w) / static_cast<float>(boxW);
    const float rh = static_cast<float>(h) / static_cast<float>(boxH);
    if (rh < rw) {
        const int t = static_cast<int>(RoundHalfEven(top + (boxH - h / rw) / 2.0));
        const int b = static_cast<int>(RoundHalfEven(top + (boxH + h / rw) / 2.0));
        return QRect(left, t, boxW, b - t);
    }
    const int l = static_cast<int>(RoundHalfEven(left + (boxW - w / rh) / 2.0));
    const int r = static_cast<int>(RoundHalfEven(left + (boxW + w / rh) / 2.0));
    return QRect(l, top, r - l, boxH);
}

void EnableMenuItems(const QList<QAction*>& items)
{
    for (QAction* a : items)
        if (a)
            a->setEnabled(true);
}

void DisableMenuItems(const QList<QAction*>& items)
{
    for (QAction* a : items)
        if (a)
            a->setEnabled(false);
}

// ---- cached thumbnails ----------------------------------------------------------------------

namespace {
constexpr int BmpHeaderSize = 54;
// A cached thumbnail is small; a header claiming more is not one.
constexpr int MaxCachedSide = 4096;

int bmpRowBytes(int width) { return ((width * 24 + 31) / 32) * 4; }

void putLe(QByteArray& b, int at, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

QByteArray bmpImage(const QImage& source)
{
    const QImage image = source.format() == QImage::Format_BGR888 ? source : source.convertToFormat(QImage::Format_BGR888);
    const int w = image.width(), h = image.height(), row = bmpRowBytes(w);
    QByteArray b(BmpHeaderSize + row * h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    putLe(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    putLe(b, 10, BmpHeaderSize, 4);
    putLe(b, 14, 40, 4);
    putLe(b, 18, static_cast<std::uint32_t>(w), 4);
    putLe(b, 22, static_cast<std::uint32_t>(h), 4);
    putLe(b, 26, 1, 2);
    putLe(b, 28, 24, 2);
    putLe(b, 34, static_cast<std::uint32_t>(row * h), 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(b.data() + BmpHeaderSize + static_cast<qsizetype>(h - 1 - y) * row, image.constScanLine(y),
                    static_cast<size_t>(w) * 3);
    return b;
}

// The headers of the cached thumbnail at Offset, checked: a 24-bit picture of a thumbnail's size
// whose rows lie whole in the stream.
struct TCachedHeader {
    std::uint32_t DataOffset = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int64_t Length = 0; // of the rows
};

bool readCachedHeader(const TCacheStream& stream, std::int64_t offset, TCachedHeader& header)
{
    unsigned char h[BmpHeaderSize];
    if (offset < 0 || offset + BmpHeaderSize > stream.Size() || !stream.ReadAt(offset, h, BmpHeaderSize))
        return false;
    const std::uint32_t dataOffset = Get32(h + 10, true);
    const std::int32_t w = static_cast<std::int32_t>(Get32(h + 18, true));
    const std::int32_t height = static_cast<std::int32_t>(Get32(h + 22, true));
    if (h[0] != 'B' || h[1] != 'M' || Get16(h + 28, true) != 24 || w <= 0 || height <= 0 || w > MaxCachedSide ||
        height > MaxCachedSide || dataOffset < BmpHeaderSize || dataOffset > 1024)
        return false;
    const std::int64_t length = static_cast<std::int64_t>(bmpRowBytes(w)) * height;
    if (offset + dataOffset + length > stream.Size())
        return false;
    header = {dataOffset, w, height, length};
    return true;
}
} // namespace

std::int64_t WriteCachedThumbnail(TCacheStream& stream, const QImage& thumb)
{
    if (thumb.isNull() || thumb.width() > MaxCachedSide || thumb.height() > MaxCachedSide)
        return -1;
    const QByteArray bmp = bmpImage(thumb);
    const int growth = RotatedDibGrowth(thumb.width(), thumb.height());
    const std::int64_t slot = bmp.size() + growth;
    if (const std::int64_t offset = stream.Reuse(slot); offset >= 0) {
        if (stream.WriteAt(offset, bmp.constData(), bmp.size()))
            return offset;
        stream.Release(offset, slot);
        return -1;
    }
    const std::int64_t offset = stream.Append(bmp.constData(), bmp.size());
    if (offset < 0)
        return -1;
    if (growth > 0 && !stream.SetSize(offset + slot))
        return -1;
    return offset;
}

void ForgetFileDate(TFileList& list, const QString& path)
{
    std::lock_guard lock(list.Lock);
    for (const auto& e : list.Items)
        if (e->Path == path) {
            e->DateText.clear();
            e->FileDate = 0;
            e->FileTime = 0;
        }
}

bool WriteCachedHistogram(TCacheStream& stream, TImageCache& entry, const THistogramData& data)
{
    constexpr std::int64_t size = sizeof(THistogramData);
    if (entry.HistCached == 10)
        return stream.WriteAt(entry.HistOffset, &data, size);
    std::int64_t offset = stream.Reuse(size);
    if (offset >= 0 && !stream.WriteAt(offset, &data, size)) {
        stream.Release(offset, size);
        offset = -1;
    }
    if (offset < 0)
        offset = stream.Append(&data, size);
    if (offset < 0)
        return false;
    entry.HistOffset = offset;
    entry.HistCached = 10;
    return true;
}

bool ReadCachedHistogram(const TCacheStream& stream, const TImageCache& entry, THistogramData& data)
{
    constexpr std::int64_t size = sizeof(THistogramData);
    return entry.HistCached == 10 && entry.HistOffset >= 0 && entry.HistOffset <= stream.Size() - size
        && stream.ReadAt(entry.HistOffset, &data, size);
}

std::int64_t CachedThumbnailSlot(const TCacheStream& stream, std::int64_t offset)
{
    TCachedHeader h;
    if (!readCachedHeader(stream, offset, h) || h.DataOffset != BmpHeaderSize)
        return 0;
    const std::int64_t slot = BmpHeaderSize + h.Length + RotatedDibGrowth(h.Width, h.Height);
    return slot <= stream.Size() - offset ? slot : 0;
}

bool ReadCachedThumbnail(const TCacheStream& stream, std::int64_t offset, QImage& thumb)
{
    TCachedHeader h;
    if (!readCachedHeader(stream, offset, h))
        return false;
    const std::uint32_t dataOffset = h.DataOffset;
    const std::int32_t w = h.Width, height = h.Height;
    const int row = bmpRowBytes(w);
    const std::int64_t length = h.Length;
    QByteArray pixels(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!stream.ReadAt(offset + dataOffset, pixels.data(), length))
        return false;
    QImage image(w, height, QImage::Format_BGR888);
    if (image.isNull())
        return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.constData() + static_cast<qsizetype>(height - 1 - y) * row,
                    static_cast<size_t>(w) * 3);
    thumb = std::move(image);
    return true;
}

bool RotateCachedThumbnail(TCacheStream& stream, std::int64_t offset, int code)
{
    QImage thumb;
    if (!ReadCachedThumbnail(stream, offset, thumb))
        return false;
    const int angle = code == 1 ? 270 : code == 2 ? 180 : code == 3 ? 90 : code;
    const QImage turned = RotateBitmap(angle, thumb);
    if (turned.isNull())
        return false;
    const QByteArray bmp = bmpImage(turned);
    return stream.WriteAt(offset, bmp.constData(), bmp.size());
}
