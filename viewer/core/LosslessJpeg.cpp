#include "viewer/core/LosslessJpeg.h"

#include "formats/ExifThumbnailRebuild.h"
#include "platform/JpegTran.h"
#include "platform/SafeFile.h"
#include "platform/TempFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary file that is removed when this goes, unless it was renamed away.
struct TScratch {
    TTempFile File;
    explicit TScratch(TTempFile f) : File(std::move(f))
    {
        if (File.Fd >= 0)
            ::close(File.Fd);
    }
    ~TScratch()
    {
        if (!File.Path.isEmpty())
            QFile::remove(File.Path);
    }
    bool Made() const { return File.Fd >= 0; }
    QByteArray Name() const { return QFile::encodeName(File.Path); }
};

QString RotationFailure(const QString& fileName)
{
    return QStringLiteral("処理しようとした ") + fileName + QStringLiteral(" のロスレス回転に失敗しました。");
}

QString TrimSaveFailure(const QString& destName)
{
    return QStringLiteral("トリミングした画像を ") + destName + QStringLiteral(" に保存できませんでした。");
}

// The system's reason for a failed read or write of the transformation, in parentheses; "" when it
// gave none (the file is no JPEG it can transform).
QString ReasonOf(int error)
{
    return error != 0 ? QStringLiteral("（") + SystemErrorText(error) + QStringLiteral("）") : QString();
}

// Drops every multi-picture index (an APP2 segment "MPF\0") from the JPEG at Path, which a
// transformation has just written: the index points to the pictures that followed the first one
// in the source (a camera's large preview, the other view of a stereo pair), which the
// transformation does not carry, so it would point past the file. 1 when one was dropped, 0 when
// there was none, -1 when the file could not be read or written.
int DropMultiPictureIndex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.read(2) != QByteArray("\xFF\xD8", 2))
        return -1;
    // The segments before the scan, where the index stands: their starts and lengths.
    std::vector<std::pair<qint64, qint64>> indexes;
    for (int segments = 0; segments < 1024; ++segments) {
        const qint64 start = file.pos();
        const QByteArray head = file.read(8);
        if (head.size() < 4 || uchar(head[0]) != 0xFF || uchar(head[1]) == 0xDA || uchar(head[1]) == 0xD9)
            break;
        const qint64 length = (uchar(head[2]) << 8) | uchar(head[3]);
        if (uchar(head[1]) == 0xE2 && head.size() == 8 && head.mid(4) == QByteArray("MPF\0", 4))
            indexes.emplace_back(start, 2 + length);
        if (length < 2 || !file.seek(start + 2 + length))
            break;
    }
    if (indexes.empty())
        return 0;
    if (!file.seek(0))
        return -1;
    QByteArray all = file.readAll();
    if (all.size() != file.size())
        return -1;
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        all.remove(it->first, it->second);
    if (!file.seek(0) || file.write(all) != all.size() || !file.resize(all.size()) || !file.flush())
        return -1;
    return 1;
}

// A lossless transformation as the signs and places of the axes: a pixel at (x, y) comes to
// (A x + B y, C x + D y), moved back into the frame.
struct TAxes {
    int A = 1, B = 0, C = 0, D = 1;
    TAxes then(const TAxes& o) const
    {
        return {o.A * A + o.B * C, o.A * B + o.B * D, o.C * A + o.D * C, o.C * B + o.D * D};
    }
    bool operator==(const TAxes&) const = default;
    // Whether the stored picture's x (or y) axis comes out reversed: its partial blocks at the far
    // end would come first, so the transformation drops them.
    bool ReversesX() const { return A < 0 || C < 0; }
    bool ReversesY() const { return B < 0 || D < 0; }
};

// The transformation library's operations: 1 to 3 quarter turns clockwise, 5 left to right, 6
// upside down, 7 across the main diagonal, 8 across the other one.
const std::pair<int, TAxes> kOps[] = {
    {0, {1, 0, 0, 1}},   {1, {0, -1, 1, 0}},  {2, {-1, 0, 0, -1}}, {3, {0, 1, -1, 0}},
    {5, {-1, 0, 0, 1}},  {6, {1, 0, 0, -1}},  {7, {0, 1, 1, 0}},   {8, {0, -1, -1, 0}},
};

