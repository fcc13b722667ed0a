#include "formats/TiffWriter.h"
#include "formats/BitmapHelpers.h"
#include "formats/CcittEncode.h"
#include "formats/RedBlueSwap.h"
#include "platform/Cpus.h"
#include "platform/UserFile.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <vector>

namespace {

constexpr char kMake[] = "Tovan CO,.LTD.";
constexpr char kModel[] = "Orvi";
constexpr char kSoftware[] = "1.22";

constexpr std::int64_t kMaxOffset = 0xFFFFFFFFll;  // offsets are 32 bits
constexpr std::size_t kBufferBytes = 1 << 20;
// Fax-coded rows are handed to the output in pieces of about this size, so that their buffer stays
// small and in the cache.
constexpr std::size_t kCodedBytes = 64 << 10;
// A fax page of two parts or more is coded in parts side by side, on one thread a CPU the process
// may use (at most kMaxFaxThreads). A part has at least kFaxPartRows rows; there are up to
// kFaxPartsPerThread parts a thread, since the rows of a page are seldom alike in cost (text at the
// top, a blank foot), and a thread that is done takes the next part.
constexpr int kFaxPartRows = 512;
constexpr int kMaxFaxThreads = 8;
constexpr int kFaxPartsPerThread = 4;
// The pages the reader follows in a chain; a file with more takes no further page.
constexpr int kMaxPages = 4096;

enum TType : std::uint16_t { tAscii = 2, tShort = 3, tLong = 4, tRational = 5 };

// One IFD entry; Value is the entry's value field as it is written (little-endian).
struct TEntry {
    std::uint16_t Tag = 0;
    std::uint16_t Type = 0;
    std::uint32_t Count = 0;
    std::array<std::uint8_t, 4> Value {};
};

void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

std::uint32_t Get16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// Why a page could not be written; the stream's own error text goes with Write.
enum class TWhy { None, Aborted, NotIntel, Damaged, Loop, TooManyPages, Empty, TooLarge, Write };

// Writes through a buffer, knowing the stream position of the next byte.
class TOut {
public:
    explicit TOut(QIODevice& stream) : m_stream(stream), m_buffer(new std::uint8_t[kBufferBytes]) {}

    std::int64_t Pos() const { return m_base + std::int64_t(m_used); }
    bool Failed() const { return m_failed; }

    void Write(const void* data, std::size_t size)
    {
        if (size == 0)
            return; // an empty field may come without storage
        // Large pieces go straight to the stream rather than through the buffer.
        if (m_used + size > kBufferBytes || size >= kCodedBytes) {
            Flush();
            if (size >= kCodedBytes) {
                Send(static_cast<const std::uint8_t*>(data), size);
                return;
            }
        }
        std::memcpy(m_buffer.get() + m_used, data, size);
        m_used += size;
    }
    void Byte(std::uint8_t b) { Write(&b, 1); }

    // Room for Size bytes (at most kBufferBytes) at the end of the buffer, to be filled by the
    // caller and counted by Advance.
    std::uint8_t* Room(std::size_t size)
    {
        if (m_used + size > kBufferBytes)
            Flush();
        return m_buffer.get() + m_used;
    }
    void Advance(std::size_t size) { m_used += size; }

    void Flush()
    {
        Send(m_buffer.get(), m_used);
        m_used = 0;
    }

