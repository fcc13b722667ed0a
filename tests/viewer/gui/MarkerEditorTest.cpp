// The JPEG marker editor through the main window: the current file converted to JFIF with its
// unedited form in the trash, its embedded profile saved as a file, and a batch over marked files
// with one that cannot be rewritten.
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/frames/EditMakerDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace viewer_test;

namespace {

class MarkerEditorTest : public TrashWindowTest {
protected:
    QByteArray Bytes(const QString& name) const
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Whether Jpeg holds a segment with Marker before its scan.
bool HasSegment(const QByteArray& jpeg, uchar marker)
{
    qsizetype p = 2;
    while (p + 4 <= jpeg.size() && uchar(jpeg[p]) == 0xFF && uchar(jpeg[p + 1]) != 0xDA) {
        if (uchar(jpeg[p + 1]) == marker)
            return true;
        p += 2 + ((uchar(jpeg[p + 2]) << 8) | uchar(jpeg[p + 3]));
    }
    return false;
}

} // namespace

TEST_F(MarkerEditorTest, CurrentFileExportAndBatch)
{
    const QImage picture = QuartersPicture(QSize(64, 48), {Qt::red, Qt::green, Qt::blue, Qt::white});
    Write(QStringLiteral("a.jpg"), ExifJpeg(JpegOf(picture), 1));
    Write(QStringLiteral("b.jpg"), JpegOf(picture));
    Write(QStringLiteral("c.jpg"), QByteArray("\xFF\xD8\xFF\xE0\x00\x01 lying", 12));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    const QByteArray originalA = Bytes(QStringLiteral("a.jpg"));

    // The current Exif JPEG to JFIF; OK stays off until something changes.
    f->SelectIndex(0);
    bool okAtFirst = true;
    f->RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        okAtFirst = dialog.ok->isEnabled();
        dialog.convJFIF->click();
        EXPECT_TRUE(dialog.ok->isEnabled());
        return true;
    };
    f->FindAction(QStringLiteral("ICC1"))->trigger();
    EXPECT_FALSE(okAtFirst);
    const QByteArray a = Bytes(QStringLiteral("a.jpg"));
    EXPECT_FALSE(HasSegment(a, 0xE1)) << "the Exif segment is gone";
    EXPECT_TRUE(HasSegment(a, 0xE0));
    EXPECT_EQ(QFile(m_trash.filePath(QStringLiteral("Trash/files/a.jpg"))).size(), originalA.size())
        << "the unedited file is in the trash";

    // A batch that sets a comment on the marked files; the one that lies about its segments is
    // reported and left as it was.
    for (int i = 0; i < f->GetFileCount(); ++i) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = e->Path.endsWith(QLatin1String("a.jpg")) ? 0 : 1;
    }
    f->RunDialog = [](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        dialog.Trash->setChecked(false);
        dialog.comment->setPlainText(QStringLiteral("コメント"));
        return true;
    };
    QString reported;
    int asked = 0; // replacing without a copy in the trash is confirmed
    AnswerQuestions(*f, reported, asked);
    f->FindAction(QStringLiteral("JPEG2"))->trigger();
    EXPECT_TRUE(reported.contains(QStringLiteral("c.jpg"))) << reported.toStdString();
    EXPECT_FALSE(reported.contains(QStringLiteral("b.jpg")));
    EXPECT_TRUE(HasSegment(Bytes(QStringLiteral("b.jpg")), 0xFE));
    EXPECT_EQ(Bytes(QStringLiteral("c.jpg")), QByteArray("\xFF\xD8\xFF\xE0\x00\x01 lying", 12));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";

    // No embedded profile: saving one fails with the editor's message.
    f->SelectIndex(0);
    reported.clear();
    f->ExportEmbeddedIcc(m_dir.filePath(QStringLiteral("out.icc")));
    EXPECT_EQ(reported, QStringLiteral("プロファイル書き出しに失敗しました。"));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("out.icc"))));
}