TAxes AxesOf(int op)
{
    for (const auto& [code, axes] : kOps)
        if (code == op)
            return axes;
    return {};
}

int OpOf(const TAxes& axes)
{
    for (const auto& [code, a] : kOps)
        if (a == axes)
            return code;
    return 0;
}

// The picture as it is shown: the turn, then (as the display does) the vertical flip before the
// horizontal one; on a picture turned a quarter the flags exchange their axes.
TAxes ShownAxes(int rotation, bool flip, bool mirror)
{
    rotation = ((rotation % 4) + 4) % 4;
    TAxes axes = AxesOf(rotation);
    const bool odd = rotation % 2 != 0;
    if (odd ? mirror : flip)
        axes = axes.then(AxesOf(6));
    if (odd ? flip : mirror)
        axes = axes.then(AxesOf(5));
    return axes;
}

// The one operation that makes the picture as it is shown. Done in one operation, a turn and a flip
// that undo each other's mirroring drop nothing.
int ShownOp(int rotation, bool flip, bool mirror) { return OpOf(ShownAxes(rotation, flip, mirror)); }

// The one operation that makes the picture as it is shown, turned clockwise by Quarters more.
int TurnedShownOp(const TEntryTurn& shown, int quarters)
{
    return OpOf(ShownAxes(shown.Rotation, shown.Flip, shown.Mirror).then(AxesOf(((quarters % 4) + 4) % 4)));
}

// An operation in the terms of TurnBitmap: flipped and mirrored in the picture's own axes, then
// turned clockwise.
TEntryTurn BitmapTurnOf(int op)
{
    const TAxes want = AxesOf(op);
    for (int quarters = 0; quarters < 4; ++quarters)
        for (const bool flip : {false, true})
            for (const bool mirror : {false, true})
                if (AxesOf(flip ? 6 : 0).then(AxesOf(mirror ? 5 : 0)).then(AxesOf(quarters)) == want)
                    return {quarters, flip, mirror};
    return {};
}

} // namespace

TTrimGrid LosslessTrimGrid(const TJpegGrid& file, int rotation, bool flip, bool mirror)
{
    // An axis of the stored picture that the operation reverses loses its partial blocks at its far
    // end (they would come first); what is left is shown as the whole picture is.
    const TAxes t = AxesOf(ShownOp(rotation, flip, mirror));
    const bool turned = t.A == 0;
    const int bw = std::max(1, file.BlockWidth), bh = std::max(1, file.BlockHeight);
    const int keptW = t.ReversesX() ? file.Width - file.Width % bw : file.Width;
    const int keptH = t.ReversesY() ? file.Height - file.Height % bh : file.Height;
    // The kept part starts at the stored picture's top-left corner; shown, it ends at the far sides.
    const int shownW = turned ? file.Height : file.Width, shownH = turned ? file.Width : file.Height;
    const int partW = turned ? keptH : keptW, partH = turned ? keptW : keptH;
    TTrimGrid g;
    g.Area = QRect(shownW - partW, shownH - partH, partW, partH);
    g.StepX = turned ? bh : bw;
    g.StepY = turned ? bw : bh;
    return g;
}

TShownJpeg NoteShownJpeg(const QString& path)
{
    TShownJpeg s;
    s.Path = path;
    s.Stamp = FileIdOf(path); // first: a file replaced while it is read is not taken for the shown one
    TJpegGrid grid;
    if (s.Stamp.Valid() && ReadJpegGrid(QFile::encodeName(path).constData(), grid)) {
        s.HasGrid = true;
        s.Width = grid.Width;
        s.Height = grid.Height;
        s.BlockWidth = grid.BlockWidth;
        s.BlockHeight = grid.BlockHeight;
    }
    return s;
}

TTrimGrid ShownTrimGrid(const TShownJpeg& shown, int rotation, bool flip, bool mirror)
{
    TJpegGrid grid;
    grid.Width = shown.Width;
    grid.Height = shown.Height;
    grid.BlockWidth = shown.BlockWidth;
    grid.BlockHeight = shown.BlockHeight;
    return LosslessTrimGrid(grid, rotation, flip, mirror);
}