    // Flushes, then goes on at Position.
    void Seek(std::int64_t position)
    {
        Flush();
        if (!m_failed && !m_stream.seek(position))
            m_failed = true;
        m_base = position;
    }

private:
    void Send(const std::uint8_t* data, std::size_t size)
    {
        if (m_failed || size == 0)
            return;
        if (m_stream.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            m_failed = true;
        m_base += std::int64_t(size);
    }

    QIODevice& m_stream;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_used = 0;
    std::int64_t m_base = 0;
    bool m_failed = false;
};

// Reads Size bytes at Position; false when the stream has fewer.
bool ReadAt(QIODevice& stream, std::int64_t position, std::uint8_t* data, qint64 size)
{
    return stream.seek(position) && stream.read(reinterpret_cast<char*>(data), size) == size;
}

// The IFD chain of an existing file: where the new page's link goes and how many pages there are.
struct TChain {
    std::int64_t LinkPos = 4;         // the next-IFD field to point at the new page
    std::uint32_t OldLink = 0;        // its value before, the new page's next IFD
    int Pages = 0;
};

TWhy WalkChain(QIODevice& stream, int pageIndex, TChain& chain)
{
    const std::int64_t size = stream.size();
    std::uint8_t header[8];
    if (!ReadAt(stream, 0, header, 8) || header[0] != 'I' || header[1] != 'I')
        return TWhy::NotIntel;
    if (Get16(header + 2) != 42)
        return TWhy::Damaged;
    std::int64_t field = 4;
    std::uint32_t next = Get32(header + 4);
    std::set<std::uint32_t> seen;
    bool placed = false;
    for (int index = 0;; ++index) {
        if (!placed && (index == pageIndex || next == 0)) {
            chain.LinkPos = field;
            chain.OldLink = next;
            placed = true;
        }
        if (next == 0)
            break;
        if (!seen.insert(next).second)
            return TWhy::Loop;
        if (chain.Pages >= kMaxPages)
            return TWhy::TooManyPages;
        std::uint8_t count[2];
        if (std::int64_t(next) + 2 > size || !ReadAt(stream, next, count, 2))
            return TWhy::Damaged;
        field = std::int64_t(next) + 2 + 12 * std::int64_t(Get16(count));
        std::uint8_t link[4];
        if (field + 4 > size || !ReadAt(stream, field, link, 4))
            return TWhy::Damaged;
        next = Get32(link);
        ++chain.Pages;
    }
    return TWhy::None;
}

// The most that PackBits makes of Size bytes: all literals, a count byte for every 128.
constexpr std::size_t PackBitsBound(std::size_t size) { return size + (size + 127) / 128; }

// PackBits of one row into Out (room for PackBitsBound bytes): runs of 4 or more equal bytes (up to
// 128) as a run, everything else in literals of up to 128 bytes. Returns the bytes written.
std::size_t PackBits(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    std::uint8_t* const start = out;
    std::size_t literal = 0;  // start of the pending literal
    std::size_t i = 0;
    const auto flush = [&](std::size_t end) {
        while (literal < end) {
            const std::size_t n = std::min<std::size_t>(end - literal, 128);
            *out++ = std::uint8_t(n - 1);
            std::memcpy(out, in + literal, n);
            out += n;
            literal += n;
        }
    };
    while (i < size) {
        const std::uint8_t b = in[i];
        // Most bytes of a photograph start no run: one look settles them.
        if (i + 1 < size && in[i + 1] != b) {
            if (++i - literal == 128)
                flush(i);
            continue;
        }
        std::size_t run = 1;
        while (run < 128 && i + run < size && in[i + run] == b)
            ++run;
        if (run >= 4) {
            flush(i);
            *out++ = std::uint8_t(1 - int(run));
            *out++ = b;
            i += run;
            literal = i;
        } else {
            i += 1;
            if (i - literal == 128)
                flush(i);
        }
    }
    flush(size);
    return std::size_t(out - start);
}

// X x 255 / M for M = 1 .. 255 and X <= M, the scaling of a CMYK pixel.
struct TScaleTable {
    std::array<std::uint8_t, 256 * 256> Value {};
    TScaleTable()
    {
        for (int m = 1; m < 256; ++m)
            for (int x = 0; x <= m; ++x)
                Value[std::size_t(m * 256 + x)] = std::uint8_t(x * 255 / m);
    }
};

// One 24-bit row (blue, green, red) as C, M, Y, K: the brightest channel M gives K = 255 - M, the
// others are scaled against it. Black takes M as 1: full C, M and Y over K 254.
void CmykRow(const std::uint8_t* in, int width, std::uint8_t* out)
{
    static const TScaleTable table;
    for (int x = 0; x < width; ++x, in += 3, out += 4) {
        const int b = in[0], g = in[1], r = in[2];
        const int m = std::max({r, g, b});
        if (m == 0) {
            out[0] = out[1] = out[2] = 255;
            out[3] = 254;
            continue;
        }
        const std::uint8_t* scale = &table.Value[std::size_t(m * 256)];
        out[0] = std::uint8_t(255 - scale[r]);
        out[1] = std::uint8_t(255 - scale[g]);
        out[2] = std::uint8_t(255 - scale[b]);
        out[3] = std::uint8_t(255 - m);
    }
}

// One 24-bit row (blue, green, red) as red, green, blue.
void RgbRow(const std::uint8_t* in, int width, std::uint8_t* out) { red_blue::Swap(in, out, std::size_t(width)); }

class TPageWriter {
public:
    TPageWriter(QIODevice& stream, TTiffParams& params, TDecodeProgress& progress, std::atomic<bool>& aborting)
        : m_stream(stream), m_out(stream), m_params(params), m_progress(progress), m_aborting(aborting)
    {
    }

