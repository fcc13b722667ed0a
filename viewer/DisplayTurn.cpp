#include "viewer/DisplayTurn.h"

#include "metadata/BitmapHelpers.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {
int quarterOf(int value) { return ((value % 4) + 4) % 4; }

// How the pixels of the shown picture are read from the stored one: output pixel (x, y) lies at
// Origin + x * StepX + y * StepY bytes from the source's first byte.
struct TSourceWalk {
    qsizetype Origin = 0;
    qsizetype StepX = 0;
    qsizetype StepY = 0;
};

// Flips are applied in the axes of the stored picture (Flip upside down, Mirror left-right), then the
// turn; on the screen that is the turn followed by the flips, with their roles exchanged by a quarter
// turn.
TSourceWalk sourceWalk(int width, int height, qsizetype rowBytes, int rotation, bool flip, bool mirror)
{
    auto source = [&](int x, int y) {
        int sx = x, sy = y;
        switch (rotation) {
        case 1: sx = y; sy = height - 1 - x; break;             // a quarter turn clockwise
        case 2: sx = width - 1 - x; sy = height - 1 - y; break; // half a turn
        case 3: sx = width - 1 - y; sy = x; break;              // a quarter turn anticlockwise
        default: break;
        }
        if (mirror)
            sx = width - 1 - sx;
        if (flip)
            sy = height - 1 - sy;
        return static_cast<qsizetype>(sy) * rowBytes + static_cast<qsizetype>(sx) * 3;
    };
    TSourceWalk walk;
    walk.Origin = source(0, 0);
    walk.StepX = source(1, 0) - walk.Origin;
    walk.StepY = source(0, 1) - walk.Origin;
    return walk;
}

