/*
 * Turns and flips file-list entries. NewRotation and TurnDegrees work out the new quarter-turn
 * count and the clockwise step to it. RolateEntry and FlipReverseEntry then update the entry's
 * Rotation, Flip and Mirror and rewrite its cached thumbnail in the stream to match. A thumbnail
 * that cannot be rewritten is dropped. Any entry whose ThumbDone is not 10 is marked ThumbRemake,
 * so the pass keeps the user's turn. ApplyEntryTurn gives TurnBitmap 24-bit pixels.
 */
#include "viewer/core/DisplayTurn.h"

#include "formats/BitmapHelpers.h"

#include <exception>
#include <vector>

namespace {
// Wraps any int into 0..3, negatives included: -1 gives ((-1 % 4) + 4) % 4 = 3, and 5 gives 1.
int quarterOf(int value) { return ((value % 4) + 4) % 4; }

// Writes Thumb over the cached thumbnail at Offset, which has its size.
bool rewriteCachedThumbnail(TCacheStream& stream, std::int64_t offset, const QImage& thumb)
{
    // The slot's layout is the one WriteCachedThumbnail makes: build it aside and copy it over.
    TMemoryStream scratch;
    if (WriteCachedThumbnail(scratch, thumb) != 0)
        return false;
    const std::int64_t length = scratch.Size() - RotatedDibGrowth(thumb.width(), thumb.height());
    // An empty or negative length writes nothing and reports failure.
    if (length <= 0)
        return false;
    std::vector<char> bytes(static_cast<size_t>(length));
    if (!scratch.ReadAt(0, bytes.data(), length))
        return false;
    return stream.WriteAt(offset, bytes.data(), length);
}
} // namespace

// Each case is {Rotation, Flip, Mirror}; 1 and any unlisted value take the default, all zero.
TEntryTurn TurnOfOrientation(int orientation)
{
    switch (orientation) {
    case 2: return {0, false, true};
    case 3: return {2, false, false};
    case 4: return {0, true, false};
    case 5: return {3, false, true};
    case 6: return {1, false, false};
    case 7: return {1, false, true};
    case 8: return {3, false, false};
    default: return {};
    }
}

int NewRotation(int kind, int target, int current)
{
    switch (kind) {
    // A Target outside 0..3 keeps Current, so RolateEntry then returns false.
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
    // Counts clockwise steps with wrap-around: 3 to 0 gives 4 - 3 + 0 = 1, so 90; 0 to 3 gives
    // 270.
    return (c < n ? n - c : 4 - c + n) * 90;
}

QImage ApplyEntryTurn(const QImage& picture, int rotation, bool flip, bool mirror)
{
    if (picture.isNull())
        return QImage();
    const QImage source = picture.format() == QImage::Format_BGR888 ? picture
                                                                    : picture.convertToFormat(QImage::Format_BGR888);
    return TurnBitmap(source, rotation, flip, mirror);
}

bool TurnEntryThumbnail(TCacheStream& stream, std::int64_t offset, int degreesClockwise)
{
    if (degreesClockwise % 90 != 0)
        return false;
    // A negative turn wraps: -90 gives quarterOf(-1) = 3, three quarter turns clockwise.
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
    // A throw from FlipBitmap becomes false, so the caller drops the thumbnail instead of failing.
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
    // An entry at 10 whose thumbnail could not be rewritten already has ThumbRemake from
    // DropEntryThumbnail.
    if (entry.ThumbDone != 10)
        entry.ThumbDone = ThumbRemake;
}
} // namespace

void DropEntryThumbnail(TImageCache& entry)
{
    // With offset -1, the turn and flip commands skip the stream, because they act only on
    // ThumbOffset >= 0.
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
    // The step is measured from the old Rotation, so this runs before Rotation is overwritten; a
    // null stream also drops the thumbnail.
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
    // FlipEntryThumbnail takes the entry's Rotation because the thumbnail is stored turned, while
    // the flags are in the stored picture's axes.
    if (entry.ThumbOffset >= 0
        && !(stream && FlipEntryThumbnail(*stream, entry.ThumbOffset, entry.Rotation, vertical, horizontal)))
        DropEntryThumbnail(entry);
    KeepUsersTurn(entry);
}