    TWhy Write(bool append, const QImage& bitmap, int& pages);

private:
    // Entries. Values of 4 bytes or less stand in the entry; longer ones are written at the current
    // position, which the entry then holds.
    void Add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const std::uint8_t* bytes, std::size_t size)
    {
        TEntry e;
        e.Tag = tag;
        e.Type = type;
        e.Count = count;
        if (size <= 4) {
            std::memcpy(e.Value.data(), bytes, size);
        } else {
            Put32(e.Value.data(), std::uint32_t(m_out.Pos()));
            m_out.Write(bytes, size);
        }
        m_entries.push_back(e);
    }
    void Short(std::uint16_t tag, std::uint32_t v)
    {
        std::uint8_t b[2];
        Put16(b, v);
        Add(tag, tShort, 1, b, 2);
    }
    void Long(std::uint16_t tag, std::uint32_t v)
    {
        std::uint8_t b[4];
        Put32(b, v);
        Add(tag, tLong, 1, b, 4);
    }
    // SHORT up to 65,535, else LONG.
    void ShortOrLong(std::uint16_t tag, std::uint32_t v) { v <= 0xFFFF ? Short(tag, v) : Long(tag, v); }
    void Shorts(std::uint16_t tag, std::initializer_list<std::uint32_t> values)
    {
        std::vector<std::uint8_t> b(2 * values.size());
        std::size_t i = 0;
        for (const std::uint32_t v : values)
            Put16(&b[2 * i++], v);
        Add(tag, tShort, std::uint32_t(values.size()), b.data(), b.size());
    }
    void Rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator)
    {
        std::uint8_t b[8];
        Put32(b, numerator);
        Put32(b + 4, denominator);
        Add(tag, tRational, 1, b, 8);
    }
    void Ascii(std::uint16_t tag, const QByteArray& text)
    {
        if (text.isEmpty())
            return;
        const QByteArray bytes = text + '\0';
        Add(tag, tAscii, std::uint32_t(bytes.size()), reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            std::size_t(bytes.size()));
    }

    void BeforeRow(int row, int height)
    {
        if (m_progress.OnProgress)
            m_progress.OnProgress(m_progress.Sender, int(std::int64_t(row) * 100 / height));
    }

    TWhy WriteStrip(const QImage& work, bool bilevel, bool cmyk, int compression, bool twoDimensional);
    TWhy WriteFaxParts(const QImage& work, const TCcittEncoder& coder, int threads, int parts);

    QIODevice& m_stream;
    TOut m_out;
    TTiffParams& m_params;
    TDecodeProgress& m_progress;
    std::atomic<bool>& m_aborting;
    std::vector<TEntry> m_entries;
    std::int64_t m_stripBytes = 0;
};

