#pragma once
// The picture view as the benchmarks paint it: a 1920 x 1080 view without scroll bars or frame,
// drawn offscreen into Target through its own paint routine; and a camera-sized picture with detail
// in every pixel, so that no drawing path can skip work.
#include "picture/PictureView.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <memory>

constexpr int kViewW = 1920;
constexpr int kViewH = 1080;

struct TOffscreenView {
    std::unique_ptr<TPictureView> View;
    QImage Target {kViewW, kViewH, QImage::Format_RGB32};

    TOffscreenView()
    {
        View = std::make_unique<TPictureView>();
        View->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        View->setFrameShape(QFrame::NoFrame);
        View->resize(kViewW, kViewH);
        View->show();
        // Up as a viewer's window is before the user asks for a picture: its surface made and
        // painted once, and the view's first paint (of the empty view) done.
        Target.fill(Qt::black);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void Repaint()
    {
        QPainter painter(&Target);
        View->Paint(painter, Target.rect());
    }
};

// 6000 x 4000 (24-bit); every channel wraps round, so each row also holds clipped values.
inline const QImage& CameraPicture()
{
    static const QImage picture = [] {
        QImage image(6000, 4000, QImage::Format_BGR888);
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                row[x * 3] = static_cast<uchar>(x * 3 + y);
                row[x * 3 + 1] = static_cast<uchar>(y * 5 - x);
                row[x * 3 + 2] = static_cast<uchar>((x ^ y) * 7);
            }
        }
        return image;
    }();
    return picture;
}