TTrimResult LossLessTrim(const QString& fileName, const QString& destName, std::int64_t thumbOffset,
                         std::int64_t thumbLength, int rotation, bool flip, bool mirror, const QRect& rect,
                         const TSafeFileId& shown, const std::function<void(const QString& label)>& step)
{
    TTrimResult r;
    const auto failedAs = [&](const QString& message, const QString& why) {
        r.Ok = false;
        r.Message = message;
        if (!why.isEmpty())
            r.Message += QLatin1Char('\n') + why;
        return r;
    };
    const auto failed = [&](const QString& path, const QString& why = {}) {
        return failedAs(RotationFailure(path), why);
    };
    const auto notSaved = [&](const QString& why = {}) { return failedAs(TrimSaveFailure(destName), why); };
    const auto changed = [&] {
        r.Ok = false;
        r.Message = QStringLiteral("処理しようとした ") + fileName
            + QStringLiteral(" は表示した後に変更されています。画像を開き直してからトリミングしてください。");
        return r;
    };
    const auto tell = [&](const QString& label) {
        if (step)
            step(label);
    };
    if (!shown.Valid() || FileIdOf(fileName) != shown)
        return changed();
    // The rectangle in the turned file: it must start on a block of it, or the cut would move out to
    // the block and save more than was shown.
    TJpegGrid file;
    if (!ReadJpegGrid(QFile::encodeName(fileName).constData(), file))
        return failed(fileName);
    const TTrimGrid grid = LosslessTrimGrid(file, rotation, flip, mirror);
    if (rect.isEmpty() || !grid.Area.contains(rect) || (rect.x() - grid.Area.x()) % grid.StepX != 0
        || (rect.y() - grid.Area.y()) % grid.StepY != 0)
        return failed(fileName, QStringLiteral("選択範囲がブロックの境界にありません。"));
    const QRect cut = rect.translated(-grid.Area.topLeft());

    TScratch out(CreateTempFileIn(QFileInfo(destName).absolutePath(), QStringLiteral("FLL")));
    if (!out.Made())
        return notSaved(ReasonOf(errno));
    const int op = ShownOp(rotation, flip, mirror);
    QByteArray source = QFile::encodeName(fileName);
    QString sourcePath = fileName;
    std::unique_ptr<TScratch> turned;
    if (op != 0) {
        tell(QStringLiteral("ロスレス回転"));
        turned = std::make_unique<TScratch>(CreateTempFileIn(TempFolder(), QStringLiteral("RDD")));
        int error = 0;
        if (!turned->Made())
            return failed(sourcePath, ReasonOf(errno));
        if (CallJpegTran(op, 1, source.constData(), turned->Name().constData(), 0, 0, 0, 0, &error) != 0)
            return failed(sourcePath, ReasonOf(error));
        source = turned->Name();
        sourcePath = turned->File.Path;
    }
    tell(QStringLiteral("トリミング中"));
    int error = 0;
    if (CallJpegTran(4, 1, source.constData(), out.Name().constData(), cut.x(), cut.y(), cut.width(), cut.height(),
                     &error)
        != 0)
        return failed(sourcePath, ReasonOf(error));
    // The cut is a picture of its own: the pictures the source's index pointed to are not in it.
    if (DropMultiPictureIndex(out.File.Path) < 0)
        return notSaved();
    // The file read is still the one shown (a file replaced or rewritten meanwhile changes its id).
    if (FileIdOf(fileName) != shown)
        return changed();
    // The thumbnail is made anew from what was cut: one the reader shows, and one that IFD1 holds
    // beside an IFD0 alone. The saved pixels lie as they were shown: the orientation says so.
    if (thumbOffset != 0 && thumbLength != 0)
        tell(QStringLiteral("サムネイル再構築"));
    RebuildExifThumbnail(out.File.Path);
    if (!SetOrientationUpright(out.File.Path))
        return notSaved();
    tell(QStringLiteral("保存中"));
    // An existing file of the name is replaced (the caller has asked); a new one gets the source's
    // permissions. Either way the temporary file becomes DestName only when it is complete.
    const TSafeResult placed = QFileInfo::exists(destName) ? ReplaceWithTemp(out.File.Path, destName)
                                                           : SaveTempAs(out.File.Path, destName, fileName);
    if (!placed.Ok())
        return notSaved(placed.Message);
    out.File.Path.clear(); // it is DestName now
    r.Message = placed.Message; // saved, but perhaps not yet safely on the disk
    return r;
}

