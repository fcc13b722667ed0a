// The picture control: zoom rules, the mapping between view and bitmap, fit, the bitmap operations,
// selection by mouse and the drawing of exposed areas. Drawn offscreen.
#include "picture/PictureView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr int kViewW = 200;
constexpr int kViewH = 150;

// A bitmap whose pixels all differ: blue = x, green = y, red = a mix of both.
QImage DistinctBitmap(int w, int h)
{
    QImage image(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[x * 3] = static_cast<uchar>(x);
            row[x * 3 + 1] = static_cast<uchar>(y);
            row[x * 3 + 2] = static_cast<uchar>((x * 7 + y * 13) & 0xFF);
        }
    }
    return image;
}

QRgb BitmapPixel(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + x * 3;
    return qRgb(p[2], p[1], p[0]);
}

// A shown view of exactly kViewW x kViewH with no scroll bars or frame taking room.
std::unique_ptr<TPictureView> MakeView(const QImage& bitmap)
{
    auto view = std::make_unique<TPictureView>();
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->resize(kViewW, kViewH);
    view->show();
    view->SetBitmap(bitmap);
    return view;
}

void SendMouse(TPictureView& view, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(pos), view.viewport()->mapToGlobal(QPointF(pos)), button, buttons, modifiers);
    QApplication::sendEvent(view.viewport(), &event);
}

void Click(TPictureView& view, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    SendMouse(view, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, modifiers);
    SendMouse(view, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, modifiers);
}

void Drag(TPictureView& view, QPoint from, QPoint to)
{
    SendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}
} // namespace

TEST(PictureViewZoom, WheelAndClickSteps)
{
    struct Case {
        int zoom;
        bool in;
        double expected;
    };
    const Case wheel[] = {
        {90, true, 100},    {100, true, 125},  {80, true, 100},  {125, true, 156},  {156, true, 195},
        {84, true, 105},    {110, false, 100}, {115, false, 100}, {116, false, 93}, {100, false, 80},
        {12, false, 10},    {10, false, 10},   {9000, true, 10000}, {10000, true, 10000},
        {30, true, 38} /* 37.5 rounds to even */, {50, false, 40},
    };
    for (const Case& c : wheel)
        EXPECT_EQ(TPictureView::WheelZoomStep(c.zoom, c.in), c.expected) << c.zoom << (c.in ? " in" : " out");

    struct ClickCase {
        double zoom;
        bool out;
        double expected;
    };
    const ClickCase click[] = {
        {60, false, 75},  {100, false, 200}, {99.5, false, 100}, {33, false, 50},   {5, false, 10},
        {2, false, 5},    {9950, false, 10000}, {250, true, 150}, {150, true, 100}, {200, true, 100},
        {25, true, 10},   {10, true, 5},     {5, true, 2},       {2, true, 2} /* the least step stays */,
        {34, true, 33},
    };
    for (const ClickCase& c : click)
        EXPECT_EQ(TPictureView::ClickZoomStep(c.zoom, c.out), c.expected) << c.zoom << (c.out ? " out" : " in");
}

TEST(PictureViewZoom, SetZoomKeepsLimits)
{
    auto view = MakeView(DistinctBitmap(400, 300));
    const double zooms[][2] = {{5, 10}, {10, 10}, {250, 250}, {20000, 10000}, {-3, 10}};
    for (const auto& z : zooms) {
        view->SetZoom(z[0]);
        EXPECT_EQ(view->Zoom(), z[1]);
    }
}

TEST(PictureViewZoom, ZoomAtKeepsThePointUnderTheCursor)
{
    struct Case {
        double zoom, viewX, viewY;
        QPoint at;
        double newZoom;
    };
    const Case cases[] = {
        {200, 100, 80, {50, 40}, 300},  {300, 150, 100, {199, 149}, 125}, {100, 50, 40, {0, 0}, 1000},
        {100, 150, 100, {120, 30}, 80}, {1000, 200.5, 150.25, {17, 93}, 10000}, {150, 133, 144, {100, 75}, 100},
    };
    for (const Case& c : cases) {
        auto view = MakeView(DistinctBitmap(400, 300));
        view->SetZoom(c.zoom);
        view->SetViewXY(c.viewX, c.viewY);
        ASSERT_EQ(view->ViewX(), c.viewX);
        const QPointF before = view->ScreenToBitmapF(c.at);
        view->ZoomAt(c.at, c.newZoom);
        EXPECT_EQ(view->Zoom(), c.newZoom);
        const QPointF after = view->ScreenToBitmapF(c.at);
        EXPECT_NEAR(after.x(), before.x(), 1e-9) << c.zoom << " -> " << c.newZoom;
        EXPECT_NEAR(after.y(), before.y(), 1e-9) << c.zoom << " -> " << c.newZoom;
    }

    // Near the edge the view stays on the picture rather than keep the point.
    auto view = MakeView(DistinctBitmap(400, 300));
    view->SetZoom(400);
    view->SetViewXY(350, 262.5);
    view->ZoomAt(QPoint(0, 0), 100);
    EXPECT_EQ(view->ViewX(), 200);
    EXPECT_EQ(view->ViewY(), 150);
}

