// The compare panes kept in step: one pane scrolled, dragged or zoomed moves every other pane to the
// same relative spot at the same apparent size, a Ctrl drag becomes that pane's offset, and no change
// made by the synchronizer comes back to it.
#include "compare/frames/ViewSynchronizer.h"
#include "picture/PictureView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kPaneW = 200;
constexpr int kPaneH = 150;

// Three panes: a landscape, one half its size, and a portrait as wide as the landscape is high.
struct TPanes {
    std::vector<std::unique_ptr<TPictureView>> Views;
    TViewSynchronizer Sync;
    bool Ctrl = false;

    explicit TPanes(const std::vector<QSize>& pictures = {{800, 600}, {400, 300}, {600, 800}})
    {
        std::vector<TPictureView*> list;
        for (const QSize& size : pictures) {
            auto view = std::make_unique<TPictureView>();
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setFrameShape(QFrame::NoFrame);
            view->SetMouseInteract(TPictureView::miScroll | TPictureView::miZoom);
            view->resize(kPaneW, kPaneH);
            QImage picture(size, QImage::Format_BGR888);
            picture.fill(Qt::gray);
            view->SetBitmap(picture);
            view->show();
            list.push_back(view.get());
            Views.push_back(std::move(view));
        }
        Sync.SetViews(list);
        Sync.SetCtrlQuery([this] { return Ctrl; });
    }

    QSize Size(int k) const { return Views[k]->Bitmap().size(); }
    QPoint Shared(int k) const { return SharedPoint(Sync.Centre(), Size(k), Sync.Offset(k)); }

    // A left-button drag on pane k by `delta` screen pixels in `steps` moves.
    void Drag(int k, QPoint delta, int steps = 4)
    {
        QWidget* target = Views[k]->viewport();
        const QPoint from(kPaneW / 2, kPaneH / 2);
        auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, from + delta * i / steps, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + delta, Qt::LeftButton, Qt::NoButton);
    }

    void Click(int k, QPoint at)
    {
        QWidget* target = Views[k]->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
};

#define EXPECT_ALL_ON_SHARED_POINT(p)                                                                    \
    for (int j = 0; j < static_cast<int>((p).Views.size()); ++j)                                          \
    EXPECT_EQ((p).Sync.MiddlePoint(j), (p).Shared(j)) << "pane " << j

TEST(ViewSynchronizer, ZoomPositionScalesEveryPaneAndCentresItsSharedPoint)
{
    TPanes p;
    p.Sync.ApplyZoom(100);
    // maxW = 800 >= maxH = 800: the widths decide.
    EXPECT_EQ(p.Views[0]->Zoom(), 100);
    EXPECT_EQ(p.Views[1]->Zoom(), 200);
    EXPECT_EQ(p.Views[2]->Zoom(), 133);
    EXPECT_EQ(p.Sync.ZoomPosition(), 100);
    EXPECT_EQ(p.Sync.MiddlePoint(0), QPoint(400, 300));
    EXPECT_EQ(p.Sync.MiddlePoint(1), QPoint(200, 150));
    EXPECT_EQ(p.Sync.MiddlePoint(2), QPoint(300, 400));

    p.Sync.SetCentre({0.25, 0.75});
    p.Sync.ApplyZoom(250);
    EXPECT_EQ(p.Views[0]->Zoom(), 250);
    EXPECT_EQ(p.Views[1]->Zoom(), 500);
    EXPECT_EQ(p.Views[2]->Zoom(), 333);
    EXPECT_ALL_ON_SHARED_POINT(p);
}

