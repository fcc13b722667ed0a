#include "formats/BitmapHelpers.h"

#include "platform/Cpus.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
// No bitmap this program makes is larger.
constexpr std::uint64_t kMaxNewBitmapBytes = std::uint64_t(1) << 30;


constexpr QImage::Format kBitmapFormat = QImage::Format_BGR888;

void MakeBitmapFormat(QImage& image)
{
    if (!image.isNull() && image.format() != kBitmapFormat)
        image.convertTo(kBitmapFormat);
}

// Padded row size of a 24-bit DIB N pixels wide.
std::int64_t DibRowBytes(std::int64_t n)
{
    return (n * 24 + 31) / 32 * 4;
}


// One row of Width pixels of a 24-bit bitmap packed to one bit a pixel, a set bit black, into Out
// ((Width + 7) / 8 bytes); false when a pixel is neither pure black nor pure white.
bool PackBlackWhiteRow(const std::uint8_t* in, int width, std::uint8_t* out)
{
    const auto load = [](const std::uint8_t* p) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // Bits for the pixels from In on, Count of them (at most 8), from the top bit down.
    const auto pack = [](const std::uint8_t* in, int count, std::uint8_t& bits) {
        bits = 0;
        for (int i = 0; i < count; ++i, in += 3) {
            const std::uint32_t v = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16;
            if (v == 0)
                bits |= std::uint8_t(0x80 >> i);
            else if (v != 0xFFFFFF)
                return false;
        }
        return true;
    };
    int x = 0;
    // Eight pixels, 24 bytes, a time: most of a page is runs of one of the two.
    for (; x + 8 <= width; x += 8, in += 24) {
        const std::uint64_t a = load(in), b = load(in + 8), c = load(in + 16);
        if ((a & b & c) == ~std::uint64_t(0))
            *out++ = 0;
        else if ((a | b | c) == 0)
            *out++ = 0xFF;
        else if (!pack(in, 8, *out++))
            return false;
    }
    return x == width || pack(in, width - x, *out);
}

int quarterOf(int value) { return ((value % 4) + 4) % 4; }

// How the pixels of a turned bitmap are read from its source: output pixel (x, y) lies at
// Origin + x * StepX + y * StepY bytes from the source's first byte.
struct TSourceWalk {
    qsizetype Origin = 0;
    qsizetype StepX = 0;
    qsizetype StepY = 0;
};

// Flips are applied in the axes of the source (Flip upside down, Mirror left-right), then the turn;
// on the result that is the turn followed by the flips, with their roles exchanged by a quarter turn.
TSourceWalk sourceWalk(int width, int height, qsizetype rowBytes, int pixelBytes, int rotation, bool flip, bool mirror)
{
    auto source = [&](int x, int y) {
        int sx = x, sy = y;
        switch (rotation) {
        case 1: sx = y; sy = height - 1 - x; break;             // a quarter turn clockwise
        case 2: sx = width - 1 - x; sy = height - 1 - y; break; // half a turn
        case 3: sx = width - 1 - y; sy = x; break;              // a quarter turn anticlockwise
        default: break;
        }
        if (mirror)
            sx = width - 1 - sx;
        if (flip)
            sy = height - 1 - sy;
        return static_cast<qsizetype>(sy) * rowBytes + static_cast<qsizetype>(sx) * pixelBytes;
    };
    TSourceWalk walk;
    walk.Origin = source(0, 0);
    walk.StepX = source(1, 0) - walk.Origin;
    walk.StepY = source(0, 1) - walk.Origin;
    return walk;
}

