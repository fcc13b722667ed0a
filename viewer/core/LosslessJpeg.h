#pragma once
// Turning and cropping JPEG files without re-encoding them.
#include "platform/SafeFile.h"
#include "viewer/core/DisplayTurn.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

struct TJpegGrid;

// Where a lossless trim can cut a JPEG that is shown turned by Rotation quarter turns clockwise,
// then flipped and mirrored as an entry's Flip and Mirror say (pixels of the shown picture). The
// blocks of the file lie at Area's top-left corner plus multiples of StepX and StepY; Area is the
// whole shown picture less the partial blocks that the turn drops from its left or top edge.
struct TTrimGrid {
    QRect Area;
    int StepX = 8, StepY = 8;
};
TTrimGrid LosslessTrimGrid(const TJpegGrid& file, int rotation, bool flip, bool mirror);

// What the picture view showed of a JPEG: the file's id (taken before it was read; a change of its
// content, a replacement under its name or its removal changes it) and block grid. Grid is false when the file is no JPEG whose frame header can be read.
struct TShownJpeg {
    QString Path;
    TSafeFileId Stamp;
    bool HasGrid = false;
    int Width = 0, Height = 0, BlockWidth = 8, BlockHeight = 8;
};
TShownJpeg NoteShownJpeg(const QString& path);
// The trim grid of what was shown, turned and flipped as the entry is now.
TTrimGrid ShownTrimGrid(const TShownJpeg& shown, int rotation, bool flip, bool mirror);

struct TTrimResult {
    bool Ok = true;
    QString Message; // for the user: why it failed, or (Ok) that it is not yet safely on the disk
};

// Saves the rectangle Rect (pixels of the picture as the viewer shows it: turned clockwise by
// Rotation quarter turns, then flipped and mirrored as the entry's Flip and Mirror say) of the JPEG
// FileName as DestName, exactly: turned and flipped first as it is shown, then cropped, then its
// Exif thumbnail made anew when ThumbOffset and ThumbLength say it has one, its orientation upright
// when it was turned. Rect must lie on the file's grid (LosslessTrimGrid) or the save is refused,
// as it is when FileName is no longer what Shown says was shown. The saved file holds the cut
// picture alone (no multi-picture index).
// The result is written to a temporary file in DestName's folder that takes DestName's name (an
// existing file of that name is replaced: the caller has asked) only when it is complete, so a
// failure leaves DestName as it was and nothing behind. Step is told each stage's label ("ロスレス
// 回転", "トリミング中", "サムネイル再構築", "保存中").
TTrimResult LossLessTrim(const QString& fileName, const QString& destName, std::int64_t thumbOffset,
                         std::int64_t thumbLength, int rotation, bool flip, bool mirror, const QRect& rect,
                         const TSafeFileId& shown, const std::function<void(const QString& label)>& step = {});

// What becomes of a file turned losslessly.
enum TRotateOutcome : int {
    roRewrite = 0, // the turned file replaces it
    roTrash = 1,   // it goes to the trash and the turned file takes its place
    roRename = 2,  // the turned file is saved beside it as "<name>_90<ext>" (or _180, _270)
};

struct TRotateResult {
    bool Ok = true;
    QString Message; // for the user: why it failed, or (Ok) that it is not yet safely on the disk
    QString Path;    // where the turned picture is
};

// The pixels that a turn (as DoLossLessRolate makes it) drops, by the edge of the picture as it is
// shown now: the partial blocks that would come to the left or top of the result. DroppedEdgesText
// says it for the user (empty when nothing is dropped), DroppedEdgesList names the edges alone
// ("右端の 3 ピクセルと下端の 7 ピクセル").
struct TDroppedEdges {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Any() const { return Left + Top + Right + Bottom > 0; }
    bool operator==(const TDroppedEdges&) const = default;
};
TDroppedEdges DroppedEdges(const TJpegGrid& file, const TEntryTurn& shown, int quarters);
QString DroppedEdgesText(const TDroppedEdges& dropped);
QString DroppedEdgesList(const TDroppedEdges& dropped);

// Why a turn (as DoLossLessRolate makes it) cannot be made: a side of the picture shorter than one
// block that the turn would bring to the left or top would be dropped whole, and the picture with
// it. TurnRefusal gives the reason ("" when the turn can be made); TurnRefusalOf reads the file's
// grid and gives the whole message for the user ("" when the turn can be made or the grid cannot be
// read: then the turn itself fails).
QString TurnRefusal(const TJpegGrid& file, const TEntryTurn& shown, int quarters);
QString TurnRefusalOf(const QString& fileName, const TEntryTurn& shown, int quarters);

// Both for a file, from one read of its grid: the whole refusal message as TurnRefusalOf gives it,
// and the pixels the turn drops (nothing of either when the grid cannot be read).
struct TTurnCheck {
    QString Refusal;
    TDroppedEdges Dropped;
};
TTurnCheck CheckTurnOf(const QString& fileName, const TEntryTurn& shown, int quarters);

// The name a turn saves beside FileName in the Rename outcome: "<name>_90<ext>" (or _0, _180, _270),
// by Quarters, or when Quarters is 0 by the turn the file takes to lie as Shown; a result that is
// mirrored as well (Shown flips or mirrors it) says so: "<name>_90_flip<ext>".
QString RotatedFileName(const QString& fileName, int quarters, const TEntryTurn& shown);

// Turns the JPEG FileName without re-encoding it so that it lies as the picture view shows it
// (its stored picture turned, flipped and mirrored as Shown says, which for an untouched entry is
// what its Exif orientation says), turned clockwise by Quarters (0 to 3) more; with Quarters 0 and
// nothing to show turned, nothing is done. As `jpegtran -copy all -trim` does, partial edge blocks
// that would come to the left or top are dropped. The Exif thumbnail is transformed with the
// picture and the orientation set upright (the pixels now carry the turn), then the file is placed
// as Outcome says, never replacing a file of the new name (named by Quarters, or by Shown's turn
// when Quarters is 0), with the original's modification time when KeepTime is set. On any failure
// the original is as it was and no temporary file is left, except one that the safe layer names
// as holding the original (the message says where it is). A turned file in place whose original
// could not go to the trash is done: the message says where the original is. A turn that would
// drop a whole side of the picture (TurnRefusal) is refused and writes nothing. The pictures that
// follow the first one in a multi-picture file (MPF: a camera's large preview) are not turned: the
// turned file holds neither them nor their index, and the message says so.
TRotateResult DoLossLessRolate(const QString& fileName, int quarters, int outcome, bool keepTime,
                               const TEntryTurn& shown = {});