TWhy TPageWriter::WriteStrip(const QImage& work, bool bilevel, bool cmyk, int compression, bool twoDimensional)
{
    const int width = work.width();
    const int height = work.height();
    const std::int64_t start = m_out.Pos();
    const std::size_t rowBytes = bilevel ? std::size_t(width + 7) / 8 : std::size_t(width) * (cmyk ? 4 : 3);
    std::vector<std::uint8_t> row(rowBytes);
    std::vector<std::uint8_t> coded;
    // Bilevel rows: the stored bit of white is 1 (black is zero), or 0 for the fax codings; the fax
    // coder reads the bitmap's rows as they are.
    bool zeroIsBlack = false;
    if (bilevel) {
        const auto table = work.colorTable();
        zeroIsBlack = table.size() < 2 || qGray(table[0]) <= qGray(table[1]);
    }
    std::optional<TCcittEncoder> fax;
    if (compression == 2)
        fax.emplace(TFaxCoding::ModifiedHuffman, width, false, zeroIsBlack);
    else if (compression == 3)
        fax.emplace(TFaxCoding::Group3, width, twoDimensional, zeroIsBlack);
    else if (compression == 4)
        fax.emplace(TFaxCoding::Group4, width, false, zeroIsBlack);
    if (fax) {
        const int threads = std::min(UsableCpuCount(), kMaxFaxThreads);
        const int parts = std::min(threads * kFaxPartsPerThread, height / kFaxPartRows);
        if (threads > 1 && parts > 1)
            return WriteFaxParts(work, *fax, std::min(threads, parts), parts);
        coded.reserve(2 * kCodedBytes);
    }
    const bool invert = bilevel && !zeroIsBlack;
    const std::uint8_t lastMask = std::uint8_t(0xFF << (7 - (width - 1) % 8));
    for (int y = 0; y < height; ++y) {
        BeforeRow(y, height);
        const std::uint8_t* line = work.constScanLine(y);
        if (fax) {
            fax->EncodeRow(line, coded);
        } else if (bilevel) {
            for (std::size_t i = 0; i < rowBytes; ++i)
                row[i] = invert ? std::uint8_t(~line[i]) : line[i];
            row[rowBytes - 1] &= lastMask;
        } else if (compression == 1 && rowBytes <= kBufferBytes) {
            // Straight into the output.
            std::uint8_t* out = m_out.Room(rowBytes);
            cmyk ? CmykRow(line, width, out) : RgbRow(line, width, out);
            m_out.Advance(rowBytes);
        } else if (cmyk) {
            CmykRow(line, width, row.data());
        } else {
            RgbRow(line, width, row.data());
        }
        if (compression == 32773) {
            if (PackBitsBound(rowBytes) <= kBufferBytes) {
                m_out.Advance(PackBits(row.data(), rowBytes, m_out.Room(PackBitsBound(rowBytes))));
            } else {
                std::vector<std::uint8_t> packed(PackBitsBound(rowBytes));
                m_out.Write(packed.data(), PackBits(row.data(), rowBytes, packed.data()));
            }
        } else if (!fax && (bilevel || rowBytes > kBufferBytes)) {
            m_out.Write(row.data(), rowBytes);
        }
        if (coded.size() >= kCodedBytes) {
            m_out.Write(coded.data(), coded.size());
            coded.clear();
        }
        if (m_out.Failed())
            return TWhy::Write;
        if (m_out.Pos() > kMaxOffset)
            return TWhy::TooLarge;
        if (m_aborting.load())
            return TWhy::Aborted;
    }
    if (fax)
        fax->Finish(coded);
    m_out.Write(coded.data(), coded.size());
    m_stripBytes = m_out.Pos() - start;
    return m_out.Failed() ? TWhy::Write : TWhy::None;
}

