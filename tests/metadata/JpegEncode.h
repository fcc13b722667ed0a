#pragma once
// JPEGs made with libjpeg for the tests.
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace exif_test {

struct TPicture {
    int width = 0;
    int height = 0;
    J_COLOR_SPACE input = JCS_RGB;  // the samples handed to the encoder
    int components = 3;
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_UNKNOWN: the encoder's default for the input
    bool progressive = false;
    int quality = 90;
    bool arithmetic = false;  // arithmetic coding instead of Huffman's
};

// Encodes the picture whose rows Row gives (Row(y) points at Width x Components bytes, valid until
// the next call) as the picture says.
template <typename RowAt>
QByteArray EncodeRows(const TPicture& p, RowAt row)
{
    jpeg_compress_struct c {};
    jpeg_error_mgr error {};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = p.components;
    c.in_color_space = p.input;
    jpeg_set_defaults(&c);
    if (p.stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&c, p.stored);
    jpeg_set_quality(&c, p.quality, TRUE);
    if (p.progressive)
        jpeg_simple_progression(&c);
    c.arith_code = p.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW line = const_cast<JSAMPROW>(row(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    QByteArray jpeg(reinterpret_cast<const char*>(out), qsizetype(outSize));
    std::free(out);
    jpeg_destroy_compress(&c);
    return jpeg;
}

// Encodes the samples (rows packed, Components bytes a pixel) as the picture says.
inline QByteArray Encode(const TPicture& p, const std::vector<std::uint8_t>& samples)
{
    return EncodeRows(p, [&](int y) { return samples.data() + std::size_t(y) * p.width * p.components; });
}

} // namespace exif_test