// Rows YBegin..YEnd-1 of the turned bitmap (Width pixels of Bytes bytes, RowBytes apart at To) from
// its source.
template <int Bytes>
void copyWalk(const uchar* from, const TSourceWalk& walk, uchar* to, qsizetype rowBytes, int width, int yBegin,
              int yEnd)
{
    if (walk.StepX == Bytes) { // rows stay rows, left to right
        for (int y = yBegin; y < yEnd; ++y)
            std::memcpy(to + y * rowBytes, from + y * walk.StepY, static_cast<size_t>(width) * Bytes);
    } else if (walk.StepX == -Bytes) { // rows stay rows, mirrored
        for (int y = yBegin; y < yEnd; ++y) {
            const uchar* s = from + y * walk.StepY;
            uchar* d = to + y * rowBytes;
            for (int x = 0; x < width; ++x, s -= Bytes, d += Bytes)
                std::memcpy(d, s, Bytes);
        }
    } else { // rows become columns: in tiles, so that both sides stay in the cache
        constexpr int Tile = 64;
        for (int ty = yBegin; ty < yEnd; ty += Tile) {
            const int tyEnd = std::min(ty + Tile, yEnd);
            for (int tx = 0; tx < width; tx += Tile) {
                const int n = std::min(Tile, width - tx);
                for (int y = ty; y < tyEnd; ++y) {
                    const uchar* s = from + y * walk.StepY + tx * walk.StepX;
                    uchar* d = to + y * rowBytes + tx * Bytes;
                    for (int x = 0; x < n; ++x, s += walk.StepX, d += Bytes)
                        std::memcpy(d, s, Bytes);
                }
            }
        }
    }
}

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The clock the kept memory goes by; tests move it.
std::mutex g_clockMutex;
TBitmapMemoryClock g_clock;

std::chrono::steady_clock::time_point MemoryNow()
{
    const std::lock_guard lock(g_clockMutex);
    return g_clock ? g_clock() : std::chrono::steady_clock::now();
}

// Bytes rounded up to whole pages of the system.
std::size_t WholePages(std::size_t bytes)
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Memory of its own for a block of Bytes, aligned to a huge page, straight from the system: handed
// back with UnmapBlock, it leaves the process at once, wherever it lay (the C library's heap keeps
// freed blocks in its middle). Null when none can be had.
void* MapBlock(std::size_t bytes)
{
    const std::size_t used = WholePages(bytes);
    const std::size_t span = used + kHugePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::size_t tail = span - (aligned - start) - used;
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + used), tail);
    return reinterpret_cast<void*>(aligned);
}

void UnmapBlock(void* memory, std::size_t bytes) { munmap(memory, WholePages(bytes)); }

void ScheduleIdleRelease();

// The memory of large bitmaps that were let go, kept for the next ones. A picture's memory costs
// most when it is first written: the system must find, clear and map every page of it, and memory
// given back to the system soon stops being ready at hand. Stepping through a folder lets go of
// one picture's bitmaps as the next one's are made, alike in size, so the next ones take those
// pages as they are. Blocks not taken again within a minute, or beyond the kept total, go back;
// the minute is kept by a timer of the application's thread (ScheduleIdleRelease), so an idle
// program gives them back too.
class TBitmapMemory {
public:
    static TBitmapMemory& Instance()
    {
        static TBitmapMemory* memory = new TBitmapMemory;  // never destroyed: bitmaps may outlive main
        return *memory;
    }