TEST(ViewSynchronizer, DraggingOnePaneMovesTheOthersToTheSameRelativeSpot)
{
    TPanes p;
    p.Sync.ApplyZoom(200);
    QSignalSpy position(&p.Sync, &TViewSynchronizer::ZoomPositionChanged);
    // At 200 % a drag of 60 x 40 screen pixels is 30 x 20 picture pixels of pane 0.
    p.Drag(0, {-60, -40});
    EXPECT_EQ(p.Sync.MiddlePoint(0), QPoint(430, 320));
    EXPECT_DOUBLE_EQ(p.Sync.Centre().X, 430.0 / 800);
    EXPECT_DOUBLE_EQ(p.Sync.Centre().Y, 320.0 / 600);
    EXPECT_ALL_ON_SHARED_POINT(p);
    EXPECT_EQ(p.Sync.MiddlePoint(1), QPoint(215, 160));
    // Zooms stay; a drag chooses no zoom position.
    EXPECT_EQ(p.Views[1]->Zoom(), 400);
    EXPECT_EQ(position.count(), 0);

    // Dragging another pane leads the same way.
    p.Drag(2, {50, 0});
    EXPECT_ALL_ON_SHARED_POINT(p);
    EXPECT_EQ(p.Sync.MiddlePoint(0).y(), 320);
}

TEST(ViewSynchronizer, ZoomingOnePaneMakesItsZoomTheSharedOne)
{
    TPanes p;
    p.Sync.ApplyZoom(100);
    QSignalSpy position(&p.Sync, &TViewSynchronizer::ZoomPositionChanged);
    // A click zooms pane 1 from 200 % to 300 %, which is position 150 for its half-size picture.
    p.Click(1, {kPaneW / 2, kPaneH / 2});
    ASSERT_EQ(position.count(), 1);
    EXPECT_EQ(position.at(0).at(0).toInt(), 150);
    EXPECT_EQ(p.Sync.ZoomPosition(), 150);
    EXPECT_EQ(p.Views[0]->Zoom(), 150);
    EXPECT_EQ(p.Views[1]->Zoom(), 300);
    EXPECT_EQ(p.Views[2]->Zoom(), 200);
    EXPECT_ALL_ON_SHARED_POINT(p);

    // A zoom about a point off the middle keeps that point and shares the new middle.
    p.Views[0]->ZoomAt({20, 20}, 300);
    EXPECT_EQ(p.Sync.ZoomPosition(), 300);
    EXPECT_EQ(p.Views[1]->Zoom(), 600);
    EXPECT_ALL_ON_SHARED_POINT(p);
}

TEST(ViewSynchronizer, ChangesMadeBySynchronizingDoNotComeBack)
{
    TPanes p;
    p.Sync.ApplyZoom(200);
    std::vector<int> changes(p.Views.size(), 0);
    for (size_t j = 0; j < p.Views.size(); ++j)
        QObject::connect(p.Views[j].get(), &TPictureView::ViewChanged, [&changes, j] { ++changes[j]; });

    // One scroll of pane 0: it changes once, the others once each (their zoom is kept), and nothing
    // moves pane 0 back.
    p.Views[0]->SetViewXY(p.Views[0]->ViewX() + 17, p.Views[0]->ViewY() + 9);
    EXPECT_EQ(changes, (std::vector<int> {1, 1, 1}));
    const QPoint middle0 = p.Sync.MiddlePoint(0);
    EXPECT_ALL_ON_SHARED_POINT(p);

    // Re-synchronising everything without a sender when all are in step moves nothing and keeps the centre.
    const TSharedCentre centre = p.Sync.Centre();
    p.Sync.ViewChange();
    EXPECT_EQ(p.Sync.MiddlePoint(0), middle0);
    EXPECT_EQ(changes, (std::vector<int> {1, 1, 1}));
    EXPECT_NEAR(p.Sync.Centre().X, centre.X, 1.0 / 600);
    EXPECT_NEAR(p.Sync.Centre().Y, centre.Y, 1.0 / 800);

    // A handler that scrolls a pane in answer to another pane's change is not chased round.
    QObject::connect(p.Views[1].get(), &TPictureView::ViewChanged,
                     [&] { p.Views[2]->SetViewXY(p.Views[2]->ViewX() + 1, p.Views[2]->ViewY()); });
    p.Views[0]->SetViewXY(p.Views[0]->ViewX() - 5, p.Views[0]->ViewY());
    EXPECT_LE(changes[0], 2);
    EXPECT_LE(changes[2], 4);
}

