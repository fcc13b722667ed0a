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

bool ReadAll(const char* path, std::vector<unsigned char>& data)
{
    std::int64_t size = 0;
    const int fd = OpenUserFile(QString::fromLocal8Bit(path), &size);
    if (fd < 0)
        return false;
    bool ok = size > 0 && size <= kMaxSourceBytes;
    if (ok) {
        data.resize(std::size_t(size));
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ok = done == data.size();
    }
    ::close(fd);
    return ok;
}

bool WriteAll(const char* path, const unsigned char* data, unsigned long size)
{
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned long done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<unsigned long>(n);
    }
    const bool ok = done == size && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

int CallJpegTran(int op, int flag, const char* source, const char* dest, int x, int y, int width, int height)
{
    if (op < 1 || op > 6 || flag != 1 || source == nullptr || dest == nullptr)
        return -1;
    std::vector<unsigned char> data;
    if (!ReadAll(source, data))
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
        if (op == 4) {
            // The crop starts on a block boundary: the rectangle grows to the left and upwards.
            const int mcuW = subsampling >= 0 && subsampling < TJ_NUMSAMP ? tjMCUWidth[subsampling] : 8;
            const int mcuH = subsampling >= 0 && subsampling < TJ_NUMSAMP ? tjMCUHeight[subsampling] : 8;
            valid = x >= 0 && y >= 0 && width > 0 && height > 0 && x < w && y < h;
            const int x0 = x - x % mcuW, y0 = y - y % mcuH;
            t.r.x = x0;
            t.r.y = y0;
            t.r.w = std::min(width + (x - x0), w - x0);
            t.r.h = std::min(height + (y - y0), h - y0);
            t.op = TJXOP_NONE;
            t.options = TJXOPT_CROP;
        } else {
            t.op = op == 1 ? TJXOP_ROT90 : op == 2 ? TJXOP_ROT180 : op == 3 ? TJXOP_ROT270 : op == 5 ? TJXOP_HFLIP : TJXOP_VFLIP;
            t.options = 0; // edge blocks that do not fill a block row stay as jpegtran leaves them
        }
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        if (valid && tjTransform(handle, data.data(), static_cast<unsigned long>(data.size()), 1, &out, &outSize, &t,
                                 0) == 0
            && WriteAll(dest, out, outSize))
            result = 0;
        tjFree(out);
    }
    tjDestroy(handle);
    return result;
}
