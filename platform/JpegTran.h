#pragma once
// Lossless JPEG transformation (TurboJPEG's transform) behind one call: quarter turns and crops of a
// JPEG file without re-encoding it. Markers (Exif, ICC, comments) are copied as they are.

// The results are those of `jpegtran -copy all` byte for byte. Op 1, 2, 3: writes to Dest the JPEG
// of Source turned clockwise by that many quarter turns, as `jpegtran -trim` does: a row or column
// of partial blocks (a side that is not a whole number of blocks) that would come to lie on the left
// or top is dropped, for it cannot be moved there without re-encoding. Op 5 mirrors it left to
// right, op 6 upside down, op 7 across its main diagonal (top-left to bottom-right), op 8 across the
// other one (likewise). An operation that would so drop a whole side (one shorter than a block) is
// refused. Op 0 writes it as it is (its blocks copied, nothing dropped). Op 4: writes to Dest the rectangle X, Y, Width, Height
// (pixels of Source) of Source; a left or top edge that is not on a block boundary moves out to the
// boundary before it, and the rectangle grows by as much. Flag must be 1. Dest is replaced whole.
// 0 when Dest was written, -1 when Source cannot be read or transformed or Dest cannot be written;
// then Error (when given) gets the system's error number of the read or write that failed, or 0.
int CallJpegTran(int op, int flag, const char* source, const char* dest, int x, int y, int width, int height,
                 int* error = nullptr);

// The block grid of the JPEG at Path, from its frame header: its size and the size of the unit that
// a lossless transformation moves whole (8 x 8 pixels for one component, else 8 times the largest
// sampling factors: 16 x 16 for 4:2:0, 16 x 8 for 4:2:2). False when Path is not a JPEG whose frame
// header can be read.
struct TJpegGrid {
    int Width = 0, Height = 0;
    int BlockWidth = 8, BlockHeight = 8;
};
bool ReadJpegGrid(const char* path, TJpegGrid& grid);
