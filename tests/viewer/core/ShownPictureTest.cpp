// The picture being opened and shown: its stages, the commands that wait for the whole picture, and
// what of the user's view of the stand-in holds for the whole picture.
#include "viewer/core/ShownPicture.h"

#include <gtest/gtest.h>

using TStage = TShownPicture::TStage;

TEST(ShownPictureTest, StagesOfAnOpen)
{
    TShownPicture p;
    EXPECT_EQ(p.Stage(), TStage::None);
    EXPECT_FALSE(p.Loading());
    p.SetOnFace(true);
    p.Request(3, QStringLiteral("/a/p3.jpg"), true);
    EXPECT_EQ(p.Stage(), TStage::Requested);
    EXPECT_TRUE(p.Loading());
    EXPECT_FALSE(p.Ready()) << "the old picture on the face is not the one asked for";
    EXPECT_EQ(p.Index(), 3);
    // StandInShown takes the small image together with the whole picture's size, so StandInSize
    // reports 4000 x 3000 while only 40 x 30 is shown.
    p.StandInShown(QImage(40, 30, QImage::Format_BGR888), QSize(4000, 3000));
    EXPECT_EQ(p.Stage(), TStage::StandIn);
    EXPECT_TRUE(p.Loading());
    EXPECT_EQ(p.StandInSize(), QSize(4000, 3000));
    p.Finish(true, QSize(4000, 3000));
    EXPECT_EQ(p.Stage(), TStage::Whole);
    EXPECT_TRUE(p.Ready());
    EXPECT_TRUE(p.StandIn().isNull()) << "the stand-in goes once the whole picture is there";

    // A failed open keeps its mark while the next load runs, until that load's own end.
    p.Request(4, QStringLiteral("/a/p4.jpg"), true);
    // The Failed mark of p4 outlives the Request for p5 and clears only at p5's own Finish.
    p.Finish(false, QSize());
    EXPECT_EQ(p.Stage(), TStage::Failed);
    p.Request(5, QStringLiteral("/a/p5.jpg"), true);
    EXPECT_TRUE(p.Failed());
    p.Finish(true, QSize(10, 10));
    EXPECT_FALSE(p.Failed());

    // Leaving the face during an open abandons it; a load that ends so leaves the stage it was.
    p.Request(6, QStringLiteral("/a/p6.jpg"), true);
    // Leaving the face while p6 is only Requested abandons it; LoadEnded then puts back Whole, the
    // stage p5 left, and Loading ends.
    p.SetOnFace(false);
    EXPECT_TRUE(p.Abandoned());
    p.LoadEnded();
    EXPECT_EQ(p.Stage(), TStage::Whole);
    EXPECT_FALSE(p.Loading());
}

TEST(ShownPictureTest, CommandsWaitForTheWholePicture)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        TShownPicture p;
        std::vector<int> ran;
        p.SetOnFace(true);
        p.Request(0, QStringLiteral("/a/p0.jpg"), true);
        p.Wait([&] { ran.push_back(1); });
        p.StandInShown(QImage(4, 3, QImage::Format_BGR888), QSize(400, 300));
        p.Wait([&] { ran.push_back(2); });
        EXPECT_TRUE(p.Waiting());
        p.Finish(ok, QSize(400, 300));
        p.RunWaiting();
        EXPECT_EQ(ran, ok ? std::vector<int>({1, 2}) : std::vector<int>()) << "in order; none for a failed open";
        EXPECT_FALSE(p.Waiting());
    }
}

TEST(ShownPictureTest, ViewOfTheStandInKeptForTheWholePicture)
{
    const QSize size(4000, 3000);
    const QRect selection(100, 200, 300, 400);
    struct TCase {
        const char* Name;
        double Zoom, ViewX, ViewY;
        QSize Whole;
        bool Zoomed;
        QRect Selection;
    };
    const TCase cases[] = {
        {"left at its fit", 10, 0, 0, size, false, selection},
        {"zoomed", 25, 0, 0, size, true, selection},
        {"scrolled", 10, 40, 0, size, true, selection},
        {"a picture of other geometry", 25, 0, 0, QSize(3000, 4000), true, QRect()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TShownPicture p;
        p.SetOnFace(true);
        p.Request(0, QStringLiteral("/a/p0.jpg"), true);
        // Before StandInShown, KeptFor keeps no zoom even when asked for 50.
        EXPECT_FALSE(p.KeptFor({false, 50, 0, 0, selection}, size).Zoomed) << "nothing without a stand-in";
        p.StandInShown(QImage(40, 30, QImage::Format_BGR888), size);
        p.NoteStandInView(10, 0, 0);
        const TShownPicture::TViewKept kept = p.KeptFor({false, c.Zoom, c.ViewX, c.ViewY, selection}, c.Whole);
        EXPECT_EQ(kept.Zoomed, c.Zoomed);
        if (c.Zoomed) {
            EXPECT_EQ(kept.Zoom, c.Zoom);
            EXPECT_EQ(kept.ViewX, c.ViewX);
        }
        EXPECT_EQ(kept.Selection, c.Selection);
    }
}