// Rows YBegin..YEnd-1 of the shown picture (Width pixels, RowBytes apart at To) from the stored one.
void copyWalk(const uchar* from, const TSourceWalk& walk, uchar* to, qsizetype rowBytes, int width, int yBegin,
              int yEnd)
{
    if (walk.StepX == 3) { // rows stay rows, left to right
        for (int y = yBegin; y < yEnd; ++y)
            std::memcpy(to + y * rowBytes, from + y * walk.StepY, static_cast<size_t>(width) * 3);
    } else if (walk.StepX == -3) { // rows stay rows, mirrored
        for (int y = yBegin; y < yEnd; ++y) {
            const uchar* s = from + y * walk.StepY;
            uchar* d = to + y * rowBytes;
            for (int x = 0; x < width; ++x, s -= 3, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
    } else { // rows become columns: in tiles, so that both sides stay in the cache
        constexpr int Tile = 64;
        for (int ty = yBegin; ty < yEnd; ty += Tile) {
            const int tyEnd = std::min(ty + Tile, yEnd);
            for (int tx = 0; tx < width; tx += Tile) {
                const int n = std::min(Tile, width - tx);
                for (int y = ty; y < tyEnd; ++y) {
                    const uchar* s = from + y * walk.StepY + tx * walk.StepX;
                    uchar* d = to + y * rowBytes + tx * 3;
                    for (int x = 0; x < n; ++x, s += walk.StepX, d += 3) {
                        d[0] = s[0];
                        d[1] = s[1];
                        d[2] = s[2];
                    }
                }
            }
        }
    }
}

// Writes Thumb over the cached thumbnail at Offset, which has its size.
bool rewriteCachedThumbnail(TCacheStream& stream, std::int64_t offset, const QImage& thumb)
{
    // The slot's layout is the one WriteCachedThumbnail makes: build it aside and copy it over.
    TMemoryStream scratch;
    if (WriteCachedThumbnail(scratch, thumb) != 0)
        return false;
    const std::int64_t length = scratch.Size() - RotatedDibGrowth(thumb.width(), thumb.height());
    if (length <= 0)
        return false;
    std::vector<char> bytes(static_cast<size_t>(length));
    if (!scratch.ReadAt(0, bytes.data(), length))
        return false;
    return stream.WriteAt(offset, bytes.data(), length);
}
} // namespace

int NewRotation(int kind, int target, int current)
{
    switch (kind) {
    case 0: return target >= 0 && target <= 3 ? target : current;
    case 1: return quarterOf(current + 1);
    case 2: return quarterOf(current - 1);
    default: return current;
    }
}

int TurnDegrees(int current, int next)
{
    const int c = quarterOf(current), n = quarterOf(next);
    if (c == n)
        return 0;
    return (c < n ? n - c : 4 - c + n) * 90;
}

QImage ApplyEntryTurn(const QImage& picture, int rotation, bool flip, bool mirror)
{
    if (picture.isNull())
        return QImage();
    const QImage source = picture.format() == QImage::Format_BGR888 ? picture
                                                                    : picture.convertToFormat(QImage::Format_BGR888);
    const int r = quarterOf(rotation);
    if (r == 0 && !flip && !mirror)
        return source;
    const int width = source.width(), height = source.height();
    const bool quarter = r == 1 || r == 3;
    QImage shown(quarter ? height : width, quarter ? width : height, QImage::Format_BGR888);
    if (shown.isNull())
        return QImage();
    const TSourceWalk walk = sourceWalk(width, height, source.bytesPerLine(), r, flip, mirror);
    const uchar* from = source.constBits() + walk.Origin;
    const int outWidth = shown.width(), outHeight = shown.height();
    const qsizetype outRow = shown.bytesPerLine();
    uchar* to = shown.bits();

    auto copyRows = [&](int yBegin, int yEnd) { copyWalk(from, walk, to, outRow, outWidth, yBegin, yEnd); };
    // A large picture is shared out in bands of rows, one per core (at most four).
    const qsizetype pixels = static_cast<qsizetype>(outWidth) * outHeight;
    const int bands = pixels < (1 << 20) ? 1 : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    if (bands == 1) {
        copyRows(0, outHeight);
        return shown;
    }
    std::vector<std::thread> helpers;
    const int per = (outHeight + bands - 1) / bands;
    for (int b = 1; b < bands; ++b) {
        const int yBegin = std::min(outHeight, b * per), yEnd = std::min(outHeight, yBegin + per);
        if (yBegin >= yEnd)
            break;
        try {
            helpers.emplace_back(copyRows, yBegin, yEnd);
        } catch (const std::system_error&) {
            copyRows(yBegin, yEnd); // no thread to be had: this one does the band
        }
    }
    copyRows(0, std::min(outHeight, per));
    for (std::thread& t : helpers)
        t.join();
    return shown;
}

QImage TurnPicture(const QImage& picture, int degreesClockwise)
{
    if (degreesClockwise % 90 != 0)
        return QImage();
    return ApplyEntryTurn(picture, quarterOf(degreesClockwise / 90), false, false);
}

bool TurnEntryThumbnail(TCacheStream& stream, std::int64_t offset, int degreesClockwise)
{
    if (degreesClockwise % 90 != 0)
        return false;
    const int code = quarterOf(degreesClockwise / 90);
    return code == 0 || RotateCachedThumbnail(stream, offset, code);
}

bool FlipEntryThumbnail(TCacheStream& stream, std::int64_t offset, int rotation, bool vertical, bool horizontal)
{
    if (!vertical && !horizontal)
        return true;
    QImage thumb;
    if (!ReadCachedThumbnail(stream, offset, thumb))
        return false;
    // The thumbnail is shown turned: a quarter turn exchanges the stored picture's axes.
    const bool swap = quarterOf(rotation) % 2 == 1;
    QImage flipped;
    try {
        flipped = FlipBitmap(swap ? horizontal : vertical, swap ? vertical : horizontal, thumb);
    } catch (const std::exception&) {
        return false;
    }
    return !flipped.isNull() && rewriteCachedThumbnail(stream, offset, flipped);
}

namespace {
// An entry the thumbnail pass has not reached yet keeps the turn and flags given now: the pass then
// applies them to the thumbnail it makes instead of taking the file's orientation.
void KeepUsersTurn(TImageCache& entry)
{
    if (entry.ThumbDone != 10)
        entry.ThumbDone = ThumbRemake;
}
} // namespace

void DropEntryThumbnail(TImageCache& entry)
{
    entry.ThumbOffset = -1;
    entry.ThumbDone = ThumbRemake;
}

bool RolateEntry(TImageCache& entry, TCacheStream* stream, int kind, int target, int* degrees)
{
    if (degrees)
        *degrees = 0;
    const int current = entry.Rotation;
    const int next = NewRotation(kind, target, current);
    if (next == current)
        return false;
    const int d = TurnDegrees(current, next);
    if (entry.ThumbOffset >= 0 && !(stream && TurnEntryThumbnail(*stream, entry.ThumbOffset, d)))
        DropEntryThumbnail(entry);
    KeepUsersTurn(entry);
    entry.Rotation = static_cast<std::uint8_t>(next);
    if (degrees)
        *degrees = d;
    return true;
}

void FlipReverseEntry(TImageCache& entry, TCacheStream* stream, bool vertical, bool horizontal)
{
    if (!vertical && !horizontal)
        return;
    if (vertical)
        entry.Flip = entry.Flip ? 0 : 1;
    if (horizontal)
        entry.Mirror = entry.Mirror ? 0 : 1;
    if (entry.ThumbOffset >= 0
        && !(stream && FlipEntryThumbnail(*stream, entry.ThumbOffset, entry.Rotation, vertical, horizontal)))
        DropEntryThumbnail(entry);
    KeepUsersTurn(entry);
}