    // A block of at least Bytes, aligned to a huge page; null when none can be had.
    void* Take(std::size_t bytes)
    {
        std::vector<TBlock> stale;
        void* memory = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            DropStale(stale, MemoryNow());
            // The smallest kept block that fits without wasting more than a quarter of it.
            auto best = m_kept.end();
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
                if (it->Bytes >= bytes && it->Bytes - bytes <= it->Bytes / 4
                    && (best == m_kept.end() || it->Bytes < best->Bytes))
                    best = it;
            if (best != m_kept.end()) {
                memory = best->Memory;
                m_keptBytes -= best->Bytes;
                m_sizes[memory] = best->Bytes;
                m_kept.erase(best);
            }
        }
        Release(stale);
        if (memory != nullptr)
            return memory;
        memory = MapBlock(bytes);
        if (memory == nullptr)
            return nullptr;
        // The whole huge pages the block holds are asked for as such: one page fault for each
        // instead of 512, each of which the system must clear on its own. The tail stays in small
        // pages, so the block takes no more memory than a plain one.
        madvise(memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);  // only advice
        const std::lock_guard lock(m_mutex);
        m_sizes[memory] = bytes;
        return memory;
    }

    // Takes back a block Take gave.
    void Give(void* memory)
    {
        std::vector<TBlock> stale;
        bool kept = false;
        {
            const std::lock_guard lock(m_mutex);
            const auto size = m_sizes.find(memory);
            if (size == m_sizes.end())
                return;  // not one of ours
            const std::size_t bytes = size->second;
            m_sizes.erase(size);
            const auto now = MemoryNow();
            DropStale(stale, now);
            if (bytes > kMaxKeptBytes) {
                stale.push_back({memory, bytes, {}});
            } else {
                // The oldest blocks make room.
                while (!m_kept.empty() && (m_keptBytes + bytes > kMaxKeptBytes || m_kept.size() >= kMaxKeptBlocks))
                    DropOldest(stale);
                m_kept.push_back({memory, bytes, now});
                m_keptBytes += bytes;
                kept = true;
            }
        }
        Release(stale);
        if (kept)
            ScheduleIdleRelease();
    }

    // Gives back the blocks kept a minute; returns how long until the next kept block is due, or
    // nothing when none is kept.
    std::optional<std::chrono::steady_clock::duration> ReleaseIdle()
    {
        std::vector<TBlock> stale;
        std::optional<std::chrono::steady_clock::duration> next;
        {
            const std::lock_guard lock(m_mutex);
            const auto now = MemoryNow();
            DropStale(stale, now);
            if (!m_kept.empty())
                next = m_kept.front().Kept + kKeepFor - now;
        }
        Release(stale);
        return next;
    }

    std::size_t KeptBytes()
    {
        const std::lock_guard lock(m_mutex);
        return m_keptBytes;
    }

    static constexpr std::chrono::seconds kKeepFor{60};

private:
    struct TBlock {
        void* Memory;
        std::size_t Bytes;
        std::chrono::steady_clock::time_point Kept;
    };
    static constexpr std::size_t kMaxKeptBytes = std::size_t(512) << 20;
    static constexpr std::size_t kMaxKeptBlocks = 16;

    // Moves the oldest kept block to Stale.
    void DropOldest(std::vector<TBlock>& stale)
    {
        stale.push_back(m_kept.front());
        m_keptBytes -= m_kept.front().Bytes;
        m_kept.erase(m_kept.begin());
    }
    // Moves the blocks kept a minute by Now to Stale (the oldest come first).
    void DropStale(std::vector<TBlock>& stale, std::chrono::steady_clock::time_point now)
    {
        while (!m_kept.empty() && now - m_kept.front().Kept >= kKeepFor)
            DropOldest(stale);
    }
    static void Release(const std::vector<TBlock>& blocks)
    {
        for (const TBlock& b : blocks)
            UnmapBlock(b.Memory, b.Bytes);
    }

    std::mutex m_mutex;
    std::vector<TBlock> m_kept;  // oldest first
    std::size_t m_keptBytes = 0;
    std::unordered_map<void*, std::size_t> m_sizes;  // the blocks given out
};

// In the application's thread: releases the kept blocks that are due and waits for the next one.
void RunIdleRelease()
{
    static QPointer<QTimer> timer;
    if (timer == nullptr) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setObjectName(QStringLiteral("BitmapMemoryRelease"));
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] { RunIdleRelease(); });
    }
    const auto next = TBitmapMemory::Instance().ReleaseIdle();
    if (!next) {
        timer->stop();
        return;
    }
    // A timer that fires early finds nothing due and waits again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next);
    timer->start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
}

// Has the application's thread release the kept blocks when they are due; nothing without an
// application (its event loop keeps the time), and then they go at the next allocation.
void ScheduleIdleRelease()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QCoreApplication::closingDown())
        return;
    QMetaObject::invokeMethod(app, [] { RunIdleRelease(); }, Qt::QueuedConnection);
}

} // namespace