// A fax page's rows coded in Parts parts on Threads threads, each part by a copy of Coder; this thread
// codes parts too and tells the progress. The parts' code is then joined into one strip.
TWhy TPageWriter::WriteFaxParts(const QImage& work, const TCcittEncoder& coder, int threads, int parts)
{
    const int height = work.height();
    const std::int64_t start = m_out.Pos();
    std::vector<TCcittEncoder> coders(std::size_t(parts), coder);
    std::vector<std::vector<std::uint8_t>> codes(static_cast<std::size_t>(parts));
    std::atomic<int> nextPart {0}, rowsDone {0};
    std::atomic<bool> stop {false}, failed {false};
    // Run 0 is this thread's, the one that tells the progress: the start here, as the other runs
    // may take every part before it takes one.
    BeforeRow(0, height);
    RunSideBySide(threads, [&](int worker) {
        const bool tellProgress = worker == 0;
        try {
            for (int part; !stop.load(std::memory_order_relaxed) && (part = nextPart++) < parts;) {
                const int first = int(std::int64_t(height) * part / parts);
                const int end = int(std::int64_t(height) * (part + 1) / parts);
                TCcittEncoder& c = coders[std::size_t(part)];
                c.StartAt(first, first > 0 ? work.constScanLine(first - 1) : nullptr);
                for (int y = first; y < end && !stop.load(std::memory_order_relaxed); ++y) {
                    if (tellProgress)
                        BeforeRow(rowsDone.load(std::memory_order_relaxed), height);
                    c.EncodeRow(work.constScanLine(y), codes[std::size_t(part)]);
                    rowsDone.fetch_add(1, std::memory_order_relaxed);
                    if (m_aborting.load())
                        stop = true;
                }
            }
        } catch (...) {
            failed = true;
            stop = true;
        }
    });
    if (failed)
        throw std::bad_alloc();
    if (stop || m_aborting.load()) // a cancel while the last parts were coded counts too
        return TWhy::Aborted;
    // The parts joined into the first one's coder, each part's code going to the file as soon as it
    // is joined.
    TCcittEncoder& whole = coders[0];
    std::vector<std::uint8_t> code = std::move(codes[0]);
    for (int part = 1; part < parts; ++part) {
        m_out.Write(code.data(), code.size());
        code.clear();
        whole.Append(coders[std::size_t(part)], codes[std::size_t(part)], code);
        std::vector<std::uint8_t>().swap(codes[std::size_t(part)]);
    }
    whole.Finish(code);
    m_out.Write(code.data(), code.size());
    if (m_out.Failed())
        return TWhy::Write;
    if (m_out.Pos() > kMaxOffset)
        return TWhy::TooLarge;
    m_stripBytes = m_out.Pos() - start;
    return TWhy::None;
}

