/*
 * Does lossless transforms and reads block grids using raw file descriptors. CallJpegTran reads
 * the whole source through OpenUserFile and checks its header with TurboJPEG. It then maps the op
 * number to a transform with crop or trim options and writes the result, flushed to disk.
 * ReadJpegGrid reads only the segments up to the first frame header, using positioned reads and
 * skipping other segments by their length fields. It derives the block size from the sampling
 * factors.
 */
#include "platform/JpegTran.h"

#include "platform/UserFile.h"

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

// No camera JPEG is this large; a larger file is not read.
constexpr std::int64_t kMaxSourceBytes = std::int64_t(1) << 30;

// Fills Data with the whole file. Returns false for an empty file, for one over 1 GiB, or on a
// short read. Error gets errno only when open or read failed, so an empty or oversized file leaves
// it unchanged.
bool ReadAll(const char* path, std::vector<unsigned char>& data, int& error)
{
    std::int64_t size = 0;
    const int fd = OpenUserFile(QString::fromLocal8Bit(path), &size);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool ok = size > 0 && size <= kMaxSourceBytes;
    if (ok) {
        data.resize(std::size_t(size));
        std::size_t done = 0;
        while (done < data.size()) {
            // A read may return fewer bytes than asked; the loop goes on from where it stopped and
            // retries on EINTR. A zero return ends the loop with a short count, which makes ok
            // false.
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ok = done == data.size();
    }
    ::close(fd);
    return ok;
}

bool WriteAll(const char* path, const unsigned char* data, unsigned long size, int& error)
{
    // Without O_CREAT the open fails when Dest does not exist. O_TRUNC replaces the whole content
    // of an existing file.
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    unsigned long done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes makes no progress, so it is reported as ENOSPC; Error is then
            // not left 0 after a short write.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<unsigned long>(n);
    }
    bool ok = done == size;
    // fsync and close can still report a failed write-back, so the call succeeds only when both
    // succeed. The first error found is the one kept.
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    return ok;
}

} // namespace

int CallJpegTran(int op, int flag, const char* source, const char* dest, int x, int y, int width, int height,
                 int* error)
{
    int ignored = 0;
    // Failure refers either to the caller's Error or to a local, so later code can record errors
    // without null checks.
    int& failure = error ? *error : ignored;
    failure = 0;
    // Ops run from 0 to 8 and Flag must be 1. Anything else fails before the file is opened, with
    // Error left at 0.
    if (op < 0 || op > 8 || flag != 1 || source == nullptr || dest == nullptr)
        return -1;
    std::vector<unsigned char> data;
    if (!ReadAll(source, data, failure))
        return -1;
    tjhandle handle = tjInitTransform();
    if (handle == nullptr)
        return -1;
    int result = -1;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, data.data(), static_cast<unsigned long>(data.size()), &w, &h, &subsampling,
                            &colourspace) == 0) {
        tjtransform t{};
        bool valid = true;
        // The unit a transform moves whole comes from the subsampling. A value outside the table
        // falls back to 8 x 8.
        const int mcuW = subsampling >= 0 && subsampling < TJ_NUMSAMP ? tjMCUWidth[subsampling] : 8;
        const int mcuH = subsampling >= 0 && subsampling < TJ_NUMSAMP ? tjMCUHeight[subsampling] : 8;
        if (op == 4) {
            // The crop starts on a block boundary: the rectangle grows to the left and upwards.
            valid = x >= 0 && y >= 0 && width > 0 && height > 0 && x < w && y < h;
            // Example with 16-pixel blocks: x 21 and width 10 give x0 16 and width 15, so columns
            // 16 to 30 are kept. The width is clipped at w - x0, so the rectangle never passes the
            // right edge.
            const int x0 = x - x % mcuW, y0 = y - y % mcuH;
            t.r.x = x0;
            t.r.y = y0;
            t.r.w = std::min(width + (x - x0), w - x0);
            t.r.h = std::min(height + (y - y0), h - y0);
            t.op = TJXOP_NONE;
            t.options = TJXOPT_CROP;
        } else if (op == 0) {
            t.op = TJXOP_NONE;
        } else {
            // A side shorter than one block that the operation reverses would be dropped whole; the
            // library keeps it in place instead, untransformed, and writes a wrong picture. Refused.
            const bool reversesX = op == 2 || op == 3 || op == 5 || op == 8;
            const bool reversesY = op == 1 || op == 2 || op == 6 || op == 8;
            // Example: a 4:2:0 picture 10 pixels wide has mcuW 16, so op 5 is refused. Op 6 still
            // runs, provided the picture is at least 16 pixels high.
            valid = !(reversesX && w < mcuW) && !(reversesY && h < mcuH);
            // Ops 0 and 4 are handled above, so ops 1, 2, 3, 5, 6 and 7 map here one by one and op
            // 8 takes the last branch.
            t.op = op == 1   ? TJXOP_ROT90
                : op == 2 ? TJXOP_ROT180
                : op == 3 ? TJXOP_ROT270
                : op == 5 ? TJXOP_HFLIP
                : op == 6 ? TJXOP_VFLIP
                : op == 7 ? TJXOP_TRANSPOSE
                          : TJXOP_TRANSVERSE;
            // Partial edge blocks cannot move to the left or top edge: they are dropped there.
            t.options = TJXOPT_TRIM;
        }
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        // Out starts null and no flags are passed, so TurboJPEG allocates the buffer. Dest is
        // written only when the checks above passed and the transform succeeded.
        if (valid && tjTransform(handle, data.data(), static_cast<unsigned long>(data.size()), 1, &out, &outSize, &t,
                                 0) == 0
            && WriteAll(dest, out, outSize, failure))
            result = 0;
        // The buffer is freed whether or not the transform or the write succeeded.
        tjFree(out);
    }
    tjDestroy(handle);
    return result;
}

