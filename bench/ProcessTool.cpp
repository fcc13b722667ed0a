// The picture view's processing as a whole process over binary PPM files, for timing beside
// ImageMagick's convert reading and writing the same files:
//   process_tool dark PICTURE.ppm DARK.ppm OUT.ppm THRESHOLD   noise removal with a dark frame
//   process_tool resize PICTURE.ppm OUT.ppm WIDTH HEIGHT FILTER resampling (filter 0..6 as the dialog
//                                                              lists them)
// The samples are read straight into the picture's rows and written back in the same order (both
// steps treat the three channels alike, so the red and blue places need no exchange), in parts
// side by side over the usable CPUs, as the steps themselves work.
#include "viewer/core/PictureProcess.h"

#include "platform/ParallelChunks.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

int ReadNumber(std::FILE* f)
{
    int c = std::fgetc(f);
    while (c == '#' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = std::fgetc(f);
        c = std::fgetc(f);
    }
    int v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        c = std::fgetc(f);
    }
    return v; // the one whitespace after the number is consumed
}

bool ReadPpm(const char* path, QImage& image)
{
    TFile f(std::fopen(path, "rb"));
    if (!f || std::fgetc(f.get()) != 'P' || std::fgetc(f.get()) != '6')
        return false;
    const int w = ReadNumber(f.get()), h = ReadNumber(f.get()), max = ReadNumber(f.get());
    if (w <= 0 || h <= 0 || max != 255)
        return false;
    image = QImage(w, h, QImage::Format_BGR888);
    if (image.isNull())
        return false;
    const off_t start = std::ftell(f.get());
    const int fd = fileno(f.get());
    const std::size_t row = std::size_t(w) * 3;
    uchar* const bits = image.bits(); // not shared: written in place by every part
    std::atomic<bool> ok {true};
    ParallelChunks(std::size_t(h), 64, [&](std::size_t begin, std::size_t end) {
        const bool contiguous = image.bytesPerLine() == qsizetype(row);
        for (std::size_t y = begin; y < end && ok; y = contiguous ? end : y + 1) {
            const std::size_t bytes = contiguous ? (end - begin) * row : row;
            uchar* to = bits + y * std::size_t(image.bytesPerLine());
            for (std::size_t done = 0; done < bytes;) {
                const ssize_t n = ::pread(fd, to + done, bytes - done, start + off_t(y * row + done));
                if (n <= 0) {
                    ok = false;
                    break;
                }
                done += std::size_t(n);
            }
        }
    });
    return ok;
}

bool WritePpm(const char* path, const QImage& image)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    char header[64];
    const int headerLength = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", image.width(), image.height());
    const std::size_t row = std::size_t(image.width()) * 3;
    std::atomic<bool> ok {::write(fd, header, std::size_t(headerLength)) == headerLength};
    ParallelChunks(std::size_t(image.height()), 64, [&](std::size_t begin, std::size_t end) {
        const bool contiguous = image.bytesPerLine() == qsizetype(row);
        for (std::size_t y = begin; y < end && ok; y = contiguous ? end : y + 1) {
            const std::size_t bytes = contiguous ? (end - begin) * row : row;
            const uchar* from = image.constScanLine(int(y));
            for (std::size_t done = 0; done < bytes;) {
                const ssize_t n = ::pwrite(fd, from + done, bytes - done, headerLength + off_t(y * row + done));
                if (n <= 0) {
                    ok = false;
                    break;
                }
                done += std::size_t(n);
            }
        }
    });
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "dark") == 0) {
        QImage picture, dark;
        if (!ReadPpm(argv[2], picture) || !ReadPpm(argv[3], dark))
            return 2;
        if (!RemoveDarkFrameNoise(picture, dark, std::atoi(argv[5])))
            return 1;
        return WritePpm(argv[4], picture) ? 0 : 2;
    }
    if (argc == 7 && std::strcmp(argv[1], "resize") == 0) {
        QImage picture, out;
        if (!ReadPpm(argv[2], picture))
            return 2;
        if (!ResamplePicture(picture, out, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])))
            return 1;
        return WritePpm(argv[3], out) ? 0 : 2;
    }
    std::fprintf(stderr, "usage: process_tool dark PICTURE DARK OUT THRESHOLD | resize PICTURE OUT W H FILTER\n");
    return 2;
}