TEST(PictureViewMapping, ScreenToBitmapAndBack)
{
    struct Case {
        double zoom, viewX, viewY;
        QPoint screen;
        QPoint bitmap; // XScr2Bmp, YScr2Bmp
    };
    const Case cases[] = {
        {100, 0, 0, {0, 0}, {0, 0}},        {100, 37, 21, {10, 5}, {47, 26}},   {200, 10, 20, {0, 0}, {10, 20}},
        {200, 10, 20, {1, 3}, {10, 21}},    {200, 10, 20, {2, 4}, {11, 22}},    {300, 5, 0, {8, 9}, {7, 3}},
        {250, 0.5, 0, {0, 0}, {0, 0}},      {250, 0.5, 0, {2, 0}, {1, 0}},
        // Small pictures are centred: 400 x 300 at 25 % is 100 x 75 in 200 x 150.
        {25, 0, 0, {50, 37}, {2, 2}},       {25, 0, 0, {49, 36}, {-2, -2}},     {25, 0, 0, {149, 111}, {398, 298}},
    };
    for (const Case& c : cases) {
        auto view = MakeView(DistinctBitmap(400, 300));
        view->SetZoom(c.zoom);
        view->SetViewXY(c.viewX, c.viewY);
        EXPECT_EQ(view->XScr2Bmp(c.screen.x()), c.bitmap.x()) << c.zoom << " " << c.screen.x();
        EXPECT_EQ(view->YScr2Bmp(c.screen.y()), c.bitmap.y()) << c.zoom << " " << c.screen.y();
        if (c.zoom >= 100) {
            // The screen pixel lies in the block that the bitmap pixel covers.
            EXPECT_LE(view->XBmp2Scr(c.bitmap.x()), c.screen.x());
            EXPECT_GT(view->XBmp2Scr(c.bitmap.x() + 1), c.screen.x());
            EXPECT_LE(view->YBmp2Scr(c.bitmap.y()), c.screen.y());
            EXPECT_GT(view->YBmp2Scr(c.bitmap.y() + 1), c.screen.y());
        }
        const QPointF round = view->BitmapToScreenF(view->ScreenToBitmapF(QPointF(c.screen)));
        EXPECT_NEAR(round.x(), c.screen.x(), 1e-9);
        EXPECT_NEAR(round.y(), c.screen.y(), 1e-9);
    }
}

TEST(PictureViewMapping, ViewOffsetStaysOnThePicture)
{
    auto view = MakeView(DistinctBitmap(400, 300));
    view->SetZoom(100);
    view->SetViewXY(-50, 1000);
    EXPECT_EQ(view->ViewX(), 0);
    EXPECT_EQ(view->ViewY(), 150);
    view->SetViewXY(1000, -1);
    EXPECT_EQ(view->ViewX(), 200);
    EXPECT_EQ(view->ViewY(), 0);
}

TEST(PictureViewZoom, FitShowsTheWholePicture)
{
    struct Case {
        int w, h;
        double zoom;
    };
    const Case cases[] = {
        {400, 100, 50},     // landscape, width decides
        {100, 300, 50},     // portrait, height decides
        {400, 300, 50},     // same shape as the view
        {50, 30, 400},      // small pictures are enlarged
        {2400, 1600, 10},   // would need 8.3 %: the limit holds
    };
    for (const Case& c : cases) {
        QImage bitmap(c.w, c.h, QImage::Format_BGR888);
        std::memset(bitmap.bits(), 128, bitmap.sizeInBytes());
        auto view = MakeView(bitmap);
        view->SetZoom(700);
        view->SetViewXY(5, 5);
        view->Fit();
        EXPECT_DOUBLE_EQ(view->Zoom(), c.zoom) << c.w << "x" << c.h;
        EXPECT_EQ(view->ViewX(), 0);
        EXPECT_EQ(view->ViewY(), 0);
        if (c.zoom > 10) {
            const QRectF r = view->PictureRect();
            EXPECT_GE(r.left(), 0);
            EXPECT_GE(r.top(), 0);
            EXPECT_LE(r.right(), kViewW + 1e-9);
            EXPECT_LE(r.bottom(), kViewH + 1e-9);
        }
    }
}

