/*
 * Serves picture-file reads through one descriptor with pread, so the descriptor's own offset
 * never matters and the object keeps its position in m_pos. Small reads and views are copied out
 * of a 32 KiB window that fill places at a page boundary when it can. Reads of BufferSize bytes or
 * more bypass the window and leave it as it was. The number and text readers below all go through
 * Read or ReadBytes, so each of them raises EExifRead at the end of the file instead of returning
 * short data. Open must succeed before any read, and Close also empties the window.
 */
#include "metadata/ExifFile.h"

#include "platform/UserFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every bounds failure goes through here, so callers can catch one exception type for a short or
// damaged file.
[[noreturn]] void raisePastEnd() { throw EExifRead("read past the end of the file"); }

// Reads exactly Count bytes at Position.
void readFully(int fd, unsigned char* dest, std::int64_t count, std::int64_t position)
{
    std::int64_t done = 0;
    // pread may return fewer bytes than asked, so the loop goes on at the advanced offset until
    // Count is done. A return of 0 (the file shorter than its size said) or an error other than
    // EINTR raises instead of looping forever.
    while (done < count) {
        const ssize_t n = ::pread(fd, dest + done, static_cast<size_t>(count - done), static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EExifRead("the file cannot be read");
        done += n;
    }
}
} // namespace

bool TExifFile::Open(const QString& fileName)
{
    // Dropping any old descriptor first lets one object be reused for several files. The window is
    // emptied below, so no bytes of the old file are served.
    Close();
    std::int64_t size = 0;
    const int fd = OpenUserFile(fileName, &size);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_size = size;
    m_pos = 0;
    m_bufStart = 0;
    m_bufLength = 0;
    return true;
}

void TExifFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_pos = 0;
    // Zeroing the window length makes a later Open refill the window rather than serve bytes that
    // belong to the closed file.
    m_bufLength = 0;
}

void TExifFile::Seek(std::int64_t pos)
{
    // Pos equal to Size is allowed: the position then stands at the end, and the next read of one
    // byte or more raises.
    if (pos < 0 || pos > m_size)
        raisePastEnd();
    m_pos = pos;
}

void TExifFile::fill(std::int64_t pos, std::int64_t count)
{
    // The window is marked empty before reading, so that if readFully raises, the half-overwritten
    // buffer is never served.
    m_bufLength = 0;
    // The window starts at the page boundary below Pos when it still holds the bytes asked for: the
    // readers step back a little as often as forward (a signature test, then the walk from the start;
    // an IFD, then the values it points to), and such steps stay inside the window.
    std::int64_t start = pos & ~std::int64_t(4095);
    // Example: Pos 5000 and Count 100 give start 4096, and 5100 fits below 4096 + 32768, so the
    // window begins at the page. Pos 40000 and Count 30000 give start 36864, whose window would
    // end at 69632, short of 70000, so the window begins at Pos itself.
    if (pos + count > start + BufferSize)
        start = pos;
    // Near the end of the file the window is shorter than BufferSize. Since callers have checked
    // Count against Size - Pos, it still covers the bytes asked for.
    const std::int64_t want = std::min<std::int64_t>(BufferSize, m_size - start);
    readFully(m_fd, m_buffer, want, start);
    m_bufStart = start;
    m_bufLength = want;
}

void TExifFile::Read(void* dest, std::int64_t count)
{
    // Written as Count > Size - Pos rather than Pos + Count > Size, so a huge Count cannot
    // overflow past the check.
    if (count < 0 || m_fd < 0 || count > m_size - m_pos)
        raisePastEnd();
    if (count == 0)
        return;
    auto* out = static_cast<unsigned char*>(dest);
    // Reads as large as the window go straight into Dest and leave the window untouched, so it can
    // still serve the small reads around them.
    if (count >= BufferSize) {
        readFully(m_fd, out, count, m_pos);
        m_pos += count;
        return;
    }
    // The window is refilled only when the bytes asked for are not all inside it.
    if (m_pos < m_bufStart || m_pos + count > m_bufStart + m_bufLength)
        fill(m_pos, count);
    std::memcpy(out, m_buffer + (m_pos - m_bufStart), static_cast<size_t>(count));
    m_pos += count;
}

