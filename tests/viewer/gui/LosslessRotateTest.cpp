// The lossless turn commands through the main window: the current file by its display rotation,
// and the marked files in one go with one file that cannot be turned.
#include "tests/viewer/gui/MainWindowTest.h"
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