TWhy TPageWriter::Write(bool append, const QImage& bitmap, int& pages)
{
    const TTiffParams& p = m_params;
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
        return TWhy::Empty;

    // The working bitmap: 1 bit (most significant bit first) or 24 bits (blue, green, red).
    const bool wantBilevel = p.BitsPerSample == 1 && p.SamplesPerPixel == 1;
    QImage work = bitmap;
    if (wantBilevel) {
        if (work.format() != QImage::Format_Mono) {
            QImage packed = BlackWhiteAsMono(work);
            work = packed.isNull() ? work.convertToFormat(QImage::Format_Mono) : std::move(packed);
        }
    } else if (work.format() != QImage::Format_BGR888) {
        work = work.convertToFormat(QImage::Format_BGR888);
    }
    if (work.isNull())
        return TWhy::Empty;
    const bool bilevel = work.format() == QImage::Format_Mono;

    // Photometric class and compression. YCbCr and CIELab codes give RGB pages: the samples are the
    // picture's red, green and blue.
    const bool cmyk = p.Photometric == 5;
    int compression = 1;
    bool twoDimensional = false;
    switch (p.Compression) {
    case 1: compression = 2; break;
    case 2: compression = 3; break;
    case 3: compression = 3; twoDimensional = true; break;
    case 4: compression = 4; break;
    case 8: compression = 32773; break;
    default: break;
    }
    const bool faxAsked = compression >= 2 && compression <= 4;
    if (faxAsked && !bilevel) {
        compression = 1;
        twoDimensional = false;
    }
    const bool fax = faxAsked && bilevel;

    // Header, or the place in the chain of an existing file.
    TChain chain;
    if (append) {
        if (const TWhy why = WalkChain(m_stream, p.PageIndex, chain); why != TWhy::None)
            return why;
        pages = chain.Pages + 1;
        m_out.Seek(m_stream.size());
    } else {
        pages = 1;
        m_out.Seek(0);
        const std::uint8_t placeholder[8] = {};
        m_out.Write(placeholder, 8);
    }
    if (m_out.Failed())
        return TWhy::Write;

    const std::uint32_t width = std::uint32_t(work.width());
    const std::uint32_t height = std::uint32_t(work.height());
    Ascii(270, p.ImageDescription);
    Ascii(271, kMake);
    Ascii(272, kModel);
    Ascii(305, kSoftware);
    ShortOrLong(256, width);
    ShortOrLong(257, height);
    if (bilevel)
        Short(258, 1);
    else if (cmyk)
        Shorts(258, {8, 8, 8, 8});
    else
        Shorts(258, {8, 8, 8});
    Short(259, std::uint32_t(compression));
    Short(262, bilevel ? (fax ? 0 : 1) : cmyk ? 5 : 2);
    Long(273, std::uint32_t(m_out.Pos()));

    if (const TWhy why = WriteStrip(work, bilevel, cmyk, compression, twoDimensional); why != TWhy::None)
        return why;

    Short(277, bilevel ? 1 : cmyk ? 4 : 3);
    Long(278, height);
    Long(279, std::uint32_t(m_stripBytes));
    Rational(282, std::uint32_t(std::max(p.DpiX, 0)), 1);
    Rational(283, std::uint32_t(std::max(p.DpiY, 0)), 1);
    Ascii(285, p.DocumentName);
    if (compression == 3)
        Long(292, twoDimensional ? 1 : 0);
    Short(296, 2);
    if (p.PageNumber[0] != 0 || p.PageNumber[1] != 0)
        Shorts(297, {std::uint32_t(std::clamp(p.PageNumber[0], 0, 0xFFFF)),
                     std::uint32_t(std::clamp(p.PageNumber[1], 0, 0xFFFF))});

    // The IFD, at an even position, its entries in the order of their tags.
    if (m_out.Pos() % 2 != 0)
        m_out.Byte(0);
    const std::int64_t ifd = m_out.Pos();
    if (ifd + 2 + 12 * std::int64_t(m_entries.size()) + 4 > kMaxOffset)
        return TWhy::TooLarge;
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
    std::vector<std::uint8_t> block(2 + 12 * m_entries.size() + 4);
    Put16(block.data(), std::uint32_t(m_entries.size()));
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::uint8_t* e = &block[2 + 12 * i];
        Put16(e, m_entries[i].Tag);
        Put16(e + 2, m_entries[i].Type);
        Put32(e + 4, m_entries[i].Count);
        std::memcpy(e + 8, m_entries[i].Value.data(), 4);
    }
    Put32(&block[block.size() - 4], chain.OldLink);
    m_out.Write(block.data(), block.size());

    // Only now, with the page complete, does the file lead to it.
    if (append) {
        std::uint8_t link[4];
        Put32(link, std::uint32_t(ifd));
        m_out.Seek(chain.LinkPos);
        m_out.Write(link, 4);
    } else {
        std::uint8_t header[8] = {'I', 'I', 42, 0};
        Put32(header + 4, std::uint32_t(ifd));
        m_out.Seek(0);
        m_out.Write(header, 8);
    }
    m_out.Flush();
    return m_out.Failed() ? TWhy::Write : TWhy::None;
}

int WritePage(QIODevice& stream, bool append, const QImage& bitmap, TTiffParams& params, TDecodeProgress& progress,
              TWhy& why)
{
    std::atomic<bool> ownFlag {false};
    std::atomic<bool>& aborting = progress.Aborting != nullptr ? *progress.Aborting : ownFlag;
    int pages = 0;
    TPageWriter writer(stream, params, progress, aborting);
    why = writer.Write(append, bitmap, pages);
    if (why == TWhy::None)
        return pages;
    aborting.store(true);
    return 0;
}

QString WhyText(TWhy why)
{
    switch (why) {
    case TWhy::None: return {};
    case TWhy::Aborted: return QStringLiteral("保存を中止しました");
    case TWhy::NotIntel: return QStringLiteral("リトルエンディアンの TIFF ファイルではありません");
    case TWhy::Damaged: return QStringLiteral("ファイルのページのつながりが壊れています");
    case TWhy::Loop: return QStringLiteral("ファイルのページのつながりが循環しています");
    case TWhy::TooManyPages: return QStringLiteral("ファイルのページが多すぎます");
    case TWhy::Empty: return QStringLiteral("画像が空です");
    case TWhy::TooLarge: return QStringLiteral("ファイルが 4 GiB を超えてしまいます");
    case TWhy::Write: return QStringLiteral("ファイルに書き込めませんでした");
    }
    return {};
}

