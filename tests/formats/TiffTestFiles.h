#pragma once
// TIFF pages for the reader's tests: made at test time by ImageMagick's convert and libtiff's tools
// (the tests skip when a tool is missing), or put together here byte by byte; libtiff's own decode
// (through convert) as the reference, and the reader's results as bytes to compare with it.
#include "formats/TiffReader.h"
#include "tests/TestFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tiff_test {

inline bool HasTools(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty())
            return false;
    return true;
}

// Runs Program with Args; its standard output into Out when given. False unless it ends with 0 within
// TimeoutMs.
inline bool RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr,
                    int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs))
        return false;
    if (out != nullptr)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A picture with smooth ramps, hard edges and a little noise, every channel different.
inline QImage SourcePicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 9) - 4;
            row[3 * x] = uchar(std::clamp(x * 255 / std::max(1, width - 1) + noise, 0, 255));
            row[3 * x + 1] = uchar(std::clamp(y * 255 / std::max(1, height - 1) - noise, 0, 255));
            row[3 * x + 2] = uchar(((x / 7 + y / 5) % 2 == 0 ? 40 : 210) + noise);
        }
    }
    return picture;
}

// Libtiff's decode of Path (through convert) as 8-bit samples: "rgb" or "gray".
inline QByteArray Reference(const QString& path, const char* map)
{
    QByteArray out;
    if (!RunTool(QStringLiteral("convert"), {path, QStringLiteral("-depth"), QStringLiteral("8"),
                                         QString::fromLatin1(map) + QStringLiteral(":-")},
             &out))
        return {};
    return out;
}

// Libtiff's RGBA decode of Path (tiff2rgba), as R, G, B bytes.
inline QByteArray ReferenceRgba(const QString& path)
{
    const QString rgba = path + QStringLiteral(".rgba.tif");
    if (!RunTool(QStringLiteral("tiff2rgba"), {QStringLiteral("-c"), QStringLiteral("none"), path, rgba}))
        return {};
    return Reference(rgba, "rgb");
}

// The bitmap's pixels as R, G, B bytes (Gray: one byte, the green channel).
inline QByteArray Samples(const QImage& bitmap, bool gray = false)
{
    const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    bytes.reserve(rgb.width() * rgb.height() * (gray ? 1 : 3));
    for (int y = 0; y < rgb.height(); ++y) {
        const char* row = reinterpret_cast<const char*>(rgb.constScanLine(y));
        if (!gray)
            bytes.append(row, rgb.width() * 3);
        else
            for (int x = 0; x < rgb.width(); ++x)
                bytes.append(row[3 * x + 1]);
    }
    return bytes;
}

// The largest difference between two byte strings of one length; 256 when the lengths differ.
inline int MaxDifference(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 256;
    int most = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(uchar(a[i])) - int(uchar(b[i]))));
    return most;
}

// What ReadTiffStream gave for one page.
struct TRead {
    QImage Bitmap;
    int PageCount = 0;
    bool Aborted = false;
    TTiffParams Params;
};

inline TRead ReadPage(const QString& path, int page = 0, bool preview = false, bool paramsOnly = false,
                      std::uint64_t maxPixels = 200'000'000)
{
    TRead read;
    TExifFile file;
    if (!file.Open(path)) {
        read.Aborted = true;
        return read;
    }
    std::atomic<bool> aborting {false};
    TDecodeProgress progress;
    progress.Aborting = &aborting;
    read.Params.PageIndex = page;
    read.Params.MaxPixels = maxPixels;
    ReadTiffStream(read.Bitmap, file, 0, read.PageCount, read.Params, progress, paramsOnly, preview);
    read.Aborted = aborting.load();
    return read;
}

// A TIFF put together entry by entry: one page, or several in a chain. Values of 4 bytes or less
// stand in their entries, longer ones after the IFD, as TIFF 6.0 has it (unless Offset says where).
class TTiffBuilder {
public:
    explicit TTiffBuilder(bool intel = true) : m_intel(intel) {}

