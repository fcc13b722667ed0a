// The lossless turn commands through the main window: the current file by its display rotation,
// and the marked files in one go with one file that cannot be turned.
#include "tests/viewer/gui/MainWindowTest.h"
#include "tests/TestFile.h"
#include "viewer/frames/InfoFrame.h"
#include "viewer/frames/LossLessDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace viewer_test;

namespace {

class LosslessRotateTest : public TrashWindowTest {
protected:
};

const std::array<QColor, 4> kQuarters = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 40, 220),
                                         QColor(230, 230, 60)};

} // namespace

TEST_F(LosslessRotateTest, CurrentFileAndBatch)
{
    const QImage upright = QuartersPicture(QSize(128, 96), kQuarters);
    Write(QStringLiteral("a.jpg"), ExifJpeg(JpegOf(StoredAs(upright, 6)), 6));
    Write(QStringLiteral("b.jpg"), JpegOf(upright));
    Write(QStringLiteral("c.jpg"), QByteArray("\xFF\xD8\xFF\xE0 broken", 11));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);

    // The current file, by its display rotation (a quarter turn from its Exif orientation), saved
    // beside it under a new name.
    f->SelectIndex(0);
    bool defAvailable = false;
    f->RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TLossLessDialog&>(d);
        defAvailable = dialog.Def->isEnabled() && dialog.Def->isChecked();
        dialog.Rename->setChecked(true);
        return true;
    };
    f->FindAction(QStringLiteral("L2"))->trigger();
    EXPECT_TRUE(defAvailable);
    ASSERT_TRUE(SpinUntil([&] { return f->GetFileCount() == 4; })) << "a_90.jpg is listed";
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("a_90.jpg"))));

    // All marked files turned half a turn in place; the broken one is reported, the others done.
    for (int i = 0; i < f->GetFileCount(); ++i) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = e->Path.endsWith(QLatin1String("b.jpg")) || e->Path.endsWith(QLatin1String("c.jpg")) ? 1 : 0;
    }
    QFile before(m_dir.filePath(QStringLiteral("b.jpg")));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray original = before.readAll();
    before.close();
    f->RunDialog = [](QDialog& d) {
        auto& dialog = static_cast<TLossLessDialog&>(d);
        dialog.Rolate180->setChecked(true);
        dialog.Rewrite->setChecked(true);
        return true;
    };
    QString reported;
    int asked = 0; // replacing without a copy in the trash is confirmed
    AnswerQuestions(*f, reported, asked);
    f->FindAction(QStringLiteral("SelLossless"))->trigger();
    EXPECT_EQ(asked, 1) << "replacing is confirmed once for the batch";
    EXPECT_TRUE(reported.contains(QStringLiteral("c.jpg"))) << reported.toStdString();
    EXPECT_FALSE(reported.contains(QStringLiteral("b.jpg")));
    QFile after(m_dir.filePath(QStringLiteral("b.jpg")));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_NE(after.readAll(), original) << "b.jpg was turned";
    QFile broken(m_dir.filePath(QStringLiteral("c.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_EQ(broken.readAll(), QByteArray("\xFF\xD8\xFF\xE0 broken", 11)) << "the bad file is untouched";
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 4) << "no temporary file is left";
}

namespace {

// The value of the information panel's row Label, "" when the panel shows no such row.
QString InfoValue(TForm1& f, const QString& label)
{
    QTreeWidget* tree = f.InfoFrame()->Tree();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == label)
            return (*it)->text(1);
    return {};
}

} // namespace

