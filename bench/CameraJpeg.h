#pragma once
// The 6000 x 4000 camera-like JPEG the decode benchmarks measure: the shared corpus's
// big/plain-001.jpg (ORVI_BENCH_CORPUS, default /tmp/orvi-bench, made by bench/make-bench-corpus.sh)
// when it exists, else one made the same way once in the temporary folder: q92, 4:2:0, noisy.
#include "bench/BenchCorpus.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace bench_picture {

// Writes the picture, Width x Height, to Out (a file) or, when Out is null, into Memory.
inline void EncodeCameraJpeg(int width, int height, std::FILE* out, QByteArray* memory)
{
    jpeg_compress_struct c {};
    jpeg_error_mgr error {};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long bufferSize = 0;
    if (out)
        jpeg_stdio_dest(&c, out);
    else
        jpeg_mem_dest(&c, &buffer, &bufferSize);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);  // 2x2 luma sampling: 4:2:0
    jpeg_set_quality(&c, 92, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(width * 3);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                const double base = 128 + 60 * std::sin((x * (k + 1) + y * (3 - k)) / 700.0)
                    + 30 * std::cos((x - y * k) / 97.0);
                row[x * 3 + k] = JSAMPLE(std::clamp(base + noise(random), 0.0, 255.0));
            }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    if (!out) {
        *memory = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(bufferSize));
        std::free(buffer);
    }
}

inline bool MakeCameraJpeg(const QString& fileName)
{
    std::FILE* out = std::fopen(QFile::encodeName(fileName).constData(), "wb");
    if (!out)
        return false;
    EncodeCameraJpeg(6000, 4000, out, nullptr);
    return std::fclose(out) == 0;
}

// The same kind of picture at another size, in memory (the previews RAW files embed).
inline QByteArray CameraJpegBytes(int width, int height)
{
    QByteArray jpeg;
    EncodeCameraJpeg(width, height, nullptr, &jpeg);
    return jpeg;
}

// The picture's path, empty when none can be had.
inline QString CameraJpeg()
{
    static const QString picture = [] {
        const QString shared = BenchCorpus() + QStringLiteral("/big/plain-001.jpg");
        if (QFile::exists(shared))
            return shared;
        const QString own = QDir::tempPath() + QStringLiteral("/orvi-bench-jpeg/plain.jpg");
        if (!QFile::exists(own)) {
            QDir().mkpath(QDir::tempPath() + QStringLiteral("/orvi-bench-jpeg"));
            if (!MakeCameraJpeg(own + QStringLiteral(".part")) || !QFile::rename(own + QStringLiteral(".part"), own))
                return QString();
        }
        return own;
    }();
    return picture;
}

} // namespace bench_picture