TDroppedEdges DroppedEdges(const TJpegGrid& file, const TEntryTurn& shown, int quarters)
{
    TDroppedEdges d;
    const TAxes t = AxesOf(TurnedShownOp(shown, quarters));
    const int columns = t.ReversesX() ? file.Width % std::max(1, file.BlockWidth) : 0;
    const int rows = t.ReversesY() ? file.Height % std::max(1, file.BlockHeight) : 0;
    // Where the stored picture's right and bottom edges are in the picture as it is shown.
    const TAxes s = ShownAxes(shown.Rotation, shown.Flip, shown.Mirror);
    const auto add = [&](int across, int down, int pixels) {
        (across > 0 ? d.Right : across < 0 ? d.Left : down > 0 ? d.Bottom : d.Top) += pixels;
    };
    add(s.A, s.C, columns);
    add(s.B, s.D, rows);
    return d;
}

QString DroppedEdgesList(const TDroppedEdges& d)
{
    QStringList parts;
    const std::pair<int, const char16_t*> edges[] = {{d.Left, u"左端"}, {d.Top, u"上端"}, {d.Right, u"右端"},
                                                     {d.Bottom, u"下端"}};
    for (const auto& [pixels, edge] : edges)
        if (pixels > 0)
            parts << QString::fromUtf16(edge) + QStringLiteral("の ") + QString::number(pixels)
                    + QStringLiteral(" ピクセル");
    return parts.join(QStringLiteral("と"));
}

QString DroppedEdgesText(const TDroppedEdges& d)
{
    const QString edges = DroppedEdgesList(d);
    if (edges.isEmpty())
        return {};
    return QStringLiteral("ブロック単位で動かせない") + edges + QStringLiteral("は削除されます。");
}

QString TurnRefusal(const TJpegGrid& file, const TEntryTurn& shown, int quarters)
{
    const TAxes t = AxesOf(TurnedShownOp(shown, quarters));
    const int bw = std::max(1, file.BlockWidth), bh = std::max(1, file.BlockHeight);
    // Whether the stored picture's x axis is shown across: then its width is the shown width.
    const bool across = ShownAxes(shown.Rotation, shown.Flip, shown.Mirror).A != 0;
    const auto refuse = [](bool width, int pixels, int block) {
        return QStringLiteral("画像の") + (width ? QStringLiteral("幅") : QStringLiteral("高さ")) + QStringLiteral(" (")
            + QString::number(pixels) + QStringLiteral(" ピクセル) が 1 ブロック (") + QString::number(block)
            + QStringLiteral(" ピクセル) に満たないため、この回転・反転ではブロック単位で動かせない端とともに画像全体が"
                             "削除されます。ファイルは変更していません。");
    };
    if (t.ReversesX() && file.Width > 0 && file.Width < bw)
        return refuse(across, file.Width, bw);
    if (t.ReversesY() && file.Height > 0 && file.Height < bh)
        return refuse(!across, file.Height, bh);
    return {};
}

TTurnCheck CheckTurnOf(const QString& fileName, const TEntryTurn& shown, int quarters)
{
    TJpegGrid file;
    if (!ReadJpegGrid(QFile::encodeName(fileName).constData(), file))
        return {};
    const QString why = TurnRefusal(file, shown, quarters);
    return {why.isEmpty() ? why : RotationFailure(fileName) + QLatin1Char('\n') + why, DroppedEdges(file, shown, quarters)};
}

QString TurnRefusalOf(const QString& fileName, const TEntryTurn& shown, int quarters)
{
    return CheckTurnOf(fileName, shown, quarters).Refusal;
}

