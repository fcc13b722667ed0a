#pragma once
// Writing PNG pictures with the encoding choices the save options offer.
#include <QByteArray>
#include <QImage>

#include <atomic>
#include <cstdint>

struct TPngWriteOptions {
    int Filter = 0;               // 0 none, 1 sub, 2 Paeth (one filter for every row)
    bool Interlaced = false;      // Adam7
    int Level = 6;                // zlib level 0..9
    std::uint8_t Background[3] = {0, 0, 0};  // red, green, blue, stored as the background colour
};

// The PNG file of Picture: a picture in Format_Mono is written as 1-bit palette, one in
// Format_Indexed8 as 8-bit palette, any other as 8-bit RGB. The resolution is the picture's own,
// 72 dpi where it has none. Empty when the picture is null or too large for PNG, libpng failed, or
// Abort (read between rows) became true.
QByteArray EncodePng(const QImage& picture, const TPngWriteOptions& options, const std::atomic<bool>* abort = nullptr);