// A turn in place shows at once: the information panel gives the new picture size and file size
// and the picture view shows the turned picture, without opening it again; for the current file
// from the browser and from the picture view, and for the marked files, the time kept or not.
TEST_F(LosslessRotateTest, InformationFollowsATurnInPlace)
{
    enum { browser, picture, batch };
    for (const int way : {browser, picture, batch})
        for (const bool keepTime : {false, true}) {
            SCOPED_TRACE(std::string(way == browser ? "browser" : way == picture ? "picture view" : "marked files")
                         + (keepTime ? ", time kept" : ""));
            const QString path =
                Write(QStringLiteral("wide.jpg"), JpegOf(QuartersPicture(QSize(1024, 768), kQuarters)));
            auto f = OpenWindow();
            if (way == picture)
                Open(*f, 0);
            else
                f->SelectIndex(0);
            if (way == batch)
                LockEntry(f->FileList(), 0)->Marked = 1;
            if (!f->InfoFrame()->isVisibleTo(f.get()))
                f->FindAction(QStringLiteral("InfoPanel2"))->trigger();
            ASSERT_TRUE(SpinUntil([&] { return InfoValue(*f, QStringLiteral("画像サイズ")) == QStringLiteral("1024×768"); }))
                << InfoValue(*f, QStringLiteral("画像サイズ")).toStdString();
            f->RunDialog = [keepTime](QDialog& d) {
                auto& dialog = static_cast<TLossLessDialog&>(d);
                dialog.Rolate90->setChecked(true);
                dialog.Rewrite->setChecked(true);
                dialog.time->setChecked(keepTime);
                return true;
            };
            QString reported;
            int asked = 0;
            AnswerQuestions(*f, reported, asked);
            QAction* command = f->FindAction(way == browser   ? QStringLiteral("L2")
                                             : way == picture ? QStringLiteral("ToolButton2")
                                                              : QStringLiteral("SelLossless"));
            ASSERT_TRUE(command->isEnabled());
            command->trigger();
            EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
            ASSERT_EQ(QImageReader(path).size(), QSize(768, 1024)) << "the file is turned";
            EXPECT_TRUE(SpinUntil([&] { return InfoValue(*f, QStringLiteral("画像サイズ")) == QStringLiteral("768×1024"); }))
                << InfoValue(*f, QStringLiteral("画像サイズ")).toStdString();
            EXPECT_EQ(f->InfoFrame()->Entry().FileSize, QFileInfo(path).size()) << "the entry is the turned file's";
            EXPECT_EQ(f->InfoFrame()->Entry().Path, path);
            if (way == picture)
                EXPECT_TRUE(SpinUntil([&] { return !f->LoadBusy() && View(*f).Bitmap().size() == QSize(768, 1024); }))
                    << "the picture view shows the turned file";
        }
}

// Pictures in other Exif orientations, through the window: the display rotation that may be used is
// any turn the entry is shown with (a mirror alone included); a turn that drops edge pixels says
// which before the original is replaced, also when it goes to the trash; once turned, the entry is
// shown upright, not turned a second time.
TEST_F(LosslessRotateTest, OtherOrientationsAndDroppedEdges)
{
    // 648 x 488 in 4:2:0: 8 partial columns at the stored right and 8 partial rows at the bottom.
    const QImage stored = QuartersPicture(QSize(648, 488), kQuarters);
    Write(QStringLiteral("m.jpg"), ExifJpeg(JpegOf(stored), 2)); // mirrored
    Write(QStringLiteral("u.jpg"), ExifJpeg(JpegOf(stored), 3)); // upside down
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 2);
    ASSERT_TRUE(SpinUntil([&] { return LockEntry(f->FileList(), 1)->Rotation == 2; })) << "u.jpg is shown turned";

    struct TAsked {
        QString Text;
        int Count = 0;
    } asked;
    f->AskTrim = [&](const QString&, const QString& text, QMessageBox::StandardButtons buttons) {
        if (buttons & QMessageBox::Yes) {
            asked.Text = text;
            ++asked.Count;
            return int(QMessageBox::Yes);
        }
        ADD_FAILURE() << text.toStdString();
        return int(QMessageBox::Ok);
    };
    bool defOffered = false;
    const auto choose = [&](bool trash) {
        f->RunDialog = [&, trash](QDialog& d) {
            auto& dialog = static_cast<TLossLessDialog&>(d);
            defOffered = dialog.Def->isEnabled() && dialog.Def->isChecked();
            (trash ? dialog.Trashbox : dialog.Rewrite)->setChecked(true);
            dialog.Conform->setChecked(false);
            return true;
        };
    };

    // The mirrored picture, by its display rotation into the trash: only its stored right columns
    // move (to the left of the mirror), so the question names them, at the left of what is shown.
    f->SelectIndex(0);
    choose(true);
    f->FindAction(QStringLiteral("L2"))->trigger();
    EXPECT_TRUE(defOffered) << "a mirror alone is a display rotation to use";
    EXPECT_EQ(asked.Count, 1);
    EXPECT_TRUE(asked.Text.contains(QStringLiteral("左端の 8 ピクセルは削除されます"))) << asked.Text.toStdString();
    EXPECT_TRUE(asked.Text.contains(QStringLiteral("ごみ箱"))) << asked.Text.toStdString();

    // The upside-down picture, replaced: its stored right and bottom come to the left and top.
    asked = {};
    f->SelectIndex(1);
    choose(false);
    f->FindAction(QStringLiteral("L2"))->trigger();
    EXPECT_EQ(asked.Count, 1);
    EXPECT_TRUE(asked.Text.contains(QStringLiteral("左端の 8 ピクセルと上端の 8 ピクセルは削除されます")))
        << asked.Text.toStdString();
    const QSize turned[] = {QSize(640, 488), QSize(640, 480)};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(SpinUntil([&] {
            TEntryLock e = LockEntry(f->FileList(), i);
            return e->ThumbDone == 10 && e->Rotation == 0 && e->Flip == 0 && e->Mirror == 0
                && QSize(e->Width, e->Height) == turned[i];
        })) << i << ": the turned file is shown as it now lies";
    }

    // A turn that drops nothing and keeps the original in the trash is not asked about.
    asked = {};
    Write(QStringLiteral("whole.jpg"), ExifJpeg(JpegOf(QuartersPicture(QSize(640, 480), kQuarters)), 3));
    f->Refresh1Click();
    ASSERT_TRUE(SpinUntil([&] { return f->GetFileCount() == 3; }));
    f->SelectIndex(2);
    ASSERT_TRUE(SpinUntil([&] { return LockEntry(f->FileList(), 2)->Rotation == 2; }));
    choose(true);
    f->FindAction(QStringLiteral("L2"))->trigger();
    EXPECT_EQ(asked.Count, 0);
    EXPECT_TRUE(SpinUntil([&] { return LockEntry(f->FileList(), 2)->Rotation == 0; }));
}

