// The window with a folder whose listed pictures have become named pipes since they were listed:
// opening one shows the error line at once, and the window closes along its normal path.
#include "viewer/form/MainForm.h"

#include "tests/HostileInputs.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/WindowTest.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <gtest/gtest.h>

#include <memory>

using namespace viewer_test;

namespace {
class HostileFolderTest : public WindowTest {};
} // namespace

TEST_F(HostileFolderTest, PipesInPlaceOfListedPicturesNeverHoldTheWindow)
{
    const QByteArray jpeg = HalvesJpeg(QSize(64, 48), QColor(200, 30, 30), QColor(250, 250, 250));
    for (const char* name : {"a.jpg", "b.jpg", "c.png", "d.jpg"})
        Write(QString::fromLatin1(name), jpeg);
    auto f = std::make_unique<TForm1>(QStringList {m_dir.path()});
    f->resize(900, 600);
    f->show();
    ASSERT_TRUE(SpinUntil([&] { return !f->ThumbnailPassRunning() && f->GetFileCount() == 4; }));

    const std::vector<QString> pipes {m_dir.filePath(QStringLiteral("b.jpg")), m_dir.filePath(QStringLiteral("c.png"))};
    for (const QString& pipe : pipes)
        ASSERT_TRUE(hostile::MakeFifo(pipe));
    hostile::TPipeWatch watch(pipes);
    for (int index : {1, 2}) {
        f->SelectIndex(index);
        f->Open1Click(f->FindAction(QStringLiteral("Open1")));
        EXPECT_TRUE(SpinUntil([&] { return !f->LoadBusy(); }, 120000));
        ASSERT_TRUE(f->PictureShown());
        EXPECT_EQ(f->PicturePage()->ErrorText(),
                  QStringLiteral("！") + QFileInfo(pipes[std::size_t(index - 1)]).fileName() + QStringLiteral(" は読み込めません"));
    }
    f->close();
    f.reset();  // stops and joins every worker
    EXPECT_FALSE(watch.Stop()) << "a reader waited on a pipe";
}