const unsigned char* TExifFile::ReadView(std::int64_t count)
{
    if (count < 0 || m_fd < 0 || count > m_size - m_pos)
        raisePastEnd();
    // A view must lie inside the buffer, so a longer span is refused before the position moves,
    // and the caller can fall back to Read or ReadBytes.
    if (count > BufferSize)
        return nullptr;
    if (m_pos < m_bufStart || m_pos + count > m_bufStart + m_bufLength)
        fill(m_pos, count);
    const unsigned char* view = m_buffer + (m_pos - m_bufStart);
    m_pos += count;
    return view;
}

QByteArray TExifFile::ReadBytes(std::int64_t count)
{
    // Checked before the allocation: a length field of gigabytes raises here instead of allocating
    // and then failing in Read.
    if (count < 0 || count > m_size - m_pos)
        raisePastEnd();
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    Read(bytes.data(), count);
    return bytes;
}

// ---- numbers without the file ----

std::uint16_t SwapWord(std::uint16_t value) { return static_cast<std::uint16_t>((value >> 8) | (value << 8)); }

std::uint32_t SwapLong(std::uint32_t value)
{
    // Example: 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void ReverseBytes8(void* value)
{
    auto* b = static_cast<unsigned char*>(value);
    // Swapping the four outer-to-inner pairs reverses all eight bytes.
    for (int i = 0; i < 4; ++i)
        std::swap(b[i], b[7 - i]);
}

int TiffTypeSize(int type)
{
    // Indexed by TIFF type number. Index 0 and any type outside 1 to 12 count as one byte, so even
    // a bad type gives a finite size.
    static constexpr int sizes[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type >= 0 && type <= 12 ? sizes[type] : 1;
}

QString UnknownValueText(std::int64_t value) { return QStringLiteral("Unknown (%1)").arg(value); }

QString MakerNoteFormatText(const QString& label, std::int64_t count, std::int64_t offset)
{
    return QStringLiteral("%1 Format : %2Bytes (Offset:%3)").arg(label).arg(count).arg(offset);
}

std::uint16_t Get16(const unsigned char* p, bool intel)
{
    // Example: the bytes 34 12 give 0x1234 with Intel set and 0x3412 without.
    return static_cast<std::uint16_t>(intel ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]);
}

std::uint32_t Get32(const unsigned char* p, bool intel)
{
    return intel ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                 : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// ---- number reads ----

std::uint8_t ReadByte(TExifFile& f)
{
    std::uint8_t b;
    f.Read(&b, 1);
    return b;
}

std::uint32_t ReadUInt(TExifFile& f, bool intel, int count)
{
    // Only 1 to 4 bytes fit the 32-bit result.
    if (count < 1 || count > 4)
        throw EExifRead("bad width of a number");
    unsigned char b[4];
    f.Read(b, count);
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        // Intel order visits the bytes from last to first, so the last byte ends up most
        // significant. The bytes 01 02 03 give 0x030201 with Intel set and 0x010203 without.
        const int k = intel ? count - 1 - i : i;
        v = (v << 8) | b[k];
    }
    return v;
}

std::uint16_t ReadWord(TExifFile& f, bool intel) { return static_cast<std::uint16_t>(ReadUInt(f, intel, 2)); }

// The four bytes are read unsigned and then taken as two's complement, so FF FF FF FF gives -1.
std::int32_t ReadLong(TExifFile& f, bool intel) { return static_cast<std::int32_t>(ReadUInt(f, intel, 4)); }

std::uint32_t ReadBigEndian(TExifFile& f, int count) { return ReadUInt(f, false, count); }

void ReadRational(TExifFile& f, bool intel, std::int32_t& numerator, std::int32_t& denominator)
{
    numerator = ReadLong(f, intel);
    denominator = ReadLong(f, intel);
}

void ReadWordPair(TExifFile& f, bool intel, std::uint16_t& first, std::uint16_t& second)
{
    first = ReadWord(f, intel);
    second = ReadWord(f, intel);
}

double ReadDouble(TExifFile& f, bool intel)
{
    unsigned char b[8];
    f.Read(b, 8);
    // Big-endian bytes are reversed so the eight bytes are in little-endian order when copied into
    // the double.
    if (!intel)
        ReverseBytes8(b);
    double d;
    std::memcpy(&d, b, 8);
    return d;
}

// ---- text reads ----

namespace {
template <typename Keep>
QByteArray readFiltered(TExifFile& f, std::int64_t count, Keep keep)
{
    QByteArray bytes = f.ReadBytes(count);
    qsizetype out = 0;
    // Kept bytes are moved down in place and the tail is cut off, so the result is never longer
    // than Count.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (keep(static_cast<unsigned char>(bytes[i])))
            bytes[out++] = bytes[i];
    bytes.truncate(out);
    return bytes;
}

QString readUtf16(TExifFile& f, std::int64_t byteCount, bool littleEndian, bool stopAtNul)
{
    // An odd last byte belongs to no unit and is not read.
    const std::int64_t units = byteCount / 2;
    // A text that ends at its NUL is read unit by unit and may be given more room than the file has
    // left; the others must lie in the file whole.
    if (units < 0 || (!stopAtNul && units * 2 > f.Remaining()))
        throw EExifRead("read past the end of the file");
    QString text;
    // The reservation goes no further than the file can still give, so a large ByteCount does not
    // allocate more than that.
    text.reserve(static_cast<qsizetype>(std::min(units, f.Remaining() / 2)));
    for (std::int64_t i = 0; i < units; ++i) {
        unsigned char b[2];
        f.Read(b, 2);
        const char16_t u = littleEndian ? static_cast<char16_t>(b[0] | (b[1] << 8))
                                        : static_cast<char16_t>((b[0] << 8) | b[1]);
        if (stopAtNul) {
            if (u == 5)
                continue;
            if (u == 0)
                break; // the end mark is not shown
        }
        text.append(QChar(u));
    }
    return text;
}
} // namespace

QByteArray ReadTextSkipNul(TExifFile& f, std::int64_t count)
{
    return readFiltered(f, count, [](unsigned char c) { return c != 0; });
}

QByteArray ReadTextSkipBlanks(TExifFile& f, std::int64_t count)
{
    return readFiltered(f, count, [](unsigned char c) { return c != 0 && c != ' '; });
}

QByteArray ReadCString(TExifFile& f, std::int64_t count)
{
    QByteArray text;
    // Count bounds the search; when no NUL comes, all Count bytes are kept.
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t c = ReadByte(f);
        if (c == 0)
            break;
        text.append(static_cast<char>(c));
    }
    return text;
}

