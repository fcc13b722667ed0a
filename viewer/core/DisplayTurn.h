#pragma once
// Display rotation and flip of a file-list entry: the turn (quarter turns clockwise, 0..3) and the
// two flags (Flip upside down, Mirror left-right, both in the axes of the stored picture) that the
// picture view applies after every open, and the commands that change them together with the
// entry's cached thumbnail, which always shows the picture turned and flipped as the entry says.
// No widgets: the window adds the view, the list lock and the repaint.
#include "viewer/core/ImageCache.h"

#include <QImage>
#include <cstdint>

// The display state of an entry: quarter turns clockwise (0..3) and the two flags in the axes of the
// stored picture, applied as ApplyEntryTurn says.
struct TEntryTurn {
    int Rotation = 0;
    bool Flip = false;   // upside down
    bool Mirror = false; // left-right
    bool operator==(const TEntryTurn&) const = default;
};

// The state that shows a picture stored with the Exif Orientation value upright: 1 as it is,
// 2 mirrored, 3 half a turn, 4 upside down, 5 mirrored then a quarter turn anticlockwise, 6 a
// quarter turn clockwise, 7 mirrored then a quarter turn clockwise, 8 a quarter turn anticlockwise.
// Any other value (0 for none): as it is.
TEntryTurn TurnOfOrientation(int orientation);

// The entry's rotation after a turn command: Kind 0 sets Target (0..3), Kind 1 turns one quarter
// clockwise, Kind 2 one quarter anticlockwise, wrapping round. Any other kind keeps Current.
int NewRotation(int kind, int target, int current);

// The clockwise turn in degrees (90, 180 or 270) from rotation Current to rotation Next; 0 when
// they are equal.
int TurnDegrees(int current, int next);

// Picture as the view shows an entry with Rotation and the two flags: turned clockwise by Rotation
// quarter turns, then flipped upside down by Flip and mirrored by Mirror when the rotation is 0 or 2,
// with the roles of the flags exchanged when it is 1 or 3. One pass over the pixels; the picture
// itself (shared, not copied) when there is nothing to do. 24-bit (Format_BGR888) in and out; other
// formats are made 24-bit first. A null picture gives a null image.
QImage ApplyEntryTurn(const QImage& picture, int rotation, bool flip, bool mirror);

// The cached thumbnail at Offset turned clockwise by Degrees (90, 180 or 270) and written back at the
// same offset; false when it cannot be read, turned or written (0 degrees: true, nothing done).
bool TurnEntryThumbnail(TCacheStream& stream, std::int64_t offset, int degreesClockwise);

// The cached thumbnail at Offset, already turned by Rotation, flipped upside down (Vertical) and
// mirrored (Horizontal) in the axes of the stored picture, that is with the two requests exchanged
// when the rotation is 1 or 3, and written back at the same offset; false when it cannot be read,
// flipped or written (no request: true, nothing done).
bool FlipEntryThumbnail(TCacheStream& stream, std::int64_t offset, int rotation, bool vertical, bool horizontal);

// ThumbDone of an entry whose cached thumbnail has been dropped so that the thumbnail pass makes it
// again (the pass takes every entry whose ThumbDone is not 10). Storing the new thumbnail of such an
// entry keeps the entry's rotation and flags, and caches ApplyEntryTurn of the thumbnail with them,
// instead of taking the Exif orientation.
constexpr std::uint8_t ThumbRemake = 5;

// Drops the entry's cached thumbnail (ThumbOffset -1) and marks it to be made again (ThumbRemake).
void DropEntryThumbnail(TImageCache& entry);

// The turn command on Entry: the new rotation by NewRotation, the cached thumbnail turned along with
// it. Returns false (and Degrees 0) when the rotation stays; else Degrees is the clockwise turn the
// shown picture takes. A cached thumbnail that cannot be turned (or no Stream) is dropped with
// DropEntryThumbnail, so that the grid never shows a thumbnail that disagrees with the rotation;
// the caller then starts a thumbnail pass (ThumbDone is no longer 10). Degrees may be null.
bool RolateEntry(TImageCache& entry, TCacheStream* stream, int kind, int target, int* degrees);

// The flip commands on Entry: Vertical toggles Flip, Horizontal toggles Mirror, and the cached
// thumbnail is flipped along with them; one that cannot be flipped is dropped as above. The picture
// view is not changed: the flags take effect at the next open of the entry.
void FlipReverseEntry(TImageCache& entry, TCacheStream* stream, bool vertical, bool horizontal);