void SetBitmapMemoryClock(TBitmapMemoryClock clock)
{
    const std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

std::size_t KeptBitmapBytes() { return TBitmapMemory::Instance().KeptBytes(); }

void SetBitmapResolution(QImage& bitmap, double dpiX, double dpiY)
{
    const auto dotsPerMeter = [](double dpi) {
        if (!(dpi > 0) || !std::isfinite(dpi))
            dpi = 72;
        return int(std::lround(std::min(dpi, 1e6) / 0.0254));
    };
    bitmap.setDotsPerMeterX(dotsPerMeter(dpiX));
    bitmap.setDotsPerMeterY(dotsPerMeter(dpiY));
}

QImage NewBitmap(int width, int height, QImage::Format format)
{
    const QImage probe(1, 1, format);
    if (width <= 0 || height <= 0 || probe.isNull())
        return QImage();
    const std::uint64_t stride = (std::uint64_t(width) * std::uint64_t(probe.depth()) + 31) / 32 * 4;
    const std::uint64_t bytes = stride * std::uint64_t(height);
    if (bytes < kHugePage || bytes > kMaxNewBitmapBytes || stride > INT_MAX)
        return QImage(width, height, format);
    void* memory = TBitmapMemory::Instance().Take(std::size_t(bytes));
    if (memory == nullptr)
        return QImage();
    QImage bitmap(static_cast<uchar*>(memory), width, height, qsizetype(stride), format,
                  [](void* data) { TBitmapMemory::Instance().Give(data); }, memory);
    if (bitmap.isNull())
        TBitmapMemory::Instance().Give(memory);
    return bitmap;
}

bool FolderExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RotatedDibGrowth(int width, int height)
{
    const std::int64_t turned = width * DibRowBytes(height);
    const std::int64_t plain = DibRowBytes(width) * height;
    if (turned <= plain)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(turned - plain, INT_MAX));
}

void CopyBitmap(QImage& source, QImage& dest)
{
    MakeBitmapFormat(source);
    dest = source.copy();
}

void MoveBitmap(QImage& source, QImage& dest)
{
    MakeBitmapFormat(source);
    dest = std::move(source);
    source = QImage();
}

void CropBitmapRows(QImage& source, QImage& dest, int band)
{
    MakeBitmapFormat(source);
    const std::int64_t cut = std::max(band, 0);
    const std::int64_t rows = source.height() - 2 * cut;
    if (rows <= 0) {
        dest = QImage();
        return;
    }
    dest = source.copy(0, static_cast<int>(cut), source.width(), static_cast<int>(rows));
}

void ResampleBitmap(int width, int height, QImage& source, QImage& dest)
{
    const bool bilevel = source.format() == QImage::Format_Mono && source.colorCount() == 2;
    if (!bilevel)
        MakeBitmapFormat(source);
    if (width <= 0 || height <= 0 || source.isNull()) {
        dest = QImage();
        return;
    }
    QImage result(width, height, kBitmapFormat);
    if (result.isNull()) {
        dest = QImage();
        return;
    }
    const int sourceWidth = source.width();
    const int sourceHeight = source.height();
    // The source column of each destination column.
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const int column = static_cast<int>(static_cast<double>(sourceWidth) * x / width);
        columns[static_cast<std::size_t>(x)] = std::min(column, sourceWidth - 1);
    }
    // A bilevel source is read bit by bit through its two colours.
    uchar colours[2][3] = {};
    if (bilevel)
        for (int i = 0; i < 2; ++i) {
            const QRgb c = source.color(i);
            colours[i][0] = uchar(qBlue(c));
            colours[i][1] = uchar(qGreen(c));
            colours[i][2] = uchar(qRed(c));
        }
    for (int y = 0; y < height; ++y) {
        const int row = std::min(static_cast<int>(static_cast<double>(y) * sourceHeight / height), sourceHeight - 1);
        const uchar* in = source.constScanLine(row);
        uchar* out = result.scanLine(y);
        for (const int column : columns) {
            const uchar* pixel = bilevel ? colours[(in[column >> 3] >> (7 - (column & 7))) & 1] : in + column * 3;
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
            out += 3;
        }
    }
    dest = std::move(result);
}

QImage Rotate180Bitmap(const QImage& source)
{
    return source.mirrored(true, true);
}