// Fit in a view with its frame and scroll bars as needed, as the picture page has it: the zoom is
// the largest whole percentage at which the whole picture fits, so no scroll bar shows and the
// picture lies inside the viewport. Shown as a whole number, a zoom rounded up would be one percent
// more than fits, and a fractional one could come out a hair larger than the viewport.
TEST(PictureViewZoom, FitLeavesNoScrollBars)
{
    const struct {
        QSize picture;
        QSize area; // the viewport without scroll bars
    } cases[] = {
        {{100, 68}, {1400, 894}}, // height decides at 1314.7 %
        {{100, 68}, {1400, 897}},
        {{100, 68}, {1321, 950}}, // width decides at exactly 1321 %
        {{640, 480}, {207, 155}}, // 32.3 %
        {{640, 480}, {242, 181}},
        {{480, 640}, {300, 226}},
        {{15, 10}, {498, 400}},   // 3320 %, which in floating point comes out a hair wider than 498
        {{25, 40}, {218, 400}},
        {{400, 300}, {200, 150}}, // exactly 50 %
        {{1, 1}, {200, 150}},     // the upper limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height() << " in "
                                        << c.area.width() << "x" << c.area.height());
        QImage bitmap(c.picture, QImage::Format_BGR888);
        bitmap.fill(Qt::gray);
        TPictureView view;
        view.resize(400, 300);
        view.show();
        view.resize(c.area + (view.size() - view.maximumViewportSize()));
        ASSERT_EQ(view.maximumViewportSize(), c.area);
        view.SetBitmap(bitmap);
        view.SetZoom(1000); // a zoom with scroll bars first
        view.Fit();
        QApplication::processEvents(); // the scroll area shows and hides its bars from queued calls
        const double zoom = view.Zoom();
        EXPECT_EQ(zoom, std::floor(zoom));
        EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
        EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
        EXPECT_FALSE(view.verticalScrollBar()->isVisible());
        ASSERT_EQ(view.viewport()->size(), c.area);
        const QRectF shown = view.PictureRect();
        EXPECT_GE(shown.left(), 0);
        EXPECT_GE(shown.top(), 0);
        EXPECT_LE(shown.right(), c.area.width());
        EXPECT_LE(shown.bottom(), c.area.height());
        // One percent more would not fit (worked out in whole numbers).
        const auto z = static_cast<qint64>(zoom);
        if (z < TPictureView::kMaxZoom)
            EXPECT_TRUE(c.picture.width() * (z + 1) > 100LL * c.area.width()
                        || c.picture.height() * (z + 1) > 100LL * c.area.height())
                << zoom;
    }
}

TEST(PictureViewOperations, RotateAndFlipMoveEveryPixel)
{
    constexpr int w = 5; // 15 bytes a row: the rows are padded
    constexpr int h = 3;
    const QImage source = DistinctBitmap(w, h);
    struct Case {
        int turns;
        bool flipH, flipV;
        int outW, outH;
        // Where the result's pixel (x, y) comes from in the source.
        QPoint (*from)(int x, int y);
    };
    const Case cases[] = {
        {1, false, false, h, w, [](int x, int y) { return QPoint(y, h - 1 - x); }},
        {2, false, false, w, h, [](int x, int y) { return QPoint(w - 1 - x, h - 1 - y); }},
        {3, false, false, h, w, [](int x, int y) { return QPoint(w - 1 - y, x); }},
        {-1, false, false, h, w, [](int x, int y) { return QPoint(w - 1 - y, x); }},
        {4, false, false, w, h, [](int x, int y) { return QPoint(x, y); }},
        {0, true, false, w, h, [](int x, int y) { return QPoint(w - 1 - x, y); }},
        {0, false, true, w, h, [](int x, int y) { return QPoint(x, h - 1 - y); }},
        {0, true, true, w, h, [](int x, int y) { return QPoint(w - 1 - x, h - 1 - y); }},
    };
    for (const Case& c : cases) {
        auto view = MakeView(source);
        ASSERT_TRUE(view->Rotate(c.turns));
        ASSERT_TRUE(view->Flip(c.flipH, c.flipV));
        const QImage& out = view->Bitmap();
        ASSERT_EQ(out.format(), QImage::Format_BGR888);
        ASSERT_EQ(out.size(), QSize(c.outW, c.outH)) << c.turns;
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x) {
                const QPoint s = c.from(x, y);
                EXPECT_EQ(BitmapPixel(out, x, y), BitmapPixel(source, s.x(), s.y()))
                    << "turns " << c.turns << " flip " << c.flipH << c.flipV << " at " << x << "," << y;
            }
    }
}