TEST(ViewSynchronizer, CtrlDragBecomesThePaneOffsetAndIsKept)
{
    TPanes p;
    p.Sync.ApplyZoom(100); // pane 1 at 200 %
    const QPoint before0 = p.Sync.MiddlePoint(0);
    const QPoint before2 = p.Sync.MiddlePoint(2);
    p.Ctrl = true;
    p.Drag(1, {20, 10}); // 10 x 5 picture pixels of pane 1, the picture pulled right and down
    EXPECT_EQ(p.Sync.Offset(1), QPoint(-10, -5));
    EXPECT_EQ(p.Sync.MiddlePoint(1), QPoint(190, 145));
    EXPECT_EQ(p.Sync.MiddlePoint(0), before0);
    EXPECT_EQ(p.Sync.MiddlePoint(2), before2);
    EXPECT_EQ(p.Sync.Offset(0), QPoint());

    // Dragging pane 0 without Ctrl takes pane 1 along with its offset kept.
    p.Ctrl = false;
    p.Drag(0, {-40, -30});
    EXPECT_EQ(p.Sync.Offset(1), QPoint(-10, -5));
    EXPECT_EQ(p.Sync.MiddlePoint(0), QPoint(440, 330));
    EXPECT_EQ(p.Sync.MiddlePoint(1), QPoint(220 - 10, 165 - 5));
    EXPECT_ALL_ON_SHARED_POINT(p);

    // A zoom keeps the offset too.
    p.Sync.ApplyZoom(150);
    EXPECT_ALL_ON_SHARED_POINT(p);
    EXPECT_EQ(p.Sync.MiddlePoint(1), QPoint(210, 160));
}

TEST(ViewSynchronizer, CtrlDragOfAClearedPaneTakesNoOffset)
{
    TPanes p;
    p.Sync.ApplyZoom(100);
    p.Sync.SetLastCentre(2, QPoint()); // as clearing a pane leaves it
    p.Ctrl = true;
    p.Drag(2, {30, 0}, 1);
    EXPECT_EQ(p.Sync.Offset(2), QPoint());
    // Its last centre is recorded now, so the next Ctrl drag counts: 30 screen pixels at 133 %, in whole
    // picture columns.
    p.Drag(2, {30, 0}, 1);
    EXPECT_NEAR(p.Sync.Offset(2).x(), -30 / 1.33, 1.0);
    EXPECT_EQ(p.Sync.Offset(2).y(), 0);
}

TEST(ViewSynchronizer, CtrlDragAfterAZoomCountsOnlyTheDrag)
{
    TPanes p;
    p.Sync.SetCentre({0.25, 0.25});
    // At 10 % pane 0's picture is smaller than its view and stays centred: its middle is the picture's.
    p.Sync.ApplyZoom(10);
    EXPECT_NE(p.Sync.MiddlePoint(0), p.Shared(0));
    p.Sync.RecordLastCentre(0); // as loading a picture does
    p.Sync.ApplyZoom(100);
    EXPECT_EQ(p.Sync.MiddlePoint(0), QPoint(200, 150));
    p.Ctrl = true;
    p.Drag(0, {10, 6}, 2);
    EXPECT_EQ(p.Sync.Offset(0), QPoint(-10, -6));
}

