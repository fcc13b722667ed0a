/*
 * Exports a JPEG's decoded YCbCr rows as a Lab Photoshop file. ExportLab opens the source and
 * starts the reader, and asks for a target only after that succeeds. It then reads blocks of rows
 * and hands each one to TLabConverter::ConvertRows, which fills the TLabPsd planes; once every row
 * is in, WriteLabPsd writes the file. The converter keeps each colour's samples in a table of 16 M
 * words indexed by ColourIndex, filled as colours are met and shared by the parallel parts of one
 * call. LabSample and LabSampleValue do the per-pixel arithmetic for both the table and the path
 * without it.
 */
#include "viewer/core/LabExport.h"

#include "colour/ColourConvert.h"
#include "formats/JpegDecode.h"
#include "platform/ParallelChunks.h"
#include "platform/SystemErrorText.h"
#include "platform/UserFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

std::uint16_t LabSampleValue(double value, int max)
{
    // The negated test sends NaN as well as zero and negatives to 0; 12.7 gives 12, and 300.2 with
    // Max 255 gives 255.
    if (!(value > 0))
        return 0;
    if (value > max)
        return static_cast<std::uint16_t>(max);
    return static_cast<std::uint16_t>(std::trunc(value));
}

TLabSample LabSample(std::uint8_t Y, std::uint8_t Cb, std::uint8_t Cr, bool bits16)
{
    double R, G, B, L, a, b;
    YCbCrToRGB(Y, Cb, Cr, R, G, B);
    RGBToLab(R / 255, G / 255, B / 255, 3, L, a, b);
    TLabSample s;
    if (bits16) {
        // With 16 bits, L* 100 gives 65025 and a* 0 gives 32640; a* 127.5 gives 65152.5, cut to
        // 65152.
        s.L = LabSampleValue(L / 100 * 255 * 255, 65535);
        s.a = LabSampleValue(a * 255 + 32640, 65535);
        s.b = LabSampleValue(b * 255 + 32640, 65535);
    } else {
        // With 8 bits, a* -128.5 gives -0.5 and so 0; a* 127.9 gives 255.9, clamped to 255.
        s.L = LabSampleValue(L / 100 * 255, 255);
        s.a = LabSampleValue(a + 128, 255);
        s.b = LabSampleValue(b + 128, 255);
    }
    return s;
}

namespace {
constexpr std::size_t kColours = std::size_t(1) << 24;
constexpr std::uint64_t kKnown = std::uint64_t(1) << 63;

// The place of a colour in the table: the colours of one Y value whose Cb and Cr lie in one block of
// 16 x 32 share a memory page, so that a picture's colours touch few pages of the table.
std::size_t ColourIndex(unsigned Y, unsigned Cb, unsigned Cr)
{
    // The low 9 bits hold 4 bits of Cb and 5 of Cr, so 512 entries of 8 bytes make 4096 bytes. For
    // example, Y 1, Cb 37, Cr 71 gives 65536 + 2<<12 + 2<<9 + 5<<5 + 7 = 74919.
    return (std::size_t(Y) << 16) | (std::size_t(Cb >> 4) << 12) | (std::size_t(Cr >> 5) << 9)
        | (std::size_t(Cb & 15) << 5) | (Cr & 31);
}
} // namespace

TLabConverter::TLabConverter(TLabPsd& psd) : m_psd(psd)
{
    // Zero pages from the system: only the parts the picture's colours reach take memory. Without
    // the table every pixel is computed.
    m_known = static_cast<std::uint64_t*>(std::calloc(kColours, sizeof(std::uint64_t)));
}

TLabConverter::~TLabConverter() { std::free(m_known); }

TLabSample TLabConverter::Sample(std::uint8_t Y, std::uint8_t Cb, std::uint8_t Cr)
{
    // When calloc failed, every call computes the pixel afresh.
    if (!m_known)
        return LabSample(Y, Cb, Cr, m_psd.Bits16());
    // Parts running side by side may compute one colour each; both store the same value.
    std::atomic_ref<std::uint64_t> slot(m_known[ColourIndex(Y, Cb, Cr)]);
    std::uint64_t v = slot.load(std::memory_order_relaxed);
    if (v == 0) {
        const TLabSample s = LabSample(Y, Cb, Cr, m_psd.Bits16());
        // kKnown sets the top bit, so a colour whose three samples are all 0 still stores a
        // nonzero word and is not taken for unset.
        v = kKnown | (std::uint64_t(s.L) << 32) | (std::uint64_t(s.a) << 16) | s.b;
        slot.store(v, std::memory_order_relaxed);
        return s;
    }
    // Unpacks L from bits 32 to 47, a from 16 to 31 and b from 0 to 15, the layout stored above.
    return {std::uint16_t(v >> 32), std::uint16_t(v >> 16), std::uint16_t(v)};
}

