#pragma once
// Lossless JPEG transformation (TurboJPEG's transform) behind one call: quarter turns and crops of a
// JPEG file without re-encoding it. Markers (Exif, ICC, comments) are copied as they are.

// The results are those of `jpegtran -copy all` byte for byte. Op 1, 2, 3: writes to Dest the JPEG
// of Source turned clockwise by that many quarter turns (as jpegtran does without -trim, partial
// blocks at the right and bottom edges are carried over untransformed). Op 5 mirrors it left to
// right, op 6 upside down (likewise). Op 4: writes to Dest the rectangle X, Y, Width, Height
// (pixels of Source) of Source; a left or top edge that is not on a block boundary moves out to the
// boundary before it, and the rectangle grows by as much. Flag must be 1. Dest is replaced whole.
// 0 when Dest was written, -1 when Source cannot be read or transformed or Dest cannot be written.
int CallJpegTran(int op, int flag, const char* source, const char* dest, int x, int y, int width, int height);
