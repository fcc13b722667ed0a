// The marker editor's save acts on the safe layer's one result: when the unedited file cannot go to
// the trash and cannot be swapped back either, the temporary file that now holds it is kept and the
// user is told where it is; a folder that cannot be flushed is reported as done, not as a failure,
// there as in the save of the shown picture and the image-information CSV.
#include "tests/viewer/gui/MainWindowTest.h"
#include "tests/ReferenceTools.h"
#include "tests/SafeFaults.h"

#include "platform/SafeFile.h"
#include "viewer/frames/EditMakerDialog.h"
#include "tests/TestFile.h"

#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>

#include <cerrno>
#include <memory>

using namespace viewer_test;

namespace {

class SafeOutcomeWindowTest : public TrashWindowTest {
protected:
    void TearDown() override
    {
        SafeFileFaultHook = nullptr;
        TrashWindowTest::TearDown();
    }
};

} // namespace

TEST_F(SafeOutcomeWindowTest, MarkerEditKeepsTheTemporaryFileThatHoldsTheOriginal)
{
    const QImage picture = QuartersPicture(QSize(64, 48), {Qt::red, Qt::green, Qt::blue, Qt::white});
    Write(QStringLiteral("a.jpg"), ExifJpeg(JpegOf(picture), 1));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 1);
    const QString path = m_dir.filePath(QStringLiteral("a.jpg"));
    const QByteArray original = ReadTestFile(path);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    f->RunDialog = [](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        dialog.Trash->setChecked(true);
        dialog.comment->setPlainText(QStringLiteral("コメント"));
        return true;
    };

    // No hard links; the exchange succeeds, the move into the trash and the swap back fail.
    SafeFileFaultHook = DoubleFaultWithoutLinks();
    f->SelectIndex(0);
    f->FindAction(QStringLiteral("ICC1"))->trigger();
    SafeFileFaultHook = nullptr;
    const QStringList temps = QDir(m_dir.path()).entryList({QStringLiteral("RETAG*.tmp")}, QDir::Files);
    ASSERT_EQ(temps.size(), 1) << "the only copy of the original was removed";
    const QString temp = m_dir.filePath(temps.first());
    EXPECT_EQ(ReadTestFile(temp), original);
    EXPECT_NE(ReadTestFile(path), original);
    EXPECT_TRUE(reported.contains(temp)) << reported.toStdString();
    QFile::remove(temp);

    // The folder cannot be flushed after the edit took its place: done, and said so.
    reported.clear();
    const QByteArray edited = ReadTestFile(path);
    f->RunDialog = [](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        dialog.Trash->setChecked(true);
        dialog.comment->setPlainText(QStringLiteral("二度目"));
        return true;
    };
    SafeFileFaultHook = [](TSafeStep step) { return step == TSafeStep::SyncFolder ? EIO : 0; };
    f->SelectIndex(0);
    f->FindAction(QStringLiteral("ICC1"))->trigger();
    SafeFileFaultHook = nullptr;
    EXPECT_NE(ReadTestFile(path), edited);
    EXPECT_TRUE(reported.contains(QStringLiteral("まだディスクに確実には記録されていません"))) << reported.toStdString();
    EXPECT_FALSE(reported.contains(QStringLiteral("失敗"))) << reported.toStdString();
}

// The save of the shown picture (JPEG and TIFF) and the image-information CSV into a folder that
// cannot be flushed afterwards: the file is written whole (read back with identify) and the user
// is told that it is not yet safely on the disk, not that it failed.
TEST_F(SafeOutcomeWindowTest, WritesNotYetOnTheDiskAreSaidSo)
{
    if (!HaveTools({"identify"}))
        GTEST_SKIP() << "needs identify";
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(64, 48), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 1);
    LockEntry(f->FileList(), 0)->Marked = 1;
    Open(*f, 0);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    QTemporaryDir out;
    QString target;
    f->AskSaveOptions = [&](TForm1::TSaveChoice& c) {
        c.FileName = target;
        return true;
    };
    f->AskExportFile = [&](const QString&, const QString&, const QString&) { return target; };
    f->RunDialog = [](QDialog&) { return true; };
    const struct {
        const char* command;
        const char* file;
        const char* identified; // what identify reads; null for the CSV
    } cases[] = {
        {"N55", "saved.jpg", "JPEG 64 48"},
        {"N55", "saved.tif", "TIFF 64 48"},
        {"CSVC1", "info.csv", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        target = out.filePath(QString::fromLatin1(c.file));
        reported.clear();
        SafeFileFaultHook = [](TSafeStep step) { return step == TSafeStep::SyncFolder ? EIO : 0; };
        f->FindAction(QString::fromLatin1(c.command))->trigger();
        SafeFileFaultHook = nullptr;
        EXPECT_TRUE(reported.contains(QStringLiteral("まだディスクに確実には記録されていません"))) << reported.toStdString();
        EXPECT_TRUE(reported.contains(target)) << reported.toStdString();
        EXPECT_FALSE(reported.contains(QStringLiteral("できませんでした"))) << reported.toStdString();
        if (c.identified)
            EXPECT_EQ(ToolOutput(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), target}),
                      QString::fromLatin1(c.identified));
        else
            EXPECT_TRUE(ReadTestFile(target).contains("a.jpg"));
    }
    EXPECT_EQ(asked, 0);
}