void TLabConverter::ConvertRows(const uchar* const* rows, int first, int count)
{
    const int width = m_psd.Width();
    const qsizetype plane = m_psd.PlaneSize();
    uchar* const planes = m_psd.Planes();
    const bool bits16 = m_psd.Bits16();
    // Parts of at least about 64 K pixels, so that starting a thread pays.
    const std::size_t minRows = std::max<std::size_t>(1, 65536 / std::size_t(width));
    ParallelChunks(std::size_t(count), minRows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const uchar* p = rows[r];
            // Start is the row's pixel index within each plane; the 16-bit planes take two bytes
            // per pixel, high byte first, hence the doubled offsets.
            const qsizetype start = (qsizetype(first) + qsizetype(r)) * width;
            if (bits16) {
                uchar* L = planes + 2 * start;
                uchar* a = L + plane;
                uchar* b = a + plane;
                for (int x = 0; x < width; ++x, p += 3) {
                    const TLabSample s = Sample(p[0], p[1], p[2]);
                    L[2 * x] = uchar(s.L >> 8);
                    L[2 * x + 1] = uchar(s.L);
                    a[2 * x] = uchar(s.a >> 8);
                    a[2 * x + 1] = uchar(s.a);
                    b[2 * x] = uchar(s.b >> 8);
                    b[2 * x + 1] = uchar(s.b);
                }
            } else {
                uchar* L = planes + start;
                uchar* a = L + plane;
                uchar* b = a + plane;
                for (int x = 0; x < width; ++x, p += 3) {
                    const TLabSample s = Sample(p[0], p[1], p[2]);
                    L[x] = uchar(s.L);
                    a[x] = uchar(s.a);
                    b[x] = uchar(s.b);
                }
            }
        }
    });
}

QString LabTargetName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // Only a dot inside the last name and after its first character counts: "/a/b.jpg" gives
    // "/a/b.psd", "/a.d/x" gives "/a.d/x.psd", and "/a/.cfg" gives "/a/.cfg.psd".
    return (dot > slash + 1 ? path.left(dot) : path) + QStringLiteral(".psd");
}

namespace {
// Whether Path names the file open as File (the same file through any name).
bool SameFile(const QFile& file, const QString& path)
{
    struct stat open {}, named {};
    // Compares device and inode, so links and other names of the source are caught; a target that
    // cannot be stat'ed, such as one not yet there, counts as another file.
    return ::fstat(file.handle(), &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

TLabExportResult Failure(const QString& message)
{
    TLabExportResult r;
    r.Outcome = TLabExportResult::Failed;
    r.Message = message;
    return r;
}

TLabExportResult Outcome(TLabExportResult::TOutcome outcome)
{
    TLabExportResult r;
    r.Outcome = outcome;
    return r;
}
} // namespace

TLabExportResult ExportLab(const QString& source, bool bits16, const std::function<TLabTarget()>& chooseTarget,
                           const std::atomic<bool>* stop, const std::function<void(int percent)>& progress)
{
    const auto stopped = [stop] { return stop && stop->load(); };
    QFile file;
    if (!OpenUserFile(file, source))
        return Failure(source + QStringLiteral(" を開けませんでした。（") + SystemErrorText(errno)
                       + QStringLiteral("）"));
    TJpegYCbCrReader reader(file);
    if (!reader.Start())
        return Failure(source + QStringLiteral(" は L*a*b* に変換できる JPEG ファイルとして読み込めませんでした。"));
    if (progress)
        progress(0);

    // Without a ChooseTarget the Path is empty and the picture is skipped.
    const TLabTarget target = chooseTarget ? chooseTarget() : TLabTarget{};
    if (target.Path.isEmpty())
        return Outcome(TLabExportResult::Skipped);
    if (stopped())
        return Outcome(TLabExportResult::Stopped);
    if (SameFile(file, target.Path))
        return Failure(target.Path + QStringLiteral(" は元の画像ファイルのため、書き出せません。"));

    const int width = reader.Width(), height = reader.Height();
    try {
        TLabPsd psd(width, height, bits16);
        TLabConverter converter(psd);
        // Blocks of about 4 MB of decoded rows, at least 16 rows (or the whole picture).
        const int block = std::min(height, std::max(16, int((4 << 20) / (qsizetype(width) * 3))));
        std::vector<uchar> samples(std::size_t(block) * std::size_t(width) * 3);
        std::vector<uchar*> rows(static_cast<std::size_t>(block));
        for (int r = 0; r < block; ++r)
            rows[std::size_t(r)] = samples.data() + std::size_t(r) * std::size_t(width) * 3;
        int done = 0;
        while (done < height) {
            if (stopped())
                return Outcome(TLabExportResult::Stopped);
            const int want = std::min(block, height - done);
            if (reader.Read(rows.data(), want) != want)
                return Failure(source + QStringLiteral(" の読み込み中にエラーが起きました。"));
            converter.ConvertRows(rows.data(), done, want);
            done += want;
            if (progress)
                progress(int(qsizetype(done) * 20 / height) * 5); // in steps of 5 percent
        }
        reader.Finish();
        file.close();
        // Replacing needs a file to replace: one that is not there (any more) is simply created.
        struct stat existing {};
        // lstat counts a symbolic link as existing even when what it points to is missing.
        const bool replace = target.Replace && ::lstat(QFile::encodeName(target.Path).constData(), &existing) == 0;
        const TSafeResult written = WriteLabPsd(target.Path, psd, replace, stop);
        if (!written.Ok()) {
            // A write that fails once Stop is set is reported as stopped, not as failed.
            if (stopped())
                return Outcome(TLabExportResult::Stopped);
            return Failure(target.Path + QStringLiteral(" に書き込めませんでした。\n") + written.Message);
        }
    } catch (const std::bad_alloc&) {
        return Failure(source + QStringLiteral(" の変換に必要なメモリを確保できませんでした。"));
    }
    TLabExportResult r = Outcome(TLabExportResult::Written);
    r.Target = target.Path;
    return r;
}