QImage TurnBitmap(const QImage& bitmap, int quarterTurns, bool flip, bool mirror)
{
    const QImage::Format format = bitmap.format();
    if (format != kBitmapFormat && format != QImage::Format_RGB32)
        return QImage();
    const int bytes = format == kBitmapFormat ? 3 : 4;
    const int r = quarterOf(quarterTurns);
    if (r == 0 && !flip && !mirror)
        return bitmap;
    const int width = bitmap.width(), height = bitmap.height();
    const bool quarter = r == 1 || r == 3;
    QImage turned = NewBitmap(quarter ? height : width, quarter ? width : height, format);
    if (turned.isNull())
        return QImage();
    const TSourceWalk walk = sourceWalk(width, height, bitmap.bytesPerLine(), bytes, r, flip, mirror);
    const uchar* from = bitmap.constBits() + walk.Origin;
    const int outWidth = turned.width(), outHeight = turned.height();
    const qsizetype outRow = turned.bytesPerLine();
    uchar* to = turned.bits();

    auto copyRows = [&](int yBegin, int yEnd) {
        if (bytes == 3)
            copyWalk<3>(from, walk, to, outRow, outWidth, yBegin, yEnd);
        else
            copyWalk<4>(from, walk, to, outRow, outWidth, yBegin, yEnd);
    };
    // A large picture is shared out in bands of rows, one per core (at most four).
    const qsizetype pixels = static_cast<qsizetype>(outWidth) * outHeight;
    const int bands = pixels < (1 << 20) ? 1 : std::clamp(UsableCpuCount(), 1, 4);
    if (bands == 1) {
        copyRows(0, outHeight);
        return turned;
    }
    RunParts(bands, bands, [&](int b) { copyRows(outHeight * b / bands, outHeight * (b + 1) / bands); });
    return turned;
}

QImage BlackWhiteAsMono(const QImage& bitmap)
{
    if (bitmap.format() != QImage::Format_BGR888 && bitmap.format() != QImage::Format_RGB888)
        return QImage();
    const int width = bitmap.width(), height = bitmap.height();
    QImage mono(width, height, QImage::Format_Mono);
    if (mono.isNull())
        return QImage();
    const std::size_t packed = std::size_t(width + 7) / 8;
    const qsizetype outRow = mono.bytesPerLine();
    uchar* const to = mono.bits();  // one pointer for every band, so that none detaches the image
    std::atomic<bool> mixed {false};
    const auto packRows = [&](int yBegin, int yEnd) {
        for (int y = yBegin; y < yEnd && !mixed.load(std::memory_order_relaxed); ++y) {
            uchar* out = to + y * outRow;
            std::memset(out + packed, 0, std::size_t(outRow) - packed);
            if (!PackBlackWhiteRow(bitmap.constScanLine(y), width, out))
                mixed.store(true, std::memory_order_relaxed);
        }
    };
    // A large picture is shared out in bands of rows, one per core.
    const qsizetype pixels = qsizetype(width) * height;
    const int bands = pixels < (1 << 20) ? 1 : std::clamp(UsableCpuCount(), 1, height);
    if (bands == 1)
        packRows(0, height);
    else
        RunParts(bands, bands, [&](int b) { packRows(height * b / bands, height * (b + 1) / bands); });
    if (mixed.load())
        return QImage();
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.setDotsPerMeterX(bitmap.dotsPerMeterX());
    mono.setDotsPerMeterY(bitmap.dotsPerMeterY());
    mono.setOffset(bitmap.offset());
    mono.setDevicePixelRatio(bitmap.devicePixelRatio());
    mono.setColorSpace(bitmap.colorSpace());
    for (const QString& key : bitmap.textKeys())
        mono.setText(key, bitmap.text(key));
    return mono;
}

QImage RotateBitmap(int angle, const QImage& bitmap)
{
    if (bitmap.format() != kBitmapFormat)
        return QImage();
    const int quarter = (angle / 90) % 4;
    if (quarter == 2)
        return Rotate180Bitmap(bitmap);
    if (quarter != 1 && quarter != 3)
        return QImage();
    // A quarter counter-clockwise is three clockwise.
    return TurnBitmap(bitmap, quarter == 1 ? 3 : 1, false, false);
}

QImage FlipBitmap(bool vertical, bool horizontal, const QImage& bitmap)
{
    if (bitmap.format() != kBitmapFormat)
        throw std::runtime_error("cannot flip or mirror a bitmap that is not 24-bit");
    return bitmap.mirrored(horizontal, vertical);
}
