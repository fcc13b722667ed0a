// The JPEG marker editor through the main window: the current file converted to JFIF with its
// unedited form in the trash, its embedded profile saved as a file, a batch over marked files with
// one that cannot be rewritten; comments written by other tools kept whole through edits and
// batches; Shift+Enter in the comment box; a thumbnail that cannot be rebuilt.
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/frames/EditMakerDialog.h"
#include "tests/TestFile.h"

#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QLabel>
#include <QTest>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>

using namespace viewer_test;

namespace {

class MarkerEditorTest : public TrashWindowTest {
protected:
    QByteArray Bytes(const QString& name) const { return ReadTestFile(m_dir.filePath(name)); }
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

// Jpeg with Extra right after its first segment.
QByteArray WithSegments(const QByteArray& jpeg, const QByteArray& extra)
{
    const qsizetype first = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(first) + extra + jpeg.mid(first);
}

QByteArray Segment(uchar marker, const QByteArray& body)
{
    QByteArray s("\xFF", 1);
    s += char(marker);
    s += char((body.size() + 2) >> 8);
    s += char((body.size() + 2) & 0xFF);
    return s + body;
}

// The comment as exiftool reads it (its bytes, without the closing NUL); "(none)" without one.
QByteArray ExiftoolComment(const QString& path)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("exiftool")), {QStringLiteral("-b"), QStringLiteral("-Comment"), path});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return "(exiftool failed)";
    const QByteArray out = p.readAllStandardOutput();
    return out.isEmpty() ? QByteArray("(none)") : out;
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

// Comments that other tools wrote in UTF-8 and the program's own Shift_JIS ones: shown as they are,
// kept byte for byte when the box is left alone (a batch that only removes the profiles), and an
// edit or a batch adds exactly the typed text, each file's comment staying in its own coding where
// that holds every character.
TEST_F(MarkerEditorTest, CommentsSurviveEditsAndBatches)
{
    QFile icc(QStringLiteral(ORVI_FIXTURES "/ICC_Profile.icc"));
    ASSERT_TRUE(icc.open(QIODevice::ReadOnly));
    const QByteArray app2 = Segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc.readAll());
    const QByteArray picture = JpegOf(QuartersPicture(QSize(32, 24), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    const QByteArray utf8 = "Original comment äöü 日本語";
    const QByteArray sjis("\x89\xC4\x82\xCC\x8A\x43", 6); // 夏の海
    Write(QStringLiteral("a.jpg"), WithSegments(picture, app2 + Segment(0xFE, utf8)));
    Write(QStringLiteral("b.jpg"), WithSegments(picture, app2 + Segment(0xFE, sjis + '\0')));
    Write(QStringLiteral("c.jpg"), WithSegments(picture, app2));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    const auto path = [&](const char* name) { return m_dir.filePath(QString::fromLatin1(name)); };
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);

    // Every profile removed in a batch, with the file that has no comment current: the box is empty
    // and left so, and every comment stays.
    for (int i = 0; i < 3; ++i) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = 1;
    }
    f->SelectIndex(2);
    f->RunDialog = [](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        EXPECT_TRUE(dialog.comment->toPlainText().isEmpty());
        dialog.Trash->setChecked(false);
        dialog.DelICC->click();
        return true;
    };
    f->FindAction(QStringLiteral("JPEG2"))->trigger();
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
    EXPECT_EQ(ExiftoolComment(path("a.jpg")), utf8);
    EXPECT_EQ(ExiftoolComment(path("b.jpg")), sjis);
    EXPECT_EQ(ExiftoolComment(path("c.jpg")), "(none)");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        EXPECT_FALSE(HasSegment(Bytes(QString::fromLatin1(name)), 0xE2)) << name;

    // The UTF-8 comment shown as it is; text added to it.
    f->SelectIndex(0);
    QString shown;
    f->RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        shown = dialog.comment->toPlainText();
        dialog.comment->moveCursor(QTextCursor::End);
        dialog.comment->insertPlainText(QStringLiteral(" 追加"));
        return true;
    };
    f->FindAction(QStringLiteral("ICC1"))->trigger();
    EXPECT_EQ(shown, QString::fromUtf8(utf8));
    EXPECT_EQ(ExiftoolComment(path("a.jpg")), utf8 + " 追加");
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();

    // A batch over the Shift_JIS and the UTF-8 file, with text typed behind the Shift_JIS comment.
    for (int i = 0; i < 3; ++i) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = e->Path.endsWith(QLatin1String("c.jpg")) ? 0 : 1;
    }
    f->SelectIndex(1);
    f->RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        shown = dialog.comment->toPlainText();
        dialog.comment->moveCursor(QTextCursor::End);
        dialog.comment->insertPlainText(QStringLiteral("と空"));
        return true;
    };
    f->FindAction(QStringLiteral("JPEG2"))->trigger();
    EXPECT_EQ(shown, QStringLiteral("夏の海"));
    const QByteArray added = sjis + QByteArray("\x82\xC6\x8B\xF3", 4); // 夏の海と空
    EXPECT_EQ(ExiftoolComment(path("b.jpg")), added) << "a Shift_JIS comment stays Shift_JIS";
    EXPECT_EQ(ExiftoolComment(path("a.jpg")), QStringLiteral("夏の海と空").toUtf8()) << "a UTF-8 comment stays UTF-8";
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
}

