#pragma once
// The Exif thumbnail of a JPEG made anew from its picture, after the picture was turned or cropped
// without re-encoding.
#include <QString>

// Replaces the Exif thumbnail of the JPEG FileName, in place, by one made from its picture: fitted
// into 160 x 160 and encoded at the first quality of 75, 70, ... 35 whose bytes fit in the old
// thumbnail's (with, where the thumbnail ends the Exif segment, the zero bytes that a smaller
// thumbnail left free after it), else fitted smaller at quality 35; the bytes the new one leaves
// free are zeroed and the length entry takes the new length. The
// thumbnail lies as the stored picture does; the Orientation tag is left as it is. False, with the
// file untouched, when the file has no Exif thumbnail, its picture cannot be read, no quality fits,
// or the old thumbnail's bytes do not start a JPEG. A thumbnail that IFD1 points to is made anew
// also where the Exif reader shows none (an IFD0 without an Exif sub-IFD).
bool RebuildExifThumbnail(const QString& fileName);

// The same after a lossless transformation of the picture: flipped upside down (Flip) and mirrored
// (Mirror) in its own axes, then turned clockwise by QuarterTurns, as TurnBitmap takes them. The
// old thumbnail transformed likewise is the new one (the whole picture is read only when the old
// thumbnail cannot be).
bool TurnExifThumbnail(const QString& fileName, int quarterTurns, bool flip = false, bool mirror = false);

// Sets every Orientation of the JPEG FileName to 1 where it says anything else (the picture itself
// was turned or mirrored to lie as it is shown): the Exif tags of IFD0, IFD1 and a stray one in the
// Exif sub-IFD (or the GPS or interoperability IFD), and an XMP packet's tiff:Orientation. True when
// the file says 1 now everywhere or has no such tag; false when it cannot be read or written.
bool SetOrientationUpright(const QString& fileName);

