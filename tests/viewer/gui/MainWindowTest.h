#pragma once
// The base of the tests that drive the main window over a picture folder of their own.
#include "viewer/form/MainForm.h"

#include "picture/PictureView.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/WindowTest.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <memory>

namespace viewer_test {

class MainWindowTest : public WindowTest {
protected:
    // The window over the picture folder, shown at Size, once its first thumbnail pass has ended.
    std::unique_ptr<TForm1> OpenWindow(QSize size = QSize(900, 600))
    {
        auto f = std::make_unique<TForm1>(QStringList{m_dir.path()});
        f->resize(size);
        f->show();
        EXPECT_TRUE(SpinUntil([&] { return !f->ThumbnailPassRunning() && f->GetFileCount() > 0; }));
        return f;
    }
    static bool Idle(TForm1& f) { return SpinUntil([&] { return !f.LoadBusy(); }); }
    // Opens entry Index on the picture page as the open command does, and waits for the picture.
    static void Open(TForm1& f, int index)
    {
        f.SelectIndex(index);
        f.Open1Click(f.FindAction(QStringLiteral("Open1")));
        ASSERT_TRUE(Idle(f));
        ASSERT_TRUE(f.PictureShown());
    }
    static TPictureView& View(TForm1& f) { return *f.PicturePage()->View(); }
    // Answers the commands' questions: yes to a confirmation, and every message shown is kept in
    // Reported (the last one, a batch's summary too) with the confirmations counted in Asked.
    static void AnswerQuestions(TForm1& f, QString& reported, int& asked)
    {
        f.AskTrim = [&reported, &asked](const QString&, const QString& text, QMessageBox::StandardButtons buttons) {
            if (buttons & QMessageBox::Yes) {
                ++asked;
                return int(QMessageBox::Yes);
            }
            reported = text;
            return int(QMessageBox::Ok);
        };
        f.ShowSummary = [&reported](const QString&, const TBatchSummary& summary) { reported = summary.Text(); };
    }
};

// A window test whose trash is a folder of its own ($XDG_DATA_HOME/Trash under m_trash).
class TrashWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_trash.path()));
    }
    void TearDown() override
    {
        qunsetenv("XDG_DATA_HOME");
        MainWindowTest::TearDown();
    }
    QTemporaryDir m_trash;
};

} // namespace viewer_test
