#pragma once
// JPEG files made and read back by the reference tools (cjpeg, djpeg), and pictures compared band
// by band: what a lossless transformation must give is the decoded source transformed in memory.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace viewer_test {

inline bool HaveJpegTools()
{
    for (const char* tool : {"cjpeg", "djpeg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// A picture with detail everywhere and no repeat: a shift of a few pixels shows in every band.
inline QImage DetailedPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            row[3 * x] = uchar(128 + 100 * std::sin(x / 13.0) * std::cos(y / 17.0));
            row[3 * x + 1] = uchar(128 + 100 * std::sin((x + 2 * y) / 23.0));
            row[3 * x + 2] = uchar((x * 3 + y * 5) % 256);
        }
    }
    return image;
}

// Picture written by cjpeg with Args (as "-sample 2x2") into Dir as Name; "" on failure.
inline QString CjpegFile(const QString& dir, const QString& name, const QImage& picture, const QStringList& args)
{
    const QString ppm = QDir(dir).filePath(name + QStringLiteral(".ppm"));
    const QString jpeg = QDir(dir).filePath(name);
    if (!picture.save(ppm, "PPM"))
        return {};
    QProcess p;
    p.setStandardOutputFile(jpeg);
    p.start(QStringLiteral("cjpeg"), args + QStringList{QStringLiteral("-quality"), QStringLiteral("92"), ppm});
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    QFile::remove(ppm);
    return ok ? jpeg : QString();
}

// The JPEG at Path decoded by djpeg (plain replicated chroma, so that blocks moved whole decode to
// the same pixels), as RGB888; null when djpeg refuses it.
inline QImage Djpeg(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("djpeg"), {QStringLiteral("-nosmooth"), QStringLiteral("-pnm"), path});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QImage image;
    image.loadFromData(p.readAllStandardOutput(), "PPM");
    return image.convertToFormat(QImage::Format_RGB888);
}

// Picture as the viewer shows an entry: turned clockwise by Rotation quarter turns, then flipped
// upside down and mirrored left to right (on a quarter-turned entry the flags exchange their axes).
inline QImage ShownAs(const QImage& picture, int rotation, bool flip = false, bool mirror = false)
{
    QImage shown = picture.transformed(QTransform().rotate(90.0 * rotation));
    const bool odd = rotation % 2 != 0;
    if (odd ? mirror : flip)
        shown = shown.mirrored(false, true);
    if (odd ? flip : mirror)
        shown = shown.mirrored(true, false);
    return shown.convertToFormat(QImage::Format_RGB888);
}

// "" when Got equals Want's part at Offset within JPEG error: every column and every row of Got,
// compared with the same line of Want, differs by at most Tolerance on average per sample; else
// where it does not. Comparing each line keeps a strip moved to the wrong side from hiding in
// the average of a large picture.
inline std::string BandMismatch(const QImage& got, const QImage& want, QPoint offset = {}, double tolerance = 3.0)
{
    if (got.isNull() || want.isNull())
        return "no picture";
    if (offset.x() < 0 || offset.y() < 0 || offset.x() + got.width() > want.width()
        || offset.y() + got.height() > want.height())
        return "the part lies outside the picture";
    const QImage g = got.convertToFormat(QImage::Format_RGB888), w = want.convertToFormat(QImage::Format_RGB888);
    std::vector<double> columns(std::size_t(g.width()), 0), rows(std::size_t(g.height()), 0);
    for (int y = 0; y < g.height(); ++y) {
        const uchar* a = g.constScanLine(y);
        const uchar* b = w.constScanLine(y + offset.y()) + 3 * offset.x();
        for (int x = 0; x < 3 * g.width(); ++x) {
            const int d = std::abs(int(a[x]) - int(b[x]));
            columns[std::size_t(x / 3)] += d;
            rows[std::size_t(y)] += d;
        }
    }
    for (int x = 0; x < g.width(); ++x)
        if (columns[std::size_t(x)] / (3.0 * g.height()) > tolerance)
            return "column " + std::to_string(x) + " differs by " + std::to_string(columns[std::size_t(x)] / (3.0 * g.height()));
    for (int y = 0; y < g.height(); ++y)
        if (rows[std::size_t(y)] / (3.0 * g.width()) > tolerance)
            return "row " + std::to_string(y) + " differs by " + std::to_string(rows[std::size_t(y)] / (3.0 * g.width()));
    return {};
}

} // namespace viewer_test