bool ReadJpegGrid(const char* path, TJpegGrid& grid)
{
    if (path == nullptr)
        return false;
    std::int64_t size = 0;
    const int fd = OpenUserFile(QString::fromLocal8Bit(path), &size);
    if (fd < 0)
        return false;
    // The segments before the frame header are skipped by their lengths; only the header is read.
    std::int64_t at = 0;
    // Reads exactly N bytes at At and advances At. Returns false when that would pass the size
    // known at open, or when a read ends early. Other code moves At directly to skip or back up.
    const auto read = [&](unsigned char* to, std::int64_t n) {
        if (at + n > size)
            return false;
        std::int64_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd, to + done, std::size_t(n - done), at + done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += got;
        }
        at += n;
        return true;
    };
    bool found = false;
    unsigned char b[4];
    // The file must begin with FF D8. At most 4096 segments are walked, so a file of endless small
    // segments cannot keep the loop going.
    if (read(b, 2) && b[0] == 0xFF && b[1] == 0xD8) {
        for (int segments = 0; segments < 4096 && !found; ++segments) {
            if (!read(b, 2) || b[0] != 0xFF)
                break;
            int marker = b[1];
            // Any number of FF fill bytes may come before a marker; they are read 4096 at a time.
            // Example: the block holds FF FF C0 and 10 more bytes, so next is at index 2. At then
            // moves back 10 bytes, to just after C0.
            while (marker == 0xFF) { // fill bytes, read in blocks
                unsigned char fill[4096];
                const std::int64_t n = std::min<std::int64_t>(sizeof fill, size - at);
                if (n <= 0 || !read(fill, n))
                    break;
                const unsigned char* next = std::find_if(fill, fill + n, [](unsigned char c) { return c != 0xFF; });
                if (next < fill + n) {
                    marker = *next;
                    at -= fill + n - (next + 1);
                }
            }
            // Reaching start of image again, end of image or start of scan before any frame header
            // means there is no header to read. The same holds when fill runs to the end of the
            // file.
            if (marker == 0xFF || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
                break;
            // These markers stand alone with no length field, so nothing more is read for them.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
                continue;
            if (!read(b, 2))
                break;
            const int length = (b[0] << 8) | b[1];
            if (length < 2)
                break;
            // Frame headers are C0 to CF except C4, C8 and CC, which fall in that range but are
            // other segments.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (!frame) {
                // The length counts its own two bytes, so the rest of the segment is skipped
                // without being read. A skip past the end fails at the next read.
                at += length - 2;
                continue;
            }
            unsigned char h[6];
            if (length < 8 || !read(h, 6))
                break;
            const int components = h[5];
            // The header needs 8 bytes plus 3 per component. A component count outside 1 to 4, or
            // a length too short for the count, ends the search with false.
            if (components < 1 || components > 4 || length < 8 + 3 * components)
                break;
            int maxH = 1, maxV = 1;
            bool sane = true;
            for (int i = 0; i < components; ++i) {
                unsigned char c[3];
                if (!read(c, 3)) {
                    sane = false;
                    break;
                }
                // The high nibble holds the horizontal factor and the low nibble the vertical
                // factor; each must be between 1 and 4.
                const int hs = c[1] >> 4, vs = c[1] & 15;
                sane = sane && hs >= 1 && hs <= 4 && vs >= 1 && vs <= 4;
                maxH = std::max(maxH, hs);
                maxV = std::max(maxV, vs);
            }
            if (!sane)
                break;
            grid.Height = (h[1] << 8) | h[2];
            grid.Width = (h[3] << 8) | h[4];
            // Example: a first component sampled 2 x 2 and two more at 1 x 1 give maxH and maxV 2,
            // so blocks are 16 x 16. A single component gives 8 x 8 whatever its factors.
            grid.BlockWidth = components == 1 ? 8 : 8 * maxH;
            grid.BlockHeight = components == 1 ? 8 : 8 * maxV;
            // Grid is written before this check, so with a zero width or height it holds the
            // header's values although false is returned.
            found = grid.Width > 0 && grid.Height > 0;
            break;
        }
    }
    ::close(fd);
    return found;
}
