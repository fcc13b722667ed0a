/*
 * Crops a JPEG without re-encoding it. A non-zero Rotation first transforms the file into a
 * scratch file, then the rectangle is cut from that into a scratch file beside DestName, which is
 * renamed onto DestName. Returns "" on success, otherwise the path the failing step concerned;
 * TScratch removes every scratch file not renamed away.
 */
#include "viewer/core/LosslessTrim.h"

#include "metadata/ExifThumbnailRebuild.h"
#include "platform/JpegTran.h"
#include "platform/TempFile.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// A temporary file that is removed when this goes, unless it was renamed away.
struct TScratch {
    // The descriptor is closed at once; only the path is used, as the transformation opens files
    // by name.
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
                     std::int64_t thumbLength, int rotation, const QRect& rect,
                     const std::function<void(const QString& label)>& step)
{
    const auto tell = [&](const QString& label) {
        if (step)
            step(label);
    };
    // Made beside DestName so the final rename stays within one file system.
    TScratch out(CreateTempFileIn(QFileInfo(destName).absolutePath(), QStringLiteral("FLL")));
    if (!out.Made())
        return destName;
    QByteArray source = QFile::encodeName(fileName);
    std::unique_ptr<TScratch> turned;
    if (rotation != 0) {
        tell(QStringLiteral("ロスレス回転"));
        turned = std::make_unique<TScratch>(CreateTempFileIn(TempFolder(), QStringLiteral("RDD")));
        // Rotation is passed as the transformation's operation code, so Rect is in the turned
        // picture's coordinates.
        if (!turned->Made() || CallJpegTran(rotation, 1, source.constData(), turned->Name().constData(), 0, 0, 0, 0) != 0)
            return fileName;
        source = turned->Name();
    }
    tell(QStringLiteral("トリミング中"));
    if (CallJpegTran(4, 1, source.constData(), out.Name().constData(), rect.x(), rect.y(), rect.width(),
                     rect.height())
        != 0)
        return turned ? turned->File.Path : fileName;
    if (thumbOffset != 0 && thumbLength != 0) {
        tell(QStringLiteral("サムネイル再構築"));
        RebuildExifThumbnail(out.File.Path);
    }
    tell(QStringLiteral("保存中"));
    // The new file gets the source's permissions, not the private ones of a temporary file.
    QFile::setPermissions(out.File.Path, QFileInfo(fileName).permissions());
    if (::rename(out.Name().constData(), QFile::encodeName(destName).constData()) != 0)
        return destName;
    // Clearing the path keeps the destructor from deleting the saved file.
    out.File.Path.clear(); // it is DestName now
    return {};
}