// Shift+Enter in the comment box confirms when OK is on and never adds a line; plain Enter does.
TEST_F(MarkerEditorTest, ShiftEnterConfirms)
{
    TEditMakerDialog d(nullptr, {m_dir.path()});
    d.noEditExif->setChecked(true);
    d.noEdit->setChecked(true);
    d.noEditClick();
    d.show();
    d.Pages->setCurrentIndex(1);
    d.comment->setFocus();
    QTest::keyClick(d.comment, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(d.isVisible()) << "OK is off: nothing to confirm";
    EXPECT_TRUE(d.comment->toPlainText().isEmpty()) << "Shift+Enter added a line";
    QTest::keyClicks(d.comment, QStringLiteral("ab"));
    QTest::keyClick(d.comment, Qt::Key_Return);
    QTest::keyClicks(d.comment, QStringLiteral("c"));
    EXPECT_EQ(d.comment->toPlainText(), QStringLiteral("ab\nc"));
    ASSERT_TRUE(d.ok->isEnabled());
    QTest::keyClick(d.comment, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.comment->toPlainText(), QStringLiteral("ab\nc"));
}

// An Exif thumbnail that cannot be rebuilt (here: a batch over a file that has none) is reported;
// the other edits are saved all the same, and with none the file is left as it was.
TEST_F(MarkerEditorTest, FailedThumbnailRebuildIsReported)
{
    const QByteArray original = JpegOf(QuartersPicture(QSize(64, 48), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    Write(QStringLiteral("a.jpg"), original);
    auto f = OpenWindow();
    {
        TEntryLock e = LockEntry(f->FileList(), 0);
        e->Marked = 1;
    }
    f->SelectIndex(0);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    f->RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        EXPECT_TRUE(dialog.isThumb->isEnabled());
        dialog.Trash->setChecked(false);
        dialog.isThumb->click();
        return true;
    };
    f->FindAction(QStringLiteral("JPEG2"))->trigger();
    EXPECT_TRUE(reported.contains(QStringLiteral("a.jpg のサムネイル再構築に失敗しました。"))) << reported.toStdString();
    EXPECT_TRUE(reported.contains(QStringLiteral("ファイルは変更していません"))) << reported.toStdString();
    EXPECT_EQ(Bytes(QStringLiteral("a.jpg")), original);

    reported.clear();
    f->RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        dialog.Trash->setChecked(false);
        dialog.isThumb->click();
        dialog.comment->setPlainText(QStringLiteral("新しいコメント"));
        return true;
    };
    f->FindAction(QStringLiteral("JPEG2"))->trigger();
    EXPECT_TRUE(reported.contains(QStringLiteral("a.jpg のサムネイル再構築に失敗しました。"))) << reported.toStdString();
    EXPECT_TRUE(reported.contains(QStringLiteral("サムネイル以外の編集は保存しました"))) << reported.toStdString();
    // 新しいコメント in Shift_JIS: the file had no comment.
    EXPECT_EQ(ExiftoolComment(m_dir.filePath(QStringLiteral("a.jpg"))),
              QByteArray("\x90\x56\x82\xB5\x82\xA2\x83\x52\x83\x81\x83\x93\x83\x67", 14));
}

// A current comment the box cannot show as it is (longer than the box takes, with CR LF line ends)
// is not an edit: a batch that only removes profiles keeps every file's comment.
TEST_F(MarkerEditorTest, CommentTheBoxCannotHoldIsNotAnEdit)
{
    const QByteArray picture = JpegOf(QuartersPicture(QSize(32, 24), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    const QByteArray longComment = "first line\r\nsecond line\r\n" + QByteArray(1100, 'x');
    Write(QStringLiteral("a.jpg"), WithSegments(picture, Segment(0xFE, longComment)));
    Write(QStringLiteral("b.jpg"), WithSegments(picture, Segment(0xFE, "other")));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 2);
    for (int i = 0; i < 2; ++i) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = 1;
    }
    f->SelectIndex(0);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    f->RunDialog = [](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        dialog.Trash->setChecked(false);
        dialog.DelICC->click();
        return true;
    };
    f->FindAction(QStringLiteral("JPEG2"))->trigger();
    EXPECT_EQ(ExiftoolComment(m_dir.filePath(QStringLiteral("a.jpg"))), longComment);
    EXPECT_EQ(ExiftoolComment(m_dir.filePath(QStringLiteral("b.jpg"))), "other");
}

// A comment longer than the box lets the user type is shown whole and, edited, written back whole
// with just the edit (read back with exiftool); typing into it adds nothing while it is over the
// limit.
TEST_F(MarkerEditorTest, LongCommentIsShownAndWrittenWhole)
{
    QByteArray longComment;
    for (int i = 0; i < 100; ++i)
        longComment += QStringLiteral("entry %1 ------\n").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
    ASSERT_EQ(longComment.size(), 1600);
    const QByteArray picture = JpegOf(QuartersPicture(QSize(32, 24), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    Write(QStringLiteral("a.jpg"), WithSegments(picture, Segment(0xFE, longComment)));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 1);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    f->SelectIndex(0);
    QString shown, afterTyping;
    f->RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TEditMakerDialog&>(d);
        dialog.Trash->setChecked(false);
        shown = dialog.comment->toPlainText();
        QTextCursor c = dialog.comment->document()->find(QStringLiteral("entry 05"));
        c.insertText(QStringLiteral("ENTRY 05"));
        dialog.comment->moveCursor(QTextCursor::End);
        QTest::keyClicks(dialog.comment, QStringLiteral("more"));
        afterTyping = dialog.comment->toPlainText();
        return true;
    };
    f->FindAction(QStringLiteral("ICC1"))->trigger();
    EXPECT_EQ(shown, QString::fromLatin1(longComment));
    EXPECT_EQ(afterTyping.size(), longComment.size()) << "typed into a box over the limit";
    QByteArray edited = longComment;
    edited.replace("entry 05", "ENTRY 05");
    EXPECT_EQ(ExiftoolComment(m_dir.filePath(QStringLiteral("a.jpg"))), edited);
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
}

// What the user types or pastes stops at 1023 characters, keeping what fits of an insertion and
// never half a character; a longer comment shown from a file takes deletions and replacements by no
// more, but grows no further. Where the typing stopped, the box says why.
TEST_F(MarkerEditorTest, TypingStopsAtTheLimit)
{
    const QString a1020(1020, QLatin1Char('a')), a1022(1022, QLatin1Char('a'));
    const QString long1100(1100, QLatin1Char('b'));
    enum TWay { Type, Paste, ReplaceFirstFive, ReplaceFirstFour, DeleteFourFirst };
    const struct {
        const char* what;
        QString shown;  // the comment the file holds
        TWay way;
        QString input;
        QString expected;
        bool stopped = false; // the typing stopped: the box says why
    } cases[] = {
        {"paste into an empty box", QString(), Paste, QString(1100, QLatin1Char('x')), QString(1023, QLatin1Char('x')), true},
        {"type at the limit", a1020, Type, QStringLiteral("cdefg"), a1020 + QStringLiteral("cde"), true},
        {"paste a pair that does not fit", a1022, Paste, QStringLiteral("\U0001F600\U0001F600"), a1022, true},
        {"type into a long comment", long1100, Type, QStringLiteral("x"), long1100, true},
        {"replace by more in a long comment", long1100, ReplaceFirstFive, QStringLiteral("1234567"),
         QStringLiteral("12345") + long1100.mid(5), true},
        {"replace by fewer in a long comment", long1100, ReplaceFirstFive, QStringLiteral("12"),
         QStringLiteral("12") + long1100.mid(5)},
        // Typed a character at a time: the first replaces the selection and shortens the text, the
        // others may take it back to the comment's own length.
        {"type over a selection in a long comment", long1100, ReplaceFirstFour, QStringLiteral("ABCD"),
         QStringLiteral("ABCD") + long1100.mid(4)},
        {"delete four and type four in a long comment", long1100, DeleteFourFirst, QStringLiteral("ABCD"),
         QStringLiteral("ABCD") + long1100.mid(4)},
        {"delete four and type five in a long comment", long1100, DeleteFourFirst, QStringLiteral("ABCDE"),
         QStringLiteral("ABCD") + long1100.mid(4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEditMakerDialog d(nullptr, {m_dir.path()});
        d.ShowComment(c.shown);
        ASSERT_EQ(d.comment->toPlainText(), c.shown);
        d.show();
        d.Pages->setCurrentIndex(1);
        d.comment->setFocus();
        d.comment->moveCursor(QTextCursor::End);
        if (c.way == ReplaceFirstFive || c.way == ReplaceFirstFour) {
            QTextCursor first(d.comment->document());
            first.setPosition(c.way == ReplaceFirstFive ? 5 : 4, QTextCursor::KeepAnchor);
            d.comment->setTextCursor(first);
        }
        if (c.way == DeleteFourFirst) {
            d.comment->moveCursor(QTextCursor::Start);
            for (int i = 0; i < 4; ++i)
                QTest::keyClick(d.comment, Qt::Key_Delete);
        }
        if (c.way == Type || c.way == ReplaceFirstFour || c.way == DeleteFourFirst)
            QTest::keyClicks(d.comment, c.input);
        else
            d.comment->insertPlainText(c.input);
        EXPECT_EQ(d.comment->toPlainText().toStdString(), c.expected.toStdString());
        EXPECT_EQ(d.InitialComment, c.shown);
        EXPECT_EQ(d.commentLimit->isVisibleTo(&d), c.stopped);
        if (c.stopped)
            EXPECT_EQ(d.commentLimit->text(),
                      c.shown.size() > 1023
                          ? QStringLiteral("このファイルのコメントは 1023 文字を超えているため、元の長さ（%1 文字）より長くはできません。").arg(c.shown.size())
                          : QStringLiteral("コメントは 1023 文字までです。"));
    }
}
