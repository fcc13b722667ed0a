#pragma once
// The selection rectangle of the picture view kept at a chosen aspect and on a grid: 8 pixels, or
// the blocks of the shown JPEG so that a lossless trim saves exactly the rectangle shown.

// Aspect codes of the selection: 0 free, 1 the picture's own, 10 1:1, 11 5:4, 12 4:3, 13 3:2,
// 14 1:1.41; any other non-zero code acts as 1:1.
enum TSelAspect : int { saFree = 0, saPicture = 1, saSquare = 10, sa54 = 11, sa43 = 12, sa32 = 13, saPaper = 14 };

// A selection by its two corners in picture pixels: (X1, Y1) where the drag began, (X2, Y2) where
// it is now; X2 and Y2 are exclusive when the rectangle is used.
struct TSelCorners {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    bool operator==(const TSelCorners&) const = default;
};

// The short side over the long one for Aspect on a Width x Height picture; 0 for a free selection.
double AspectRatioOf(int aspect, int width, int height);

// The grid the edges snap to: X0 + a multiple of StepX across, Y0 + a multiple of StepY down. An
// edge is never left of X0 nor above Y0 (a JPEG turned losslessly loses its partial blocks there).
// Blocks: the grid is a JPEG's blocks, whose picture may be cut at its own far sides; else it is the
// plain 8-pixel grid of any picture.
struct TSelGrid {
    int X0 = 0, Y0 = 0, StepX = 8, StepY = 8;
    bool Blocks = false;
};

// Keeps the corners at Aspect (the shorter extent follows the longer; a rectangle pushed past an
// edge of the Width x Height picture moves back inside), then snaps every edge to the nearest line
// of Grid (halves to the even multiple), never to an empty rectangle. On a JPEG's blocks an edge past
// the picture's right or bottom side stops there, and one in the partial blocks past the grid's last
// line goes to the nearer of that line and the side (a JPEG may be cut at its own edge).
TSelCorners ConstrainSelection(TSelCorners c, int aspect, int width, int height, const TSelGrid& grid = {});