TEST(ViewSynchronizer, FitUsesTheFirstPaneAndReportsThePosition)
{
    TPanes p;
    QSignalSpy position(&p.Sync, &TViewSynchronizer::ZoomPositionChanged);
    // Largest 800 wide and 800 high in 200 x 150: the height needs the larger reduction, 150 / 800 -> 19;
    // the zooms then follow the widths (maxH <= maxW).
    EXPECT_EQ(p.Sync.Fit(), 19);
    ASSERT_EQ(position.count(), 1);
    EXPECT_EQ(position.at(0).at(0).toInt(), 19);
    EXPECT_EQ(p.Views[0]->Zoom(), 19);
    EXPECT_EQ(p.Views[1]->Zoom(), 38);
    EXPECT_EQ(p.Views[2]->Zoom(), 25);

    // A fit below the track bar's range is held at its bottom.
    TPanes big({{50000, 10}}); // 0.4 %
    EXPECT_EQ(big.Sync.Fit(), 1);

    TViewSynchronizer none;
    EXPECT_FALSE(none.Fit().has_value());
}

// The shared centre is set only by a pane that the user moves: a new picture (the empty placeholder
// of a load above all), a new pane size, a pane still loading and a re-sync without a sender place
// the panes on it and leave it as it is, also when a pane cannot reach the spot.
TEST(ViewSynchronizer, NewPicturesAndSizesArePlacedNotRead)
{
    TPanes p;
    p.Sync.ApplyZoom(200);
    p.Drag(0, {300, 200}); // towards the top-left corner: pane 0 at (250, 200) of 800 x 600
    const TSharedCentre centre = p.Sync.Centre();
    ASSERT_EQ(p.Sync.MiddlePoint(0), QPoint(250, 200));
    const auto same = [&] {
        EXPECT_DOUBLE_EQ(p.Sync.Centre().X, centre.X);
        EXPECT_DOUBLE_EQ(p.Sync.Centre().Y, centre.Y);
    };

    // Every pane gets the small placeholder at once, as a step does, and then its picture back.
    QImage placeholder(100, 100, QImage::Format_BGR888);
    placeholder.fill(Qt::black);
    for (auto& view : p.Views)
        view->SetBitmap(placeholder);
    p.Sync.ViewChange();
    same();
    QImage picture(800, 600, QImage::Format_BGR888);
    picture.fill(Qt::gray);
    for (auto& view : p.Views)
        view->SetBitmap(picture);
    p.Sync.ApplyZoom(200);
    same();
    EXPECT_ALL_ON_SHARED_POINT(p);

    // A new size, larger and smaller: the pane is placed again, with no call from outside.
    p.Views[1]->resize(kPaneW + 90, kPaneH + 40);
    QApplication::processEvents();
    EXPECT_EQ(p.Sync.MiddlePoint(1), p.Shared(1));
    p.Views[2]->resize(kPaneW - 80, kPaneH - 50);
    QApplication::processEvents();
    EXPECT_EQ(p.Sync.MiddlePoint(2), p.Shared(2));
    same();

    // A pane whose picture is still coming follows but does not lead, even when scrolled.
    p.Sync.SetLoading(1, true);
    p.Drag(1, {-100, -60});
    same();
    EXPECT_EQ(p.Sync.MiddlePoint(1), p.Shared(1));
    p.Sync.SetLoading(1, false);
    p.Drag(1, {-10, 0});
    EXPECT_GT(p.Sync.Centre().X, centre.X);
}

TEST(ViewSynchronizer, EmptyAndDestroyedPanesAreSafe)
{
    TPanes p({{800, 600}, {0, 0}, {400, 300}});
    p.Views[1]->SetBitmap(QImage()); // no picture at all counts as the empty pane's 100 x 100
    p.Sync.ApplyZoom(100);
    EXPECT_EQ(p.Views[1]->Zoom(), 800);
    p.Views[2].reset();
    p.Sync.ApplyZoom(50);
    p.Drag(0, {10, 10});
    p.Sync.ViewChange();
    EXPECT_EQ(p.Views[0]->Zoom(), 50);
    EXPECT_EQ(p.Sync.Offset(7), QPoint());
}

} // namespace