// The temporary file as a stream: every write goes through the safe file layer (which names the
// failure), at the device's position.
class TTempDevice : public QIODevice {
public:
    explicit TTempDevice(const TTempFile& temp) : m_temp(temp) {}
    bool isSequential() const override { return false; }
    qint64 size() const override
    {
        const off_t end = ::lseek(m_temp.Fd, 0, SEEK_END);
        return end < 0 ? 0 : qint64(end);
    }
    TSafeResult Error;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const ssize_t n = ::pread(m_temp.Fd, data, std::size_t(maxSize), off_t(pos()));
        return n < 0 ? -1 : qint64(n);
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (::lseek(m_temp.Fd, off_t(pos()), SEEK_SET) < 0) {
            Error = StepFailure(TSafeStep::Write, errno, m_temp.Path);
            return -1;
        }
        const TSafeResult r = WriteAll(m_temp.Fd, m_temp.Path, data, size);
        if (!r.Ok()) {
            Error = r;
            return -1;
        }
        return size;
    }

private:
    const TTempFile& m_temp;
};

int WriteIntoTemp(const TTempFile& temp, bool append, const QImage& bitmap, TTiffParams& params,
                  TDecodeProgress& progress, TWhy& why, TSafeResult& writeError)
{
    TTempDevice device(temp);
    device.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    const int pages = WritePage(device, append, bitmap, params, progress, why);
    writeError = why == TWhy::Write ? device.Error : TSafeResult {};
    return pages;
}

} // namespace

int WriteTiffIntoTemp(const TTempFile& temp, bool append, const QImage& bitmap, TTiffParams& params,
                      TDecodeProgress& progress, TSafeResult& writeError)
{
    TWhy why = TWhy::None;
    return WriteIntoTemp(temp, append, bitmap, params, progress, why, writeError);
}

int WriteTiffStream(QIODevice& stream, bool append, const QImage& bitmap, TTiffParams& params,
                    TDecodeProgress& progress)
{
    TWhy why = TWhy::None;
    return WritePage(stream, append, bitmap, params, progress, why);
}

TSafeResult SaveTiffFile(const QString& fileName, const QImage& bitmap, bool append, bool replace,
                         TTiffParams& params, TDecodeProgress& progress, int* pageCount)
{
    if (pageCount != nullptr)
        *pageCount = 0;
    const bool exists = QFileInfo::exists(fileName);
    if (!append && exists && !replace) {
        TSafeResult r;
        r.Status = TSafeStatus::Exists;
        r.Message = QStringLiteral("「%1」はすでにあるため、そのままにしました").arg(fileName);
        return r;
    }
    TTempFile temp;
    TSafeResult r = CreateTempBeside(fileName, QStringLiteral(".orvi-"), temp);
    if (!r.Ok())
        return r;
    const auto discard = [&](TSafeResult result) {
        if (temp.Fd >= 0)
            ::close(temp.Fd);
        ::unlink(QFile::encodeName(temp.Path).constData());
        return result;
    };
    if (append) {
        const int from = OpenUserFile(fileName);
        if (from < 0)
            return discard(StepFailure(TSafeStep::Open, errno, QStringLiteral("\"%1\"").arg(fileName)));
        r = CopyToTemp(from, fileName, temp);
        ::close(from);
        if (!r.Ok())
            return discard(r);
    }
    TWhy why = TWhy::None;
    TSafeResult writeError;
    const int pages = WriteIntoTemp(temp, append, bitmap, params, progress, why, writeError);
    if (!writeError.Ok())
        return discard(writeError);
    if (why != TWhy::None) {
        TSafeResult failed;
        failed.Status = TSafeStatus::Failed;
        failed.Step = TSafeStep::Write;
        failed.Error = why == TWhy::Aborted ? ECANCELED : why == TWhy::Write ? EIO : EINVAL;
        failed.Message = QStringLiteral("「%1」を TIFF として保存できませんでした（%2）").arg(fileName, WhyText(why));
        return discard(failed);
    }
    ::close(temp.Fd);
    temp.Fd = -1;
    // Both remove the temporary file on failure.
    r = append || exists ? ReplaceWithTemp(temp.Path, fileName) : SaveTempAs(temp.Path, fileName, QString());
    if (r.Ok() && pageCount != nullptr)
        *pageCount = pages;
    return r;
}