TEST(PictureViewOperations, ResampleProgressAndAbort)
{
    auto view = MakeView(DistinctBitmap(40, 30));
    std::vector<int> progress;
    view->SetProgressHandler([&](int p) { progress.push_back(p); });
    ASSERT_TRUE(view->Resample(20, 45));
    EXPECT_EQ(view->Bitmap().size(), QSize(20, 45));
    EXPECT_EQ(view->Bitmap().format(), QImage::Format_BGR888);
    EXPECT_EQ(progress, (std::vector<int> {0, 100}));

    EXPECT_FALSE(view->Resample(0, 10));
    EXPECT_FALSE(view->Resample(10, -1));
    view->Abort();
    EXPECT_FALSE(view->Resample(10, 10));
    EXPECT_FALSE(view->Rotate(1));
    EXPECT_FALSE(view->Flip(true, false));
    EXPECT_EQ(view->Bitmap().size(), QSize(20, 45));
    view->ResetAbort();
    EXPECT_TRUE(view->Rotate(1));
    EXPECT_EQ(view->Bitmap().size(), QSize(45, 20));
}

TEST(PictureViewMouse, SelectionDragWithConstraint)
{
    auto view = MakeView(DistinctBitmap(400, 300));
    view->SetZoom(200);
    view->SetViewXY(10, 20);
    view->SetMouseInteract(TPictureView::miSelect);
    std::vector<QPoint> anchors;
    // A square selection: the height follows the width.
    view->SetSelectionConstraint([&](const QRect& r, const QPoint& anchor) {
        anchors.push_back(anchor);
        return QRect(r.x(), r.y(), r.width(), r.width());
    });
    int changes = 0;
    QObject::connect(view.get(), &TPictureView::SelectionChanged, [&] { ++changes; });

    Drag(*view, QPoint(20, 30), QPoint(120, 50)); // bitmap (20, 35) to (70, 45)
    EXPECT_EQ(view->Selection(), QRect(20, 35, 50, 50));
    ASSERT_FALSE(anchors.empty());
    EXPECT_EQ(anchors.back(), QPoint(20, 35));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(view->Zoom(), 200); // selecting does not zoom or scroll
    EXPECT_EQ(view->ViewX(), 10);

    // Dragging up and left from the anchor, and past the bitmap's edge.
    view->SetSelectionConstraint(nullptr);
    view->SetViewXY(0, 0);
    Drag(*view, QPoint(40, 40), QPoint(-30, -10));
    EXPECT_EQ(view->Selection(), QRect(0, 0, 20, 20));

    // A click without moving clears it.
    Click(*view, QPoint(60, 60));
    EXPECT_FALSE(view->HasSelection());

    view->SetSelection(QRect(390, 290, 50, 50));
    EXPECT_EQ(view->Selection(), QRect(390, 290, 10, 10));
    view->Deselect();
    EXPECT_FALSE(view->HasSelection());
}

TEST(PictureViewMouse, ClickZoomDragScrollAndSkippedRelease)
{
    auto view = MakeView(DistinctBitmap(400, 300));
    view->SetZoom(100);
    view->SetViewXY(50, 50);
    int ups = 0;
    QPoint lastBitmap;
    QObject::connect(view.get(), &TPictureView::MouseUp, [&](QMouseEvent*) { ++ups; });
    QObject::connect(view.get(), &TPictureView::BitmapMouseMove, [&](int x, int y) { lastBitmap = QPoint(x, y); });

    const QPointF fixed = view->ScreenToBitmapF(QPoint(30, 40));
    Click(*view, QPoint(30, 40));
    EXPECT_EQ(view->Zoom(), 200);
    EXPECT_NEAR(view->ScreenToBitmapF(QPoint(30, 40)).x(), fixed.x(), 1e-9);
    Click(*view, QPoint(30, 40), Qt::ShiftModifier);
    EXPECT_EQ(view->Zoom(), 100);

    // The owner's handler sees the release, the control's own click zoom does not happen.
    const auto skipper =
        QObject::connect(view.get(), &TPictureView::MouseDown, [&](QMouseEvent*) { view->SetSkipMouseUp(true); });
    Click(*view, QPoint(30, 40));
    EXPECT_EQ(ups, 3);
    EXPECT_EQ(view->Zoom(), 100);
    EXPECT_FALSE(view->SkipMouseUp());
    QObject::disconnect(skipper);

    view->SetZoom(200);
    view->SetViewXY(100, 100);
    Drag(*view, QPoint(100, 100), QPoint(80, 90));
    EXPECT_EQ(view->Zoom(), 200);
    EXPECT_DOUBLE_EQ(view->ViewX(), 110);
    EXPECT_DOUBLE_EQ(view->ViewY(), 105);
    EXPECT_EQ(lastBitmap, QPoint(145, 147)); // the move to (80, 90), reported before the view followed

    view->SetMouseInteract(TPictureView::miNone);
    Click(*view, QPoint(10, 10));
    Drag(*view, QPoint(100, 100), QPoint(50, 50));
    EXPECT_EQ(view->Zoom(), 200);
    EXPECT_DOUBLE_EQ(view->ViewX(), 110);
}