QString RotatedFileName(const QString& fileName, int quarters, const TEntryTurn& shown)
{
    const int op = TurnedShownOp(shown, quarters);
    // An operation as a mirror (or none) followed by a quarter turn; a flip and a mirror together
    // are half a turn.
    TEntryTurn as = BitmapTurnOf(op);
    if (as.Flip && as.Mirror)
        as = {(as.Rotation + 2) % 4, false, false};
    const bool mirrored = as.Flip || as.Mirror;
    const int angle = quarters != 0 ? quarters : as.Rotation;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('_') + QString::number(angle * 90)
        + (mirrored ? QStringLiteral("_flip") : QString()) + suffix;
}

TRotateResult DoLossLessRolate(const QString& fileName, int quarters, int outcome, bool keepTime,
                               const TEntryTurn& shown)
{
    TRotateResult r;
    r.Path = fileName;
    if (quarters < 0 || quarters > 3 || (quarters == 0 && shown == TEntryTurn{}))
        return r;
    if (const QString refused = TurnRefusalOf(fileName, shown, quarters); !refused.isEmpty()) {
        r.Ok = false;
        r.Message = refused;
        return r;
    }
    TTempFile temp;
    if (const TSafeResult made = CreateTempBeside(fileName, QStringLiteral("FLLLR"), temp); !made.Ok()) {
        r.Ok = false;
        r.Message = RotationFailure(fileName) + QLatin1Char('\n') + made.Message;
        return r;
    }
    ::close(temp.Fd);
    // The temporary file goes, unless the layer's result says it now holds the original (or the new
    // picture): then it is the user's file.
    const auto fail = [&](const QString& why, const TSafeResult& placed = {}) {
        if (!placed.Holds(temp.Path))
            QFile::remove(temp.Path);
        r.Ok = false;
        r.Message = why.isEmpty() ? RotationFailure(fileName) : RotationFailure(fileName) + QLatin1Char('\n') + why;
        return r;
    };
    const int op = TurnedShownOp(shown, quarters);
    int error = 0;
    if (CallJpegTran(op, 1, QFile::encodeName(fileName).constData(), QFile::encodeName(temp.Path).constData(), 0, 0,
                     0, 0, &error)
        != 0)
        return fail(ReasonOf(error));
    // The pictures after the first one are not turned with it: their index goes too, and the user is
    // told.
    const int dropped = DropMultiPictureIndex(temp.Path);
    if (dropped < 0)
        return fail(QString());
    const QString note = dropped > 0 ? QStringLiteral("処理した ") + fileName
            + QStringLiteral(" の 2 枚目以降の画像 (MPF のプレビューなど) はロスレス回転できないため、その索引とともに削除しました。")
                                     : QString();
    const auto withNote = [&](const QString& message) {
        return note.isEmpty() || message.isEmpty() ? note + message : note + QLatin1Char('\n') + message;
    };
    // The pixels now lie as the picture is to be seen: the thumbnail is transformed with them and the
    // orientation says upright.
    const TEntryTurn t = BitmapTurnOf(op);
    TurnExifThumbnail(temp.Path, t.Rotation, t.Flip, t.Mirror);
    if (!SetOrientationUpright(temp.Path))
        return fail(QString());
    TSafeOptions options;
    options.KeepModificationTime = keepTime;
    TSafeResult placed;
    if (outcome == roRename) {
        r.Path = RotatedFileName(fileName, quarters, shown);
        placed = SaveTempAs(temp.Path, r.Path, fileName, options);
    } else if (outcome == roTrash) {
        placed = TrashAndReplaceWithTemp(temp.Path, fileName, options);
    } else {
        placed = ReplaceWithTemp(temp.Path, fileName, options);
    }
    if (!placed.Ok() && placed.NewAt == fileName) {
        // The turned picture is in place; only the original could not go where it was meant to (the
        // message says where it is): the turn is done.
        r.Message = withNote(placed.Message);
        return r;
    }
    if (!placed.Ok()) {
        r.Path = fileName;
        return fail(placed.Message, placed);
    }
    r.Message = withNote(placed.Message); // done, but perhaps not yet safely on the disk
    return r;
}
