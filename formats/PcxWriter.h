#pragma once
// Writing PCX pictures that the PCX reader takes back: run-length coded or stored, either 24-bit in
// three planes or 8-bit with a 256-colour palette at the end.
#include <QByteArray>
#include <QImage>

#include <atomic>

// The PCX file of Picture. A picture in Format_Indexed8 or Format_Mono (at most 256 colours) is
// written with one plane and its palette; any other is written as 24-bit. Rows are padded to an even
// byte count and, with Rle, run-length coded plane by plane; the resolution is the picture's own, 72 dpi
// where it has none. Empty when the picture is null or wider than 65534 or taller than 65535 pixels, or when
// Abort (read between rows) became true.
QByteArray EncodePcx(const QImage& picture, bool rle = true, const std::atomic<bool>* abort = nullptr);
