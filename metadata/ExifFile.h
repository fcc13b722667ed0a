#pragma once
// Reading picture files field by field: a buffered, bounds-checked read-only file with 64-bit
// positions, the byte-order aware number reads, the text readers for the ways cameras store strings,
// and the scanners for the TIFF magic number. Every read past the end of the file raises
// EExifRead; nothing is allocated for a length the file cannot hold.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

class EExifRead : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TExifFile {
public:
    // The read-ahead: the bytes one read of the file brings in, and the most ReadView serves.
    static constexpr std::int64_t BufferSize = 32 * 1024;

    TExifFile() = default;
    ~TExifFile() { Close(); }
    TExifFile(const TExifFile&) = delete;
    TExifFile& operator=(const TExifFile&) = delete;

    // Opens the file read-only; false when it cannot be opened or is not a regular file.
    bool Open(const QString& fileName);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    std::int64_t Size() const { return m_size; }
    std::int64_t Position() const { return m_pos; }
    // Raises unless 0 <= Pos <= Size.
    void Seek(std::int64_t pos);
    // Raises unless Count bytes lie between the position and the end; the position moves past them.
    void Read(void* dest, std::int64_t count);
    void Skip(std::int64_t count) { Seek(m_pos + count); }
    // Count bytes at the position (checked against the file size before allocating).
    QByteArray ReadBytes(std::int64_t count);
    // The Count bytes at the position, in the file's own buffer, when there are at most BufferSize
    // of them (null when not: the position then stays); the position moves past them. The bytes stay
    // valid until the next read. Raises like Read.
    const unsigned char* ReadView(std::int64_t count);
    // Bytes left behind the position.
    std::int64_t Remaining() const { return m_size - m_pos; }
    // True when reading one byte would fail.
    bool AtEnd() const { return m_pos >= m_size; }

private:
    void fill(std::int64_t pos, std::int64_t count);

    int m_fd = -1;
    std::int64_t m_size = 0;
    std::int64_t m_pos = 0;
    unsigned char m_buffer[BufferSize];
    std::int64_t m_bufStart = 0;
    std::int64_t m_bufLength = 0;
};

// ---- numbers without the file ----
std::uint16_t SwapWord(std::uint16_t value);
std::uint32_t SwapLong(std::uint32_t value);
void ReverseBytes8(void* value);
// The TIFF field types.
enum TTiffType : int {
    tByte = 1,
    tAscii = 2,
    tShort = 3,
    tLong = 4,
    tRational = 5,
    tSByte = 6,
    tUndefined = 7,
    tSShort = 8,
    tSLong = 9,
    tSRational = 10,
    tFloat = 11,
    tDouble = 12,
};

// Byte size of one value of a TIFF field type; 1 for unknown types.
int TiffTypeSize(int type);
// "Unknown (%d)"
QString UnknownValueText(std::int64_t value);
// "%s Format : %dBytes (Offset:%d)"
QString MakerNoteFormatText(const QString& label, std::int64_t count, std::int64_t offset);

// Numbers held in memory in a file's byte order (Intel: little-endian).
std::uint16_t Get16(const unsigned char* p, bool intel);
std::uint32_t Get32(const unsigned char* p, bool intel);

// ---- number reads (Intel: little-endian) ----
std::uint8_t ReadByte(TExifFile& f);
std::uint16_t ReadWord(TExifFile& f, bool intel);
std::int32_t ReadLong(TExifFile& f, bool intel);
// Count (1..4) bytes as an unsigned value in the given order.
std::uint32_t ReadUInt(TExifFile& f, bool intel, int count);
std::uint32_t ReadBigEndian(TExifFile& f, int count);
void ReadRational(TExifFile& f, bool intel, std::int32_t& numerator, std::int32_t& denominator);
void ReadWordPair(TExifFile& f, bool intel, std::uint16_t& first, std::uint16_t& second);
double ReadDouble(TExifFile& f, bool intel);

// ---- text reads; the byte texts are in the files' Japanese code page ----
QByteArray ReadTextSkipNul(TExifFile& f, std::int64_t count);
QByteArray ReadTextSkipBlanks(TExifFile& f, std::int64_t count);
// Stops behind the first NUL; nothing behind it is read.
QByteArray ReadCString(TExifFile& f, std::int64_t count);
QByteArray ReadPaddedText(TExifFile& f, std::int64_t count);
QByteArray ReadRawText(TExifFile& f, std::int64_t count);
// UTF-16 of ByteCount div 2 code units.
QString ReadUnicodeText(TExifFile& f, std::int64_t byteCount);
QString ReadUnicodeTextBE(TExifFile& f, std::int64_t byteCount);
// Little-endian; U+0005 is skipped; U+0000 ends the text.
QString ReadUnicodeTextLEStop(TExifFile& f, std::int64_t byteCount);

// Reads until the last two bytes were A, B in either order, or the file ends.
void ScanForPair(TExifFile& f, std::uint8_t a, std::uint8_t b);
void ScanForPairs(TExifFile& f, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