QByteArray ReadPaddedText(TExifFile& f, std::int64_t count)
{
    QByteArray bytes = f.ReadBytes(count);
    // NULs become blanks, so the length stays Count and any text behind a NUL is kept.
    bytes.replace('\0', ' ');
    return bytes;
}

QByteArray ReadRawText(TExifFile& f, std::int64_t count) { return f.ReadBytes(count); }

QString ReadUnicodeText(TExifFile& f, std::int64_t byteCount) { return readUtf16(f, byteCount, true, false); }

QString ReadUnicodeTextBE(TExifFile& f, std::int64_t byteCount) { return readUtf16(f, byteCount, false, false); }

QString ReadUnicodeTextLEStop(TExifFile& f, std::int64_t byteCount) { return readUtf16(f, byteCount, true, true); }

// ---- magic scanners ----

void ScanForPairs(TExifFile& f, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    std::uint8_t previous = 255;
    // The position ends just behind the second byte of the pair found, or at the end of the file
    // when none is found.
    while (!f.AtEnd()) {
        const std::uint8_t cur = ReadByte(f);
        if ((previous == a && cur == b) || (previous == b && cur == a) || (previous == c && cur == d) ||
            (previous == d && cur == c))
            return;
        previous = cur;
    }
}

// Passing A and B twice makes both pairs the same, so one pair in either order ends the scan.
void ScanForPair(TExifFile& f, std::uint8_t a, std::uint8_t b) { ScanForPairs(f, a, b, a, b); }