// A picture with a side shorter than one block, through the window: a turn that would drop that side
// whole is refused with the reason before anything is asked, in every outcome, and writes nothing;
// in the batch it is reported with the failures while the others are turned, and the question
// names each file that loses edge pixels with its edges.
TEST_F(LosslessRotateTest, WholeSidesAreNeverDroppedAndTheBatchNamesTheEdges)
{
    // 320 x 12 in 4:2:0 (blocks of 16): turned 90, its 12 rows would all go.
    const QByteArray thin = JpegOf(QuartersPicture(QSize(320, 12), kQuarters));
    const QString thinPath = Write(QStringLiteral("thin.jpg"), thin);
    // 643 x 487: turned 90 it loses its 7 bottom rows; 640 x 480 loses nothing.
    const QString partPath = Write(QStringLiteral("part.jpg"), JpegOf(QuartersPicture(QSize(643, 487), kQuarters)));
    Write(QStringLiteral("whole.jpg"), JpegOf(QuartersPicture(QSize(640, 480), kQuarters)));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    int thinIndex = -1;
    for (int i = 0; i < f->GetFileCount(); ++i)
        if (LockEntry(f->FileList(), i)->Path == thinPath)
            thinIndex = i;
    ASSERT_GE(thinIndex, 0);

    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    for (QRadioButton* TLossLessDialog::*outcome :
         {&TLossLessDialog::Rewrite, &TLossLessDialog::Trashbox, &TLossLessDialog::Rename}) {
        f->RunDialog = [outcome](QDialog& d) {
            auto& dialog = static_cast<TLossLessDialog&>(d);
            dialog.Rolate90->setChecked(true);
            (dialog.*outcome)->setChecked(true);
            dialog.Conform->setChecked(false);
            return true;
        };
        reported.clear();
        asked = 0;
        f->SelectIndex(thinIndex);
        f->FindAction(QStringLiteral("L2"))->trigger();
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(reported.contains(QStringLiteral("画像の高さ (12 ピクセル) が 1 ブロック (16 ピクセル)")))
            << reported.toStdString();
        EXPECT_EQ(ReadTestFile(thinPath), thin);
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 3) << "nothing written";
    }

    // The batch, replacing: the thin file is reported, the others turned; the question lists the file
    // that loses edges.
    for (int i = 0; i < f->GetFileCount(); ++i)
        LockEntry(f->FileList(), i)->Marked = 1;
    QString question;
    f->AskTrim = [&](const QString&, const QString& text, QMessageBox::StandardButtons buttons) {
        if (buttons & QMessageBox::Yes) {
            ++asked;
            question = text;
            return int(QMessageBox::Yes);
        }
        reported = text;
        return int(QMessageBox::Ok);
    };
    f->RunDialog = [](QDialog& d) {
        auto& dialog = static_cast<TLossLessDialog&>(d);
        dialog.Rolate90->setChecked(true);
        dialog.Rewrite->setChecked(true);
        dialog.Conform->setChecked(false);
        return true;
    };
    asked = 0;
    reported.clear();
    f->FindAction(QStringLiteral("SelLossless"))->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(question.contains(QStringLiteral("2 個のファイル を上書きします"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("part.jpg: 下端の 7 ピクセル"))) << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("whole.jpg"))) << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("thin.jpg"))) << question.toStdString();
    EXPECT_TRUE(reported.contains(QStringLiteral("thin.jpg"))) << reported.toStdString();
    EXPECT_TRUE(reported.contains(QStringLiteral("1 ブロック"))) << reported.toStdString();
    EXPECT_EQ(ReadTestFile(thinPath), thin);
    EXPECT_EQ(QImageReader(partPath).size(), QSize(480, 643));
    EXPECT_EQ(QImageReader(m_dir.filePath(QStringLiteral("whole.jpg"))).size(), QSize(480, 640));
}
