#include "compare/core/PhotoCell.h"

#include "metadata/NumText.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

QSize FitPhotoSize(QSize source, QSize box)
{
    if (source.isEmpty() || box.isEmpty())
        return QSize(1, 1);
    const double sw = source.width(), sh = source.height();
    const double s = double(box.width()) / box.height() < sw / sh ? sw / box.width() : sh / box.height();
    return QSize(std::max<int>(1, int(RoundHalfEven(sw / s))), std::max<int>(1, int(RoundHalfEven(sh / s))));
}

TClippingMarks::TClippingMarks(int brightness)
{
    brightness = std::clamp(brightness, 0, 255);
    for (int y = 0; y < 256; ++y)
        m_grey[std::size_t(y)] =
            uchar(std::min<std::int64_t>(255, RoundHalfEven(std::pow(double(y), 1.1)) + brightness));
}

void TClippingMarks::MarkRow(uchar* bgr, int width, int y) const
{
    const bool odd = (y & 1) != 0;
    for (uchar* p = bgr; p != bgr + 3 * width; p += 3) {
        const int b = p[0], g = p[1], r = p[2];
        const int n = (r == 255) + (g == 255) + (b == 255);
        switch (n) {
        case 0:
            if (r | g | b) {
                const uchar grey = m_grey[std::size_t((19442 * r + 38169 * g + 7412 * b) >> 16)];
                p[0] = p[1] = p[2] = grey;
            }
            break;
        case 1:
            p[0] = b == 255 ? 255 : 0;
            p[1] = g == 255 ? 255 : 0;
            p[2] = r == 255 ? 255 : 0;
            break;
        case 2:
            if (odd) {
                if (g == 255 && b == 255)
                    p[2] = 0; // green and blue: red off
                else
                    p[0] = 0; // red with blue or with green: blue off
            }
            break;
        default:
            p[0] = 139;
            p[1] = 248;
            p[2] = 234;
            break;
        }
    }
}

TPhotoRows::TPhotoRows(QSize source, QSize box, bool clipping, int brightness)
    : m_size(FitPhotoSize(source, box)), m_clipping(clipping), m_marks(brightness),
      m_resampler(std::max(1, source.width()), std::max(1, source.height()), m_size.width(), m_size.height(),
                  rfLanczos3)
{
    if (clipping)
        m_row.resize(std::size_t(std::max(1, source.width())) * 3);
}

void TPhotoRows::AddRow(int y, const uchar* bgr)
{
    if (!m_resampler.Needs(y))
        return;
    if (m_clipping) {
        std::memcpy(m_row.data(), bgr, m_row.size());
        m_marks.MarkRow(m_row.data(), int(m_row.size() / 3), y);
        bgr = m_row.data();
    }
    m_resampler.AddRow(y, bgr);
}

QString PhotoCellLogLine(QSize size)
{
    return QStringLiteral("リサイズしています:%1x%2").arg(size.width()).arg(size.height());
}

void DrawPhotoCell(const QImage& source, QPainter& canvas, int x, int y, int boxWidth, int boxHeight, bool clipping,
                   int brightness, const TSheetLog& log)
{
    const QImage picture =
        source.format() == QImage::Format_BGR888 ? source : source.convertToFormat(QImage::Format_BGR888);
    if (picture.isNull())
        return;
    TPhotoRows rows(picture.size(), QSize(boxWidth, boxHeight), clipping, brightness);
    for (int row = 0; row < picture.height(); ++row)
        rows.AddRow(row, picture.constScanLine(row));
    if (log)
        log(PhotoCellLogLine(rows.Size()));
    canvas.drawImage(QPoint(x, y), rows.Result());
}