TEST(PictureViewPaint, DrawsOnlyTheExposedArea)
{
    const QImage bitmap = DistinctBitmap(400, 300);
    auto view = MakeView(bitmap);
    const QRgb untouched = qRgb(255, 0, 255);
    struct Case {
        double zoom, viewX, viewY;
        QRect exposed;
    };
    const Case cases[] = {
        {100, 37, 21, {50, 40, 30, 20}},
        {300, 10, 5, {0, 0, 7, 150}},
        {200, 0, 0, {120, 100, 80, 50}},
        {1000, 123.5, 77.3, {33, 44, 55, 66}},
    };
    for (const Case& c : cases) {
        view->SetZoom(c.zoom);
        view->SetViewXY(c.viewX, c.viewY);
        QImage target(kViewW, kViewH, QImage::Format_RGB32);
        target.fill(untouched);
        {
            QPainter painter(&target);
            view->Paint(painter, c.exposed);
        }
        for (int y = 0; y < kViewH; y += 3)
            for (int x = 0; x < kViewW; x += 3) {
                const QRgb got = target.pixel(x, y);
                if (!c.exposed.contains(x, y)) {
                    ASSERT_EQ(got, untouched) << c.zoom << " at " << x << "," << y;
                    continue;
                }
                // Nearest neighbour: the bitmap pixel under the screen pixel's centre.
                const QPointF b = view->ScreenToBitmapF(QPointF(x + 0.5, y + 0.5));
                ASSERT_EQ(got, BitmapPixel(bitmap, static_cast<int>(b.x()), static_cast<int>(b.y())))
                    << c.zoom << " at " << x << "," << y;
            }
    }

    // The widget's own paint event draws the same.
    view->SetZoom(100);
    view->SetViewXY(37, 21);
    const QImage grabbed = view->viewport()->grab().toImage();
    EXPECT_EQ(grabbed.pixel(60, 50), BitmapPixel(bitmap, 97, 71));
}

TEST(PictureViewPaint, SmallZoomIsSmoothAndCentredOnTheBackground)
{
    QImage bitmap(1600, 1200, QImage::Format_BGR888);
    bitmap.fill(QColor(10, 200, 90));
    // A one-pixel checker in the left half: drawn smoothly it averages to grey, never pure black or white.
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 800; ++x)
            std::memset(bitmap.scanLine(y) + x * 3, (x + y) % 2 ? 255 : 0, 3);
    auto view = MakeView(bitmap);
    view->SetBackground(QColor(1, 2, 3));
    view->SetZoom(10); // 160 x 120, centred at (20, 15)
    QImage target(kViewW, kViewH, QImage::Format_RGB32);
    {
        QPainter painter(&target);
        view->Paint(painter, target.rect());
    }
    EXPECT_EQ(target.pixel(5, 5), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(190, 140), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(150, 75), qRgb(10, 200, 90));
    for (int x = 25; x < 95; x += 7) {
        const int grey = qRed(target.pixel(x, 75));
        EXPECT_GT(grey, 64) << x;
        EXPECT_LT(grey, 192) << x;
    }
}

namespace {
// A bitmap being filled by another thread, as the view must see it: the valid rows readable only, the rest not
// even readable. Each row lies on pages of its own, so any read or write outside what is allowed faults.
struct TGuardedBitmap {
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;
    qsizetype Stride = 0;
    std::size_t Size = 0;
    uchar* Memory = nullptr;
    QImage Bitmap;

