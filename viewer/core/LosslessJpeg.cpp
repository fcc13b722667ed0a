#include "viewer/core/LosslessJpeg.h"

#include "metadata/ExifThumbnailRebuild.h"
#include "platform/JpegTran.h"
#include "platform/SafeFile.h"
#include "platform/TempFile.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <vector>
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

} // namespace

QString LossLessTrim(const QString& fileName, const QString& destName, std::int64_t thumbOffset,
                     std::int64_t thumbLength, int rotation, bool flip, bool mirror, const QRect& rect,
                     const std::function<void(const QString& label)>& step)
{
    const auto tell = [&](const QString& label) {
        if (step)
            step(label);
    };
    TScratch out(CreateTempFileIn(QFileInfo(destName).absolutePath(), QStringLiteral("FLL")));
    if (!out.Made())
        return destName;
    // The picture as it is shown: the turn, then (as the display does) the vertical flip before the
    // horizontal one; on a picture turned a quarter the flags exchange their axes.
    std::vector<int> ops;
    if (rotation != 0)
        ops.push_back(rotation);
    const bool odd = rotation % 2 != 0;
    if (odd ? mirror : flip)
        ops.push_back(6);
    if (odd ? flip : mirror)
        ops.push_back(5);
    QByteArray source = QFile::encodeName(fileName);
    QString sourcePath = fileName;
    std::vector<std::unique_ptr<TScratch>> steps;
    if (!ops.empty())
        tell(QStringLiteral("ロスレス回転"));
    for (const int op : ops) {
        auto next = std::make_unique<TScratch>(CreateTempFileIn(TempFolder(), QStringLiteral("RDD")));
        if (!next->Made() || CallJpegTran(op, 1, source.constData(), next->Name().constData(), 0, 0, 0, 0) != 0)
            return sourcePath;
        source = next->Name();
        sourcePath = next->File.Path;
        steps.push_back(std::move(next));
    }
    tell(QStringLiteral("トリミング中"));
    if (CallJpegTran(4, 1, source.constData(), out.Name().constData(), rect.x(), rect.y(), rect.width(),
                     rect.height())
        != 0)
        return sourcePath;
    if (thumbOffset != 0 && thumbLength != 0) {
        tell(QStringLiteral("サムネイル再構築"));
        RebuildExifThumbnail(out.File.Path);
    }
    tell(QStringLiteral("保存中"));
    // An existing file of the name is replaced (the caller has asked); a new one gets the source's
    // permissions. Either way the temporary file becomes DestName only when it is complete.
    const TSafeResult placed = QFileInfo::exists(destName) ? ReplaceWithTemp(out.File.Path, destName)
                                                           : SaveTempAs(out.File.Path, destName, fileName);
    if (!placed.Ok())
        return destName;
    out.File.Path.clear(); // it is DestName now
    return {};
}

namespace {

QString RotationFailure(const QString& fileName)
{
    return QStringLiteral("処理しようとした ") + fileName + QStringLiteral(" のロスレス回転に失敗しました。");
}

} // namespace

TRotateResult DoLossLessRolate(const QString& fileName, int rotation, int outcome, bool keepTime)
{
    TRotateResult r;
    r.Path = fileName;
    if (rotation < 1 || rotation > 3)
        return r;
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
    if (CallJpegTran(rotation, 1, QFile::encodeName(fileName).constData(), QFile::encodeName(temp.Path).constData(),
                     0, 0, 0, 0)
        != 0)
        return fail(QString());
    // The turned picture lies as it is shown: its orientation is upright and its thumbnail turned.
    if (!TurnExifThumbnail(temp.Path, rotation))
        SetOrientationUpright(temp.Path);
    TSafeOptions options;
    options.KeepModificationTime = keepTime;
    TSafeResult placed;
    if (outcome == roRename) {
        const QFileInfo info(fileName);
        const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        r.Path = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('_')
            + QString::number(rotation * 90) + suffix;
        placed = SaveTempAs(temp.Path, r.Path, fileName, options);
    } else if (outcome == roTrash) {
        placed = TrashAndReplaceWithTemp(temp.Path, fileName, options);
    } else {
        placed = ReplaceWithTemp(temp.Path, fileName, options);
    }
    if (!placed.Ok()) {
        r.Path = fileName;
        return fail(placed.Message, placed);
    }
    r.Message = placed.Message; // done, but perhaps not yet safely on the disk
    return r;
}