    struct TEntry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        QByteArray bytes;       // the values, in the file's order
        std::int64_t raw = -1;  // when not -1: the value field as it stands (an offset, a bad count)
    };

    TTiffBuilder& Shorts(std::uint16_t tag, std::vector<std::uint32_t> values)
    {
        QByteArray b;
        for (auto v : values)
            b += Number(v, 2);
        m_pages.back().push_back({tag, 3, std::uint32_t(values.size()), b});
        return *this;
    }
    TTiffBuilder& Longs(std::uint16_t tag, std::vector<std::uint32_t> values)
    {
        QByteArray b;
        for (auto v : values)
            b += Number(v, 4);
        m_pages.back().push_back({tag, 4, std::uint32_t(values.size()), b});
        return *this;
    }
    TTiffBuilder& Rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator)
    {
        m_pages.back().push_back({tag, 5, 1, Number(numerator, 4) + Number(denominator, 4)});
        return *this;
    }
    TTiffBuilder& Text(std::uint16_t tag, const QByteArray& text)
    {
        QByteArray b = text;
        b += '\0';
        m_pages.back().push_back({tag, 2, std::uint32_t(b.size()), b});
        return *this;
    }
    // An entry whose value field is Raw, whatever its count says.
    TTiffBuilder& Raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t raw)
    {
        m_pages.back().push_back({tag, type, count, {}, raw});
        return *this;
    }
    // The page's strips: StripOffsets and StripByteCounts point at Strips, stored after the IFDs.
    TTiffBuilder& Strips(const std::vector<QByteArray>& strips)
    {
        m_strips.back() = strips;
        return *this;
    }
    TTiffBuilder& NextPage()
    {
        m_pages.emplace_back();
        m_strips.emplace_back();
        return *this;
    }
    // The next-IFD field of the last page: an offset of its own (-1: the next page or 0).
    TTiffBuilder& LastNext(std::int64_t offset)
    {
        m_lastNext = offset;
        return *this;
    }

    QByteArray Number(std::uint32_t v, int bytes) const
    {
        QByteArray b;
        for (int i = 0; i < bytes; ++i) {
            const int shift = m_intel ? 8 * i : 8 * (bytes - 1 - i);
            b += char((v >> shift) & 0xFF);
        }
        return b;
    }

    // Offsets of the IFDs in the last Build.
    std::vector<std::uint32_t> IfdOffsets;

    QByteArray Build()
    {
        // Strip tags first, so that their offsets are known when the values are laid out.
        std::vector<std::vector<TEntry>> pages = m_pages;
        for (std::size_t p = 0; p < pages.size(); ++p)
            if (!m_strips[p].empty()) {
                pages[p].push_back({273, 4, std::uint32_t(m_strips[p].size()), QByteArray(4 * m_strips[p].size(), 0)});
                QByteArray counts;
                for (const auto& s : m_strips[p])
                    counts += Number(std::uint32_t(s.size()), 4);
                pages[p].push_back({279, 4, std::uint32_t(m_strips[p].size()), counts});
            }
        for (auto& page : pages)
            std::sort(page.begin(), page.end(), [](const TEntry& a, const TEntry& b) { return a.tag < b.tag; });
        // Layout: header, then each IFD followed by its values, then the strips.
        QByteArray out = m_intel ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
        out += Number(8, 4);
        IfdOffsets.clear();
        std::vector<std::vector<std::int64_t>> valueAt(pages.size());
        std::int64_t pos = 8;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            IfdOffsets.push_back(std::uint32_t(pos));
            pos += 2 + 12 * std::int64_t(pages[p].size()) + 4;
            for (const auto& e : pages[p]) {
                valueAt[p].push_back(e.bytes.size() > 4 ? pos : -1);
                if (e.bytes.size() > 4)
                    pos += (e.bytes.size() + 1) & ~1;
            }
        }
        std::vector<std::vector<std::uint32_t>> stripAt(pages.size());
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (const auto& s : m_strips[p]) {
                stripAt[p].push_back(std::uint32_t(pos));
                pos += s.size();
            }
        for (std::size_t p = 0; p < pages.size(); ++p) {
            for (auto& e : pages[p])
                if (e.tag == 273 && e.raw == -1 && !m_strips[p].empty() && e.count == m_strips[p].size() &&
                    e.bytes == QByteArray(4 * m_strips[p].size(), 0)) {
                    e.bytes.clear();
                    for (auto o : stripAt[p])
                        e.bytes += Number(o, 4);
                }
            out += Number(std::uint32_t(pages[p].size()), 2);
            for (std::size_t i = 0; i < pages[p].size(); ++i) {
                const TEntry& e = pages[p][i];
                out += Number(e.tag, 2) + Number(e.type, 2) + Number(e.count, 4);
                if (e.raw != -1)
                    out += Number(std::uint32_t(e.raw), 4);
                else if (valueAt[p][i] >= 0)
                    out += Number(std::uint32_t(valueAt[p][i]), 4);
                else
                    out += e.bytes + QByteArray(4 - e.bytes.size(), 0);
            }
            const bool last = p + 1 == pages.size();
            std::uint32_t next = last ? 0 : IfdOffsets[p + 1];
            if (last && m_lastNext >= 0)
                next = std::uint32_t(m_lastNext);
            out += Number(next, 4);
            for (std::size_t i = 0; i < pages[p].size(); ++i)
                if (valueAt[p][i] >= 0) {
                    out += pages[p][i].bytes;
                    if (pages[p][i].bytes.size() % 2)
                        out += '\0';
                }
        }
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (const auto& s : m_strips[p])
                out += s;
        return out;
    }

private:
    bool m_intel;
    std::vector<std::vector<TEntry>> m_pages {1};
    std::vector<std::vector<QByteArray>> m_strips {1};
    std::int64_t m_lastNext = -1;
};

// An 8-bit RGB page of Width x Height from packed R, G, B samples, in strips of RowsPerStrip rows.
inline TTiffBuilder RgbPage(int width, int height, const QByteArray& samples, int rowsPerStrip, bool intel = true)
{
    TTiffBuilder b(intel);
    b.Longs(256, {std::uint32_t(width)}).Longs(257, {std::uint32_t(height)}).Shorts(258, {8, 8, 8});
    b.Shorts(259, {1}).Shorts(262, {2}).Shorts(277, {3}).Longs(278, {std::uint32_t(rowsPerStrip)});
    std::vector<QByteArray> strips;
    for (int y = 0; y < height; y += rowsPerStrip)
        strips.push_back(samples.mid(qsizetype(y) * width * 3, qsizetype(std::min(rowsPerStrip, height - y)) * width * 3));
    b.Strips(strips);
    return b;
}

}  // namespace tiff_test
