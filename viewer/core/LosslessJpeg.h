#pragma once
// Turning and cropping JPEG files without re-encoding them.
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

// Saves the rectangle Rect (pixels of the picture as the viewer shows it: turned clockwise by
// Rotation quarter turns, then flipped and mirrored as the entry's Flip and Mirror say) of the JPEG
// FileName as DestName: turned and flipped first as it is shown, then cropped, then its Exif thumbnail made anew when ThumbOffset and ThumbLength say it has one.
// The result is written to a temporary file in DestName's folder that takes DestName's name (an
// existing file of that name is replaced: the caller has asked) only when it is complete, so a
// failure leaves DestName as it was and nothing behind. Step is told each stage's label ("ロスレス
// 回転", "トリミング中", "サムネイル再構築", "保存中"). Returns "" on success, else the path of the
// file whose transformation failed (the source or its turned copy) or DestName when it could not be
// written.
QString LossLessTrim(const QString& fileName, const QString& destName, std::int64_t thumbOffset,
                     std::int64_t thumbLength, int rotation, bool flip, bool mirror, const QRect& rect,
                     const std::function<void(const QString& label)>& step = {});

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

// Turns the JPEG FileName by Rotation quarter turns clockwise (1 to 3; 0 does nothing) without
// re-encoding it (as `jpegtran -copy all` does), makes its Exif thumbnail anew and sets its
// orientation upright (the pixels now carry the turn), then places it as Outcome says, never
// replacing a file of the new name, with the original's modification time when KeepTime is set. On
// any failure the original is as it was and no temporary file is left, except one that the safe
// layer names as holding the original (the message says where it is).
TRotateResult DoLossLessRolate(const QString& fileName, int rotation, int outcome, bool keepTime);