    TGuardedBitmap()
    {
        const auto page = static_cast<qsizetype>(sysconf(_SC_PAGESIZE));
        Stride = (kWidth * 3 + page - 1) / page * page;
        Size = static_cast<std::size_t>(Stride) * kHeight;
        Memory = static_cast<uchar*>(mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        const QImage pattern = DistinctBitmap(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(Memory + y * Stride, pattern.constScanLine(y), kWidth * 3);
        Bitmap = QImage(Memory, kWidth, kHeight, Stride, QImage::Format_BGR888);
    }
    ~TGuardedBitmap() { munmap(Memory, Size); }

    void Guard(int validRows)
    {
        mprotect(Memory, Size, PROT_READ | PROT_WRITE);
        mprotect(Memory, static_cast<std::size_t>(Stride) * validRows, PROT_READ);
        mprotect(Memory + Stride * validRows, static_cast<std::size_t>(Stride) * (kHeight - validRows), PROT_NONE);
    }
    void Unguard() { mprotect(Memory, Size, PROT_READ | PROT_WRITE); }
};
} // namespace

// A partial bitmap has the whole bitmap's geometry, draws its valid rows as the whole one would (nearest
// neighbour) and the background below them, and never touches the other rows nor writes to any.
TEST(PictureViewPartial, DrawsOnlyTheValidRows)
{
    TGuardedBitmap guarded;
    const QImage reference = DistinctBitmap(TGuardedBitmap::kWidth, TGuardedBitmap::kHeight);
    auto whole = MakeView(reference);
    auto view = MakeView(QImage());
    view->SetBackground(QColor(1, 2, 3));
    const qint64 key = guarded.Bitmap.cacheKey();
    for (int valid : {0, 1, 77, 299, 300}) {
        guarded.Guard(valid);
        view->SetPartialBitmap(guarded.Bitmap, valid);
        ASSERT_TRUE(view->IsPartial());
        ASSERT_EQ(view->ValidRows(), valid);
        for (double zoom : {0.0, 10.0, 33.0, 50.0, 100.0, 300.0}) {
            if (zoom == 0) {
                view->Fit();
                whole->Fit();
                EXPECT_EQ(view->Zoom(), whole->Zoom());
            } else {
                view->SetZoom(zoom);
            }
            view->SetViewXY(20, 150);
            QImage target(kViewW, kViewH, QImage::Format_RGB32);
            {
                QPainter painter(&target);
                view->Paint(painter, target.rect());
            }
            for (int y = 0; y < kViewH; y += 2)
                for (int x = 0; x < kViewW; x += 2) {
                    const QPointF b = view->ScreenToBitmapF(QPointF(x + 0.5, y + 0.5));
                    const bool inside = b.x() >= 0 && b.y() >= 0 && b.x() < TGuardedBitmap::kWidth
                                        && b.y() < TGuardedBitmap::kHeight;
                    const QRgb got = target.pixel(x, y);
                    if (!inside || b.y() >= valid + 0.01) {
                        ASSERT_EQ(got, qRgb(1, 2, 3)) << valid << " " << zoom << " at " << x << "," << y;
                    } else if (b.y() < valid - 0.01) {
                        // Below 100 % the sampling may round a centre falling between two pixels either way.
                        const int bx = static_cast<int>(b.x()), by = static_cast<int>(b.y());
                        const int reach = view->Zoom() < 100 ? 1 : 0;
                        bool found = false;
                        for (int sy = std::max(0, by - reach); sy <= std::min(valid - 1, by + reach); ++sy)
                            for (int sx = std::max(0, bx - reach); sx <= std::min(TGuardedBitmap::kWidth - 1, bx + reach); ++sx)
                                found = found || got == BitmapPixel(reference, sx, sy);
                        ASSERT_TRUE(found) << valid << " " << zoom << " at " << x << "," << y;
                    }
                }
        }
        // Neither rotated, flipped nor resampled while partial.
        EXPECT_FALSE(view->Rotate(1));
        EXPECT_FALSE(view->Flip(true, false));
        EXPECT_FALSE(view->Resample(10, 10));
    }
    // More valid rows as they come; the view's own paint event draws them too.
    guarded.Guard(150);
    view->SetPartialBitmap(guarded.Bitmap, 100);
    view->SetZoom(100);
    view->SetViewXY(0, 50);
    view->SetValidRows(150);
    const QImage grabbed = view->viewport()->grab().toImage();
    EXPECT_EQ(grabbed.pixel(10, 90), BitmapPixel(reference, 10, 140));
    EXPECT_EQ(grabbed.pixel(10, 110), qRgb(1, 2, 3));
    EXPECT_EQ(view->Bitmap().cacheKey(), key);

    // The whole bitmap ends the partial state.
    guarded.Unguard();
    view->SetBitmap(guarded.Bitmap);
    EXPECT_FALSE(view->IsPartial());
    EXPECT_EQ(view->ValidRows(), TGuardedBitmap::kHeight);
    view->SetBitmap(QImage());
}

// The halved copies drawn below 100 % are kept for the last three bitmaps shown and found again by cacheKey; an
// edit signalled by Update() drops them, and so does putting the view away for all but its own bitmap's.
TEST(PictureViewPaint, HalvedCopiesOfRecentBitmapsAreReused)
{
    auto grey = [](int level) {
        QImage image(800, 600, QImage::Format_BGR888);
        image.fill(QColor(level, level, level));
        return image;
    };
    QImage a = grey(10);
    // Pixels written through this pointer leave a's cacheKey as it is, as a loader filling the bitmap does.
    uchar* aPixels = a.bits();
    const qsizetype aBytes = a.sizeInBytes();
    const QImage b = grey(100), c = grey(150), d = grey(200);
    auto view = MakeView(a);
    auto centre = [&] {
        QImage target(kViewW, kViewH, QImage::Format_RGB32);
        QPainter painter(&target);
        view->Paint(painter, target.rect());
        painter.end();
        return qRed(target.pixel(kViewW / 2, kViewH / 2));
    };
    view->SetZoom(20);
    EXPECT_EQ(centre(), 10);
    std::memset(aPixels, 60, static_cast<std::size_t>(aBytes));
    ASSERT_EQ(view->Bitmap().cacheKey(), a.cacheKey());
    // Shown again after two others: its old halved copies are still drawn.
    view->SetBitmap(b);
    EXPECT_EQ(centre(), 100);
    view->SetBitmap(c);
    EXPECT_EQ(centre(), 150);
    view->SetBitmap(a);
    EXPECT_EQ(centre(), 10);
    // Update() tells of the edit.
    view->Update();
    EXPECT_EQ(centre(), 60);
    // After three others it is made afresh.
    std::memset(aPixels, 70, static_cast<std::size_t>(aBytes));
    for (const QImage* other : {&b, &c, &d})
        view->SetBitmap(*other);
    view->SetBitmap(a);
    EXPECT_EQ(centre(), 70);
    // An edit through the view's own bitmap changes its cacheKey, and so its halved copies.
    view->Bitmap().fill(QColor(90, 90, 90));
    EXPECT_EQ(centre(), 90);

    // A view put away keeps the copies of its own bitmap only: those of the bitmaps shown before go.
    view->SetBitmap(a);
    EXPECT_EQ(centre(), 70);
    view->SetBitmap(b);
    EXPECT_EQ(centre(), 100);
    std::memset(aPixels, 80, static_cast<std::size_t>(aBytes));
    view->show();
    view->hide();
    EXPECT_EQ(centre(), 100);
    view->SetBitmap(a);
    EXPECT_EQ(centre(), 80);
}

// Below 100 % the picture is drawn from copies halved by 2 x 2 means; at 50 % they show one to one, across the
// strips that large pictures are halved in.
TEST(PictureViewPaint, HalvedCopiesAreTwoByTwoMeans)
{
    const QImage bitmap = DistinctBitmap(4096, 2050);
    auto view = MakeView(bitmap);
    view->SetZoom(50);
    for (const QPoint& at : {QPoint(0, 0), QPoint(1000, 930), QPoint(3600, 1702)}) {
        view->SetViewXY(at.x(), at.y());
        QImage target(kViewW, kViewH, QImage::Format_RGB32);
        {
            QPainter painter(&target);
            view->Paint(painter, target.rect());
        }
        for (int y = 0; y < kViewH; ++y)
            for (int x = 0; x < kViewW; ++x) {
                const int bx = at.x() + 2 * x, by = at.y() + 2 * y;
                int mean[3];
                for (int c = 0; c < 3; ++c) {
                    const int sum = bitmap.constScanLine(by)[bx * 3 + c] + bitmap.constScanLine(by)[bx * 3 + 3 + c]
                                    + bitmap.constScanLine(by + 1)[bx * 3 + c]
                                    + bitmap.constScanLine(by + 1)[bx * 3 + 3 + c];
                    mean[c] = (sum + 2) / 4;
                }
                ASSERT_EQ(target.pixel(x, y), qRgb(mean[2], mean[1], mean[0])) << at.x() << "," << at.y() << " at " << x
                                                                               << "," << y;
            }
    }
}

namespace {
// Bitmap (24-bit, even sides) at half its size by 2 x 2 means, 32-bit: the view's own halved copy.
QImage HalfByMeans(const QImage& bitmap)
{
    QImage half(bitmap.width() / 2, bitmap.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x) {
            const uchar* a = bitmap.constScanLine(2 * y) + 6 * x;
            const uchar* b = bitmap.constScanLine(2 * y + 1) + 6 * x;
            int mean[3];
            for (int c = 0; c < 3; ++c)
                mean[c] = (a[c] + a[c + 3] + b[c] + b[c + 3] + 2) / 4;
            half.setPixel(x, y, qRgb(mean[2], mean[1], mean[0]));
        }
    return half;
}

QImage PaintOf(TPictureView& view)
{
    QImage target(kViewW, kViewH, QImage::Format_RGB32);
    QPainter painter(&target);
    view.Paint(painter, target.rect());
    return target;
}
} // namespace

// A stand-in for a picture still being read: the view takes the whole picture's geometry, shows no bitmap to read
// or change, and draws the stand-in as it would draw the picture's own halved copy; a stand-in that is that copy
// paints exactly as the picture itself, at the zooms it was made for and below (coarser copies halved from it).
TEST(PictureViewStandIn, DrawsInThePicturesPlaceWithItsGeometry)
{
    const QImage bitmap = DistinctBitmap(1600, 1000);
    const QImage half = HalfByMeans(bitmap);
    auto whole = MakeView(bitmap);
    auto view = MakeView(DistinctBitmap(30, 20));
    view->SetBackground(whole->Background());
    view->SetStandIn(half, bitmap.size());
    EXPECT_TRUE(view->HasStandIn());
    EXPECT_TRUE(view->IsPartial());
    EXPECT_TRUE(view->Bitmap().isNull());
    EXPECT_EQ(view->PictureSize(), bitmap.size());
    EXPECT_FALSE(view->Rotate(1));
    EXPECT_FALSE(view->Flip(true, false));
    EXPECT_FALSE(view->Resample(10, 10));
    view->SetSelection(QRect(1500, 900, 500, 500));
    EXPECT_EQ(view->Selection(), QRect(1500, 900, 100, 100));
    view->Deselect();

    view->Fit();
    whole->Fit();
    EXPECT_EQ(view->Zoom(), whole->Zoom());
    EXPECT_EQ(view->PictureRect(), whole->PictureRect());
    EXPECT_EQ(PaintOf(*view), PaintOf(*whole));
    for (double zoom : {50.0, 37.0, 25.0, 18.0, 11.0}) {
        view->SetZoom(zoom);
        whole->SetZoom(zoom);
        view->SetViewXY(700, 410);
        whole->SetViewXY(700, 410);
        EXPECT_EQ(view->ViewX(), whole->ViewX());
        EXPECT_EQ(view->ViewY(), whole->ViewY());
        EXPECT_EQ(PaintOf(*view), PaintOf(*whole)) << zoom;
    }
    // Above its scale it is drawn enlarged, covering the view.
    view->SetZoom(100);
    view->SetViewXY(800, 500);
    const QImage enlarged = PaintOf(*view);
    const QRgb back = view->Background().rgb();
    for (const QPoint& p : {QPoint(0, 0), QPoint(kViewW - 1, kViewH - 1), QPoint(100, 75)})
        EXPECT_NE(enlarged.pixel(p), back);

    // The picture ends it.
    view->SetBitmap(bitmap);
    EXPECT_FALSE(view->HasStandIn());
    EXPECT_FALSE(view->IsPartial());
    EXPECT_EQ(view->PictureSize(), bitmap.size());
}

// The fit and the halved copy the view draws from, as the loader works out a stand-in's reduction.
TEST(PictureViewStandIn, FitZoomAndReducedLevel)
{
    EXPECT_EQ(TPictureView::FitZoom(QSize(1920, 1080), QSize(6000, 4000)), 27);
    EXPECT_EQ(TPictureView::FitZoom(QSize(1920, 1080), QSize(4000, 6000)), 18);
    EXPECT_EQ(TPictureView::FitZoom(QSize(800, 600), QSize(400, 300)), 200);
    EXPECT_EQ(TPictureView::ReducedLevel(QSize(6000, 4000), 100), 0);
    EXPECT_EQ(TPictureView::ReducedLevel(QSize(6000, 4000), 51), 0);
    EXPECT_EQ(TPictureView::ReducedLevel(QSize(6000, 4000), 50), 1);
    EXPECT_EQ(TPictureView::ReducedLevel(QSize(6000, 4000), 27), 1);
    EXPECT_EQ(TPictureView::ReducedLevel(QSize(6000, 4000), 18), 2);
    EXPECT_EQ(TPictureView::ReducedLevel(QSize(6000, 4000), 10), 3);
    EXPECT_EQ(TPictureView::ReducedLevel(QSize(6, 4), 10), 2); // never below a pixel
    // Fit gives the same zoom.
    auto view = MakeView(DistinctBitmap(600, 400));
    view->Fit();
    EXPECT_EQ(view->Zoom(), TPictureView::FitZoom(view->maximumViewportSize(), QSize(600, 400)));
}
