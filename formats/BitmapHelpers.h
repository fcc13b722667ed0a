#pragma once
// Small routines on 24-bit bitmaps (QImage::Format_BGR888: byte 0 blue, 1 green, 2 red, rows
// top-down) and the file helpers that go with them. The copy, crop, resample and growth routines
// keep no state and run on worker threads as well.
#include <QImage>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>

// Sample C of a pixel with alpha A (0 transparent, 255 opaque) laid on white.
inline unsigned char OnWhite(unsigned c, unsigned a)
{
    return static_cast<unsigned char>((c * a + 255 * (255 - a) + 127) / 255);
}

// A bitmap of Width x Height in Format with undefined pixels, null when it cannot be had (more than
// 1 GiB is never had). Large ones are asked to sit on huge pages: far fewer page faults when first
// written; and when one is let go, its memory is kept a while for the next large bitmap of about
// its size, which then costs no page fault at all.
QImage NewBitmap(int width, int height, QImage::Format format);

// Gives Bitmap the resolution a file declares, in dots per inch; a file without one (0, negative or
// not a number) is taken as 72 dpi, the resolution a picture without one is saved at.
void SetBitmapResolution(QImage& bitmap, double dpiX, double dpiY);

// The kept memory goes back to the system a minute after its bitmap was let go: at the next large
// bitmap made or let go, and in a program with an application object also by a single-shot timer
// of the application's thread (a child QTimer of the application object named
// "BitmapMemoryRelease", started when a bitmap is let go), so an idle program holds none of it.
// KeptBitmapBytes says how much is kept now.
std::size_t KeptBitmapBytes();
// The clock the minute is measured by (empty: the steady clock); tests move time through it.
using TBitmapMemoryClock = std::function<std::chrono::steady_clock::time_point()>;
void SetBitmapMemoryClock(TBitmapMemoryClock clock);

// True when Path names an existing folder (a link to one counts).
bool FolderExists(const QString& path);

// How many bytes a 24-bit DIB of Width x Height (rows padded to 4 bytes) grows when it is turned a
// quarter turn; 0 when it does not grow.
int RotatedDibGrowth(int width, int height);

// Source is made 24-bit in place; Dest becomes a copy of it.
void CopyBitmap(QImage& source, QImage& dest);

// CopyBitmap for a Source that is not used again: Dest takes Source's pixels without copying them,
// and Source is left empty.
void MoveBitmap(QImage& source, QImage& dest);

// Source is made 24-bit in place; Dest becomes Source without Band rows at the top and Band rows at
// the bottom (no rows at all when the bands cover the picture; a negative band counts as 0).
void CropBitmapRows(QImage& source, QImage& dest, int band);

// Nearest-neighbour resize: Source is made 24-bit in place, except a bilevel one (Format_Mono with
// its two colours), which is read as it is; Dest becomes a 24-bit Width x Height
// picture. A size of 0 or less, or an empty Source, gives an empty Dest.
void ResampleBitmap(int width, int height, QImage& source, QImage& dest);

// A 24-bit Bitmap (Format_BGR888 or Format_RGB888) of only pure black and pure white pixels as one
// bit a pixel: exactly the bitmap Qt's dithered conversion to Format_Mono makes of it (colour table
// white, black, so a set bit is black; the bits past the width clear; resolution, offset, text and
// colour space kept), since the dither changes no such pixel, but without its 32-bit copy of the
// whole bitmap; a large one is shared out among the CPUs the process may use. Null for any other
// bitmap.
QImage BlackWhiteAsMono(const QImage& bitmap);

// A copy of Source (any format) turned half a turn.
QImage Rotate180Bitmap(const QImage& source);

// A 24-bit (or 32-bit Format_RGB32) Bitmap flipped upside down (Flip) and mirrored (Mirror) in its
// own axes, then turned clockwise by QuarterTurns (any integer, taken modulo 4), in one pass, in its
// own format; large bitmaps are shared out among up to four threads, no more than the CPUs the
// process may use. The bitmap itself (shared, not copied) when there is nothing to do; a null image
// for a bitmap of another format.
QImage TurnBitmap(const QImage& bitmap, int quarterTurns, bool flip, bool mirror);

// A copy of a 24-bit Bitmap turned by Angle: (Angle div 90) mod 4, with the sign of Angle, gives
// 1 a quarter turn counter-clockwise, 2 half a turn, 3 a quarter turn clockwise. Any other value,
// or a bitmap that is not 24-bit, gives a null image.
QImage RotateBitmap(int angle, const QImage& bitmap);

// A copy of a 24-bit Bitmap, upside down when Vertical, mirrored when Horizontal. Throws
// std::runtime_error saying so for a bitmap that is not 24-bit.
QImage FlipBitmap(bool vertical, bool horizontal, const QImage& bitmap);
