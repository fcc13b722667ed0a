// The save-options dialog: its pages, its controls, the size it shows against the file then written,
// and saving through the safe file layer when things go wrong.
#include "viewer/frames/SaveOptionsDialog.h"

#include "picture/ImageIO.h"
#include "picture/PictureView.h"
#include "platform/SafeFile.h"
#include "tests/TestFile.h"
#include "tests/formats/TiffTestFiles.h"
#include "tests/viewer/TestPictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>

namespace {

QImage Photo(int width = 160, int height = 120)
{
    // Each channel comes from the coordinates and is masked to 0..255, so the picture is the same
    // on every run and varied enough that sizes differ between options. For example, at (3, 2) red
    // is (21 + 2) & 255 = 23, green is 6 and blue is ((3 ^ 2) * 3) & 255 = 3, because * binds
    // tighter than &.
    QImage p(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.setPixel(x, y, qRgb((x * 7 + y) & 255, (x * y) & 255, (x ^ y) * 3 & 255));
    return p;
}

// The size shown once the preview on the worker has ended.
qint64 ShownBytes(TfIOPreviews& d)
{
    EXPECT_TRUE(viewer_test::SpinUntil([&] { return !d.PreviewBusy(); }));
    QString text = d.CompressedSize->text();
    if (!text.endsWith(QStringLiteral(" バイト")))
        return -1;
    // The suffix is four characters, a space and three kana, so "1234 バイト" becomes "1234".
    text.chop(QStringLiteral(" バイト").size());
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? n : -1;
}

QStringList FolderEntries(const QString& folder)
{
    // Hidden and system entries are listed too, so a stray hidden file left beside the target
    // would also break the comparisons that use this.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A control that says yes to every replace question. Without a ConfirmReplace, an existing file is
// not replaced, as the "no one to ask" case below expects. Tests that write one path again and
// again need this.
TSaveControl Replacing()
{
    TSaveControl c;
    c.ConfirmReplace = [](const QString&) { return true; };
    return c;
}

class SaveOptionsDialogTest : public testing::Test {
protected:
    // The fault hook is global, so it is cleared even when an assertion left a test early;
    // otherwise the fault would reach later tests.
    void TearDown() override { SafeFileFaultHook = nullptr; }
    TFiles Files;
};

}  // namespace

// The dialog is up and drawn before any preview work is done: the preview runs on a worker, held
// here at its start until the test lets it go, and the size reads "計算中…" meanwhile. A change of the
// options while it runs aborts it and starts a new one, whose size is then shown; closing the dialog
// during a preview aborts it and waits for the worker.
TEST_F(SaveOptionsDialogTest, ShownAtOnceWhileThePreviewIsMadeOnAWorker)
{
    const QImage picture = Photo(64, 48);
    TSaveOptions options;
    auto d = std::make_unique<TfIOPreviews>(picture, kFormatMaskPng, options);
    // Starts with no permits; the single release below lets exactly one held job go.
    QSemaphore gate;
    // Atomic because the worker thread writes these while the GUI thread polls them.
    std::atomic<int> started{0}, aborted{0}, ended{0};
    std::atomic<bool> onGuiThread{false};
    const QThread* gui = QThread::currentThread();
    // Wraps the real preview work so the test can hold it, count it and see which thread runs it.
    d->Previewer()->Work = [&](const TSavePreviewRequest& r, const std::atomic<bool>& abort,
                               const std::function<void(int)>& progress) {
        ++started;
        onGuiThread = onGuiThread || QThread::currentThread() == gui;
        // Held until released, or until the job is aborted (at most 30 s, so a failing test cannot hang).
        for (int i = 0; i < 30000 && !gate.tryAcquire(1, 1); ++i)
            if (abort.load())
                break;
        TSavePreview p;
        // An aborted job returns an empty TSavePreview and does no encoding.
        if (abort.load())
            ++aborted;
        else
            p = MakeSavePreview(r, abort, progress);
        ++ended;
        return p;
    };
    d->show();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("保存オプション"));
    // The label reads "計算中…" right after show(), before the worker has even started.
    EXPECT_EQ(d->CompressedSize->text(), QStringLiteral("計算中…"));
    EXPECT_TRUE(d->PreviewBusy());
    ASSERT_TRUE(viewer_test::SpinUntil([&] { return started == 1; }));
    EXPECT_EQ(ended, 0) << "no preview work was done before the dialog showed";

    d->ComboBox12->setCurrentIndex(9); // MAX: the running preview is of no use any more
    // The option change must abort the held first job and start a second, which is held in turn.
    ASSERT_TRUE(viewer_test::SpinUntil([&] { return aborted == 1 && started == 2; }));
    EXPECT_EQ(d->CompressedSize->text(), QStringLiteral("計算中…"));
    // The second job takes the only permit and runs the real preview.
    gate.release();
    const qint64 shown = ShownBytes(*d);
    QByteArray bytes;
    ASSERT_TRUE(EncodePicture(picture, TPictureFormat::Png, d->Working(), bytes));
    // The size shown is the length of the PNG encoded with the dialog's working options, the ones
    // now chosen.
    EXPECT_EQ(shown, bytes.size());
    EXPECT_EQ(d->ResultView->Bitmap().size(), picture.size());
    EXPECT_FALSE(onGuiThread);

    d->ComboBox12->setCurrentIndex(1);
    ASSERT_TRUE(viewer_test::SpinUntil([&] { return started == 3; }));
    // No permit is left, so the third job can end only by being aborted. Cancel must abort it and
    // wait, which is why ended is 3 and aborted 2 right after the click.
    d->Button2->click();
    EXPECT_EQ(ended, 3) << "closing waits for the worker";
    EXPECT_EQ(aborted, 2);
    d.reset();
    EXPECT_EQ(started, 3);
    // Cancel leaves the caller's options as they were, although the dialog's working copy had
    // changed.
    EXPECT_EQ(options.Png.CompressionLevel, TSaveOptions{}.Png.CompressionLevel) << "cancelled";
}

TEST_F(SaveOptionsDialogTest, ShownJpegSizeIsTheWrittenSizeAtEachQuality)
{
    const QImage picture = Photo();
    const QString path = Files.Path(QStringLiteral("out.jpg"));
    struct TVariant {
        const char* name;
        bool optimal, progressive;
        int smoothing, dct;
    } const variants[] = {{"baseline", false, false, 0, 0}, {"optimal, progressive, smoothed, float", true, true, 30, 2}};
    // Two variants at qualities 10, 20, ... 100 give twenty dialogs, each built fresh from default
    // options.
    for (const TVariant& v : variants)
        for (int quality = 10; quality <= 100; quality += 10) {
            SCOPED_TRACE(testing::Message() << v.name << " at " << quality);
            TSaveOptions options;
            TfIOPreviews d(picture, kFormatMaskJpeg, options);
            d.show();
            d.CheckBox2->setChecked(v.optimal);
            d.CheckBox3->setChecked(v.progressive);
            d.Edit23->setValue(v.smoothing);
            d.ComboBox1->setCurrentIndex(v.dct);
            d.TrackBar1->setValue(quality);
            // Moving the track bar updates the quality edit.
            EXPECT_EQ(d.Edit22->text(), QString::number(quality));
            const qint64 shown = ShownBytes(d);
            // OK copies the dialog's choices into options, and the save below writes with them.
            d.Button1->click();
            EXPECT_EQ(options.Jpeg.Quality, quality);
            // Every round writes the same path, so Replacing() is needed after the first.
            ASSERT_TRUE(SavePicture(picture, path, options, Replacing()).Ok());
            EXPECT_EQ(QFileInfo(path).size(), shown);
        }
}

TEST_F(SaveOptionsDialogTest, ShownSizeIsTheWrittenSizeForEveryPageAndColours)
{
    // The dialog shows a 24-bit copy; the save gets the caller's picture, here also a paletted one.
    const QImage photo = Photo(97, 31);
    // The save gets this paletted picture as it is, while the dialog works on a 24-bit copy; both
    // must give the size shown.
    const QImage paletted = photo.convertToFormat(QImage::Format_Indexed8);
    using TSet = std::function<void(TfIOPreviews&)>;
    // Makes a setter that picks an item by index in the combo named by the member pointer, so one
    // helper serves the BMP, PCX and PNG colour boxes.
    const auto colours = [](QComboBox* TfIOPreviews::*combo, int item) {
        return TSet([=](TfIOPreviews& d) { (d.*combo)->setCurrentIndex(item); });
    };
    struct TCase {
        const char* file;
        int mask;
        TSet set;
    } const cases[] = {
        {"a.pcx", kFormatMaskPcx, colours(&TfIOPreviews::ComboBox9, 3)},
        {"b.pcx", kFormatMaskPcx, colours(&TfIOPreviews::ComboBox9, 2)},
        {"c.pcx", kFormatMaskPcx, colours(&TfIOPreviews::ComboBox9, 0)},
        {"p.pcx", kFormatMaskPcx, colours(&TfIOPreviews::ComboBox8, 0)},  // stored, not coded
        {"d.png", kFormatMaskPng, colours(&TfIOPreviews::ComboBox10, 2)},
        {"e.png", kFormatMaskPng, colours(&TfIOPreviews::ComboBox10, 1)},
        {"f.png", kFormatMaskPng, colours(&TfIOPreviews::ComboBox10, 0)},
        {"g.png", kFormatMaskPng,
         [](TfIOPreviews& d) {
             d.CheckBox6->setChecked(true);
             d.ComboBox11->setCurrentText(QStringLiteral("PAETH"));
             d.ComboBox12->setCurrentText(QStringLiteral("MAX"));
         }},
        {"h.png", kFormatMaskPng,
         [](TfIOPreviews& d) {
             d.ComboBox11->setCurrentText(QStringLiteral("SUB"));
             d.ComboBox12->setCurrentText(QStringLiteral("NONE"));
         }},
        {"i.bmp", kFormatMaskBmp, colours(&TfIOPreviews::ComboBox7, 4)},
        {"j.bmp", kFormatMaskBmp, colours(&TfIOPreviews::ComboBox7, 5)},
        {"k.bmp", kFormatMaskBmp, colours(&TfIOPreviews::ComboBox7, 3)},
        {"l.bmp", kFormatMaskBmp, colours(&TfIOPreviews::ComboBox7, 0)},
        {"m.bmp", kFormatMaskBmp, colours(&TfIOPreviews::ComboBox7, 1)},
        {"n.bmp", kFormatMaskBmp,
         [](TfIOPreviews& d) {
             d.ComboBox7->setCurrentText(QStringLiteral("256"));
             d.ComboBox6->setCurrentText(QStringLiteral("RLE"));
         }},
        {"o.bmp", kFormatMaskBmp,
         [](TfIOPreviews& d) {
             d.ComboBox7->setCurrentText(QStringLiteral("16"));
             d.ComboBox6->setCurrentText(QStringLiteral("RLE"));
         }},
    };
    // Both pictures run through all sixteen cases, 32 saves in all.
    for (const QImage& picture : {photo, paletted})
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << (picture.format() == QImage::Format_Indexed8 ? " paletted" : ""));
        TSaveOptions options;
        TfIOPreviews d(picture, c.mask, options);
        d.show();
        c.set(d);
        const qint64 shown = ShownBytes(d);
        EXPECT_GT(shown, 0);
        d.Button1->click();
        // The name starts with the picture's format number, so the two pictures' files never share
        // a path and no replace question arises.
        const QString path = Files.Path(QString::number(int(picture.format())) + QString::fromLatin1(c.file));
        ASSERT_TRUE(SavePicture(picture, path, options).Ok());
        EXPECT_EQ(QFileInfo(path).size(), shown);
        QImage back;
        ASSERT_TRUE(LoadImageFile(path, back));
        EXPECT_EQ(back.size(), picture.size());
    }
}

TEST_F(SaveOptionsDialogTest, PagesFollowTheMaskAndTheExtension)
{
    EXPECT_EQ(FormatOfPath(QStringLiteral("/x/name.jpe")), TPictureFormat::Jpeg);
    EXPECT_EQ(FormatOfPath(QStringLiteral("/x/NAME.TIFF")), TPictureFormat::Tiff);
    // An unknown extension falls back to JPEG.
    EXPECT_EQ(FormatOfPath(QStringLiteral("/x/name.xyz")), TPictureFormat::Jpeg) << "the default extension";
    // The second argument is used when the path has no extension.
    EXPECT_EQ(FormatOfPath(QStringLiteral("/x/name"), QStringLiteral("png")), TPictureFormat::Png);
    // An unknown extension with "gif" as the second argument gives no format at all.
    EXPECT_EQ(FormatOfPath(QStringLiteral("/x/name.xyz"), QStringLiteral("gif")), TPictureFormat::None);
    // ResolveMask turns the "current" mask into the single bit of the given format, and into 0
    // when there is no format.
    EXPECT_EQ(TfIOPreviews::ResolveMask(kFormatMaskCurrent, TPictureFormat::Pcx), kFormatMaskPcx);
    EXPECT_EQ(TfIOPreviews::ResolveMask(kFormatMaskCurrent, TPictureFormat::None), 0);

    struct TCase {
        int mask;
        std::vector<bool> visible;  // JPEG, TIFF, BMP, PCX, PNG
        TPictureFormat active;
    } const cases[] = {
        {kFormatMaskJpeg, {true, false, false, false, false}, TPictureFormat::Jpeg},
        {kFormatMaskAll, {true, true, true, true, true}, TPictureFormat::Jpeg},
        {kFormatMaskPcx | kFormatMaskPng, {false, false, false, true, true}, TPictureFormat::Pcx},
    };
    TSaveOptions options;
    for (const TCase& c : cases) {
        TfIOPreviews d(Photo(8, 8), c.mask, options);
        // Tab indexes follow the order JPEG, TIFF, BMP, PCX, PNG. In each case the active page is
        // the first visible one in that order.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(d.Pages->isTabVisible(i), c.visible[std::size_t(i)]) << c.mask << " page " << i;
        EXPECT_EQ(d.ActiveFormat(), c.active);
    }
}

TEST_F(SaveOptionsDialogTest, SizeBeforeEncodingPadsRowsTo32Bits)
{
    QImage mono(33, 10, QImage::Format_Mono);
    mono.fill(0);
    // A 33-pixel mono row is 33 bits, padded to 64 bits (8 bytes); ten rows give 80 bytes.
    EXPECT_EQ(TfIOPreviews::SizeBeforeEncoding(mono), QStringLiteral("80 バイト"));  // 64 bits a row
    // Five RGB888 pixels take 15 bytes, padded to 16; three rows give 48.
    EXPECT_EQ(TfIOPreviews::SizeBeforeEncoding(Photo(5, 3)), QStringLiteral("48 バイト"));  // 15 -> 16 bytes a row
    TSaveOptions options;
    TfIOPreviews d(mono, kFormatMaskPng, options);
    EXPECT_EQ(d.OriginalSize->text(), QStringLiteral("80 バイト"));
}

TEST_F(SaveOptionsDialogTest, ControlsKeepTheirRules)
{
    TSaveOptions options;
    // Three 8-bit samples, which the TIFF colour box shows as "16M".
    options.Tiff.Colours = {3, 8};
    TfIOPreviews d(Photo(16, 16), kFormatMaskAll, options);
    d.show();
    // Quality: the edit and the track bar follow each other; unreadable text counts as 50.
    d.Edit22->setText(QStringLiteral("abc"));
    // setText does not emit textEdited, so the signal is sent by hand to act like a user typing.
    emit d.Edit22->textEdited(d.Edit22->text());
    EXPECT_EQ(d.TrackBar1->value(), 50);
    EXPECT_EQ(d.Working().Jpeg.Quality, 50);
    // TIFF: a grey interpretation forces black and white.
    d.ShowPage(TPictureFormat::Tiff);
    EXPECT_EQ(d.ComboBox4->currentText(), QStringLiteral("16M"));
    d.ComboBox3->setCurrentText(QStringLiteral("BLACKISZERO"));
    EXPECT_EQ(d.ComboBox4->currentText(), QStringLiteral("B/W"));
    EXPECT_FALSE(d.ComboBox4->isEnabled());
    d.ComboBox3->setCurrentText(QStringLiteral("RGB"));
    EXPECT_EQ(d.ComboBox4->currentText(), QStringLiteral("16M"));
    EXPECT_TRUE(d.ComboBox4->isEnabled());
    // The preview button works only while the preview is not locked.
    EXPECT_FALSE(d.Button3->isEnabled());
    d.LockPreviewButton->setChecked(false);
    EXPECT_TRUE(d.Button3->isEnabled());
}

TEST_F(SaveOptionsDialogTest, ColoursAreReadBackByDepth)
{
    struct TCase {
        TColourDepth depth;
        const char *tiff, *bmp, *pcx, *png;  // the item shown; "256" was shown before reading (not TIFF)
    } const cases[] = {
        // TIFF pages are bilevel or 24-bit: every other depth is written, and shown, as 16M.
        {{1, 1}, "B/W", "B/W", "B/W", "B/W"},       {{1, 4}, "16M", "16", "16", "256"},
        {{1, 8}, "16M", "256", "256", "256"},       {{1, 16}, "16M", "256", "256", "256"},
        {{3, 5}, "16M", "65536", "256", "256"},     {{3, 8}, "16M", "16M", "16M", "16M"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth.Samples << "," << c.depth.Bits);
        TSaveOptions options;
        options.Tiff.Colours = options.Bmp.Colours = options.Pcx.Colours = options.Png.Colours = c.depth;
        // Photometric 1 (grey) for black and white, 2 (RGB) for every other depth.
        options.Tiff.Photometric = c.depth == TColourDepth{1, 1} ? 1 : 2;  // black and white is grey
        TfIOPreviews d(Photo(8, 8), kFormatMaskAll, options);
        for (QComboBox* combo : {d.ComboBox7, d.ComboBox9, d.ComboBox10})
            combo->setCurrentText(QStringLiteral("256"));
        for (TPictureFormat f : {TPictureFormat::Tiff, TPictureFormat::Bmp, TPictureFormat::Pcx, TPictureFormat::Png})
            d.ShowPage(f);
        EXPECT_EQ(d.ComboBox4->currentText(), QString::fromLatin1(c.tiff));
        EXPECT_EQ(d.ComboBox7->currentText(), QString::fromLatin1(c.bmp));
        EXPECT_EQ(d.ComboBox9->currentText(), QString::fromLatin1(c.pcx));
        EXPECT_EQ(d.ComboBox10->currentText(), QString::fromLatin1(c.png));
    }
}

TEST_F(SaveOptionsDialogTest, CancelKeepsTheOptionsAndOkWritesTheActivePageOnly)
{
    TSaveOptions options;
    options.Jpeg.Quality = 80;
    options.Png.CompressionLevel = 6;
    {
        TfIOPreviews d(Photo(), kFormatMaskAll, options);
        d.show();
        d.TrackBar1->setValue(30);
        // The first click hits the disabled button while the preview is locked, and clicking a
        // disabled button does nothing. The second click comes after unlocking. Neither click may
        // write options once the dialog is cancelled.
        d.Button3->click();
        d.LockPreviewButton->setChecked(false);
        d.Button3->click();
        d.Button2->click();
    }
    EXPECT_EQ(options.Jpeg.Quality, 80);
    {
        TfIOPreviews d(Photo(), kFormatMaskAll, options);
        d.show();
        d.TrackBar1->setValue(30);
        // The JPEG change is made, then the PNG page is made active. OK below writes only the
        // active page, so quality 80 survives.
        d.ShowPage(TPictureFormat::Png);
        d.ComboBox12->setCurrentIndex(9);
        d.CheckBox6->setChecked(true);
        // PickColour stands in for the colour dialog and returns (1, 2, 3), which shows up as
        // Background[0] and Background[2].
        d.PickColour = [](const QColor&) { return QColor(1, 2, 3); };
        d.Panel1->click();
        d.Button1->click();
    }
    EXPECT_EQ(options.Jpeg.Quality, 80) << "the JPEG page was not active at OK";
    EXPECT_EQ(options.Png.CompressionLevel, 9);
    EXPECT_TRUE(options.Png.Interlaced);
    EXPECT_EQ(options.Png.Background[0], 1);
    EXPECT_EQ(options.Png.Background[2], 3);
}

// The PNG background colour shows as a swatch on its button, the parameters' colour when the page
// is shown and the chosen one after the colour dialog; the button is an ordinary one, not a blank.
TEST_F(SaveOptionsDialogTest, BackgroundColourShowsAsASwatchOnItsButton)
{
    TSaveOptions options;
    options.Png.Background[0] = 200;
    options.Png.Background[1] = 30;
    options.Png.Background[2] = 60;
    TfIOPreviews d(Photo(), kFormatMaskAll, options);
    d.show();
    d.ShowPage(TPictureFormat::Png);
    // Reads the centre pixel of the button's icon at its icon size. A missing icon gives an
    // invalid QColor, which never equals the expected colour.
    const auto swatch = [&d] {
        const QSize size = d.Panel1->iconSize();
        const QImage shown = d.Panel1->icon().pixmap(size).toImage();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    EXPECT_FALSE(d.Panel1->isFlat());
    EXPECT_FALSE(d.Panel1->text().isEmpty());
    EXPECT_EQ(swatch(), QColor(200, 30, 60));
    d.PickColour = [](const QColor&) { return QColor(10, 220, 40); };
    d.Panel1->click();
    EXPECT_EQ(swatch(), QColor(10, 220, 40));
}

TEST_F(SaveOptionsDialogTest, FailedDeclinedAndAbortedSavesLeaveNothingBehind)
{
    const QImage picture = Photo(400, 300);
    const QByteArray original("the picture that was there");
    struct TCase {
        const char* name;
        bool existing;
        TSafeStep failAt;  // None: no fault
        int error;
        enum { Confirm, Decline, NoQuestion, AbortWhileWriting, AbortFirst } how;
        TSaveStatus expected;
    } const cases[] = {
        {"full folder, new file", false, TSafeStep::Write, ENOSPC, TCase::Confirm, TSaveStatus::Failed},
        {"full folder, replacing", true, TSafeStep::Write, ENOSPC, TCase::Confirm, TSaveStatus::Failed},
        {"read-only folder", false, TSafeStep::CreateTemp, EACCES, TCase::Confirm, TSaveStatus::Failed},
        {"read-only folder, replacing", true, TSafeStep::CreateTemp, EROFS, TCase::Confirm, TSaveStatus::Failed},
        {"flush fails", true, TSafeStep::Sync, EIO, TCase::Confirm, TSaveStatus::Failed},
        {"new file's flush fails", false, TSafeStep::Sync, EIO, TCase::Confirm, TSaveStatus::Failed},
        {"rename fails", true, TSafeStep::Rename, EXDEV, TCase::Confirm, TSaveStatus::Failed},
        {"new file's rename fails", false, TSafeStep::Rename, EIO, TCase::Confirm, TSaveStatus::Failed},
        {"replace declined", true, TSafeStep::None, 0, TCase::Decline, TSaveStatus::Declined},
        {"no one to ask", true, TSafeStep::None, 0, TCase::NoQuestion, TSaveStatus::Declined},
        {"stopped while writing", true, TSafeStep::None, 0, TCase::AbortWhileWriting, TSaveStatus::Aborted},
        {"stopped while writing a new file", false, TSafeStep::None, 0, TCase::AbortWhileWriting, TSaveStatus::Aborted},
        {"stopped while encoding", false, TSafeStep::None, 0, TCase::AbortFirst, TSaveStatus::Aborted},
    };
    // Thirteen cases times four formats give 52 saves. Each one uses its own TFiles, so every
    // folder starts empty.
    for (const TCase& c : cases)
        for (const char* name : {"p.jpg", "p.pcx", "p.png", "p.tif"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << name);
            TFiles files;
            const QString path = files.Path(QString::fromLatin1(name));
            if (c.existing)
                ASSERT_TRUE(WriteTestFile(path, original));
            // AbortFirst sets the flag before the save starts, so the save stops while encoding.
            std::atomic<bool> abort{c.how == TCase::AbortFirst};
            TSaveControl control;
            // In NoQuestion, ConfirmReplace stays unset, and replacing the existing file must be
            // declined.
            if (c.how != TCase::NoQuestion)
                control.ConfirmReplace = [&](const QString&) { return c.how != TCase::Decline; };
            control.Abort = &abort;
            if (c.how == TCase::AbortWhileWriting)
                control.OnProgress = [&](int percent) {
                    if (percent >= 50)
                        abort = true;
                };
            if (c.failAt != TSafeStep::None)
                SafeFileFaultHook = [&](TSafeStep step) { return step == c.failAt ? c.error : 0; };
            const TSaveResult r = SavePicture(picture, path, TSaveOptions{}, control);
            SafeFileFaultHook = nullptr;
            EXPECT_EQ(r.Status, c.expected) << r.Message.toStdString();
            if (c.expected == TSaveStatus::Failed)
                EXPECT_TRUE(r.Message.contains(path)) << r.Message.toStdString();
            // Whatever the outcome, the folder holds just the original file, or nothing when there
            // was none.
            EXPECT_EQ(FolderEntries(QFileInfo(path).path()),
                      c.existing ? QStringList{QString::fromLatin1(name)} : QStringList{});
            if (c.existing)
                EXPECT_EQ(ReadTestFile(path), original);
        }
}

TEST_F(SaveOptionsDialogTest, ReadOnlyFileAndUnwritableFormatsAreRefused)
{
    const QImage picture = Photo(16, 16);
    const QString locked = Files.Path(QStringLiteral("locked.png"));
    ASSERT_TRUE(WriteTestFile(locked, "old"));
    // With only the owner's read bit set, the save is refused even though Replacing() would
    // confirm, and the old bytes stay.
    QFile::setPermissions(locked, QFile::ReadOwner);
    const TSaveResult r = SavePicture(picture, locked, {}, Replacing());
    EXPECT_EQ(r.Status, TSaveStatus::Failed);
    EXPECT_TRUE(r.Message.contains(QStringLiteral("読み取り専用"))) << r.Message.toStdString();
    EXPECT_EQ(ReadTestFile(locked), QByteArray("old"));

    // A GIF name and a name without an extension are both refused, and no file is created.
    for (const char* name : {"p.gif", "p"}) {
        SCOPED_TRACE(name);
        const TSaveResult refused = SavePicture(picture, Files.Path(QString::fromLatin1(name)), {}, Replacing());
        EXPECT_EQ(refused.Status, TSaveStatus::Failed);
        EXPECT_FALSE(refused.Message.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(Files.Path(QString::fromLatin1(name))));
    }
    // A null picture fails before anything is written.
    EXPECT_EQ(SavePicture(QImage(), Files.Path(QStringLiteral("n.png")), {}).Status, TSaveStatus::Failed);
    EXPECT_EQ(FolderEntries(QFileInfo(locked).path()), QStringList{QStringLiteral("locked.png")});
}

// The TIFF page offers only what the TIFF writer writes and the reader reads back. Each choice is
// saved through the real writer; libtiff reads the file: its compression, photometric and depth are
// those shown, its pixels those of the preview, and its size the size shown.
TEST_F(SaveOptionsDialogTest, TiffPageOffersWhatTheWriterWritesAndLibtiffReadsBack)
{
    using namespace tiff_test;
    if (!HasTools({"tiffdump", "convert"}))
        GTEST_SKIP() << "needs tiffdump and convert";
    // Lists a combo's item texts in order.
    const auto items = [](const QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    };
    const QImage picture = SourcePicture(97, 31);
    {
        TSaveOptions options;
        TfIOPreviews d(picture, kFormatMaskTiff, options);
        // Only these codings, interpretations and depths are offered on the TIFF page.
        EXPECT_EQ(items(d.ComboBox2), QStringList({"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "PACKBITS"}));
        EXPECT_EQ(items(d.ComboBox3), QStringList({"WHITEISZERO", "BLACKISZERO", "RGB"}));
        EXPECT_EQ(items(d.ComboBox4), QStringList({"B/W", "16M"}));
    }
    struct TCase {
        const char* name;
        const char* photometric;  // chosen first
        const char* compression;  // then this
        const char* shownPhotometric;
        const char* shownColours;
        // These are the TIFF tag values tiffdump prints. Compression 1 is none, 2 is CCITT 1D, 3
        // is Group 3, 4 is Group 4 and 32773 is PackBits. Photometric 0 is white-is-zero, 1 is
        // black-is-zero and 2 is RGB. bits is tiffdump's "count<values>" text.
        int tiffCompression, tiffPhotometric, samples;
        const char* bits;
    } const cases[] = {
        {"rgb", "RGB", "UNCOMPRESSED", "RGB", "16M", 1, 2, 3, "3<8 8 8>"},
        {"rgb-packbits", "RGB", "PACKBITS", "RGB", "16M", 32773, 2, 3, "3<8 8 8>"},
        {"grey", "BLACKISZERO", "UNCOMPRESSED", "BLACKISZERO", "B/W", 1, 1, 1, "1<1>"},
        {"grey-packbits", "BLACKISZERO", "PACKBITS", "BLACKISZERO", "B/W", 32773, 1, 1, "1<1>"},
        // A fax coding makes a bilevel page whose white is zero, whatever was chosen before.
        {"ccitt1d", "RGB", "CCITT1D", "WHITEISZERO", "B/W", 2, 0, 1, "1<1>"},
        {"g3", "BLACKISZERO", "G3FAX1D", "WHITEISZERO", "B/W", 3, 0, 1, "1<1>"},
        {"g3-2d", "RGB", "G3FAX2D", "WHITEISZERO", "B/W", 3, 0, 1, "1<1>"},
        {"g4", "RGB", "G4FAX", "WHITEISZERO", "B/W", 4, 0, 1, "1<1>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSaveOptions options;
        TfIOPreviews d(picture, kFormatMaskTiff, options);
        d.show();
        // The interpretation is chosen before the coding, so the fax cases show that their coding
        // overrides it.
        d.ComboBox3->setCurrentText(QString::fromLatin1(c.photometric));
        d.ComboBox2->setCurrentText(QString::fromLatin1(c.compression));
        EXPECT_EQ(d.ComboBox2->currentText(), QString::fromLatin1(c.compression));
        EXPECT_EQ(d.ComboBox3->currentText(), QString::fromLatin1(c.shownPhotometric));
        EXPECT_EQ(d.ComboBox4->currentText(), QString::fromLatin1(c.shownColours));
        const qint64 shown = ShownBytes(d);
        // Taken after ShownBytes waited, so the preview holds the finished result.
        const QImage preview = d.ResultView->Bitmap(); // the preview has ended
        d.Button1->click();
        const QString path = Files.Path(QString::fromLatin1(c.name) + QStringLiteral(".tif"));
        ASSERT_TRUE(SavePicture(picture, path, options).Ok());
        EXPECT_EQ(QFileInfo(path).size(), shown);

        QByteArray dump;
        ASSERT_TRUE(RunTool(QStringLiteral("tiffdump"), {path}, &dump));
        const QString text = QString::fromLatin1(dump);
        for (const QString& want : {QStringLiteral("Compression (259) SHORT (3) 1<%1>").arg(c.tiffCompression),
                                    QStringLiteral("Photometric (262) SHORT (3) 1<%1>").arg(c.tiffPhotometric),
                                    QStringLiteral("SamplesPerPixel (277) SHORT (3) 1<%1>").arg(c.samples),
                                    QStringLiteral("BitsPerSample (258) SHORT (3) %1").arg(QLatin1String(c.bits))})
            EXPECT_TRUE(text.contains(want)) << want.toStdString() << "\n" << dump.constData();
        // The preview shows the pixels the file holds, as libtiff and this program's reader read them.
        EXPECT_EQ(MaxDifference(Reference(path, "rgb"), Samples(preview)), 0);
        QImage back;
        ASSERT_TRUE(LoadImageFile(path, back));
        EXPECT_EQ(Samples(back), Samples(preview));
    }

    // Options the writer has no page for (kept from elsewhere) are shown as the writer takes them,
    // with the size of that file.
    TSaveOptions stale;
    // The stale options ask for LZW with a palette. The page shows uncompressed RGB at 16M, and
    // the written file indeed has compression 1 and RGB pixels.
    stale.Tiff.Compression = 5;  // LZW
    stale.Tiff.Photometric = 3;  // palette
    stale.Tiff.Colours = {1, 8};
    TfIOPreviews d(picture, kFormatMaskTiff, stale);
    d.show();
    EXPECT_EQ(d.ComboBox2->currentText(), QStringLiteral("UNCOMPRESSED"));
    EXPECT_EQ(d.ComboBox3->currentText(), QStringLiteral("RGB"));
    EXPECT_EQ(d.ComboBox4->currentText(), QStringLiteral("16M"));
    const QString path = Files.Path(QStringLiteral("stale.tif"));
    ASSERT_TRUE(SavePicture(picture, path, stale).Ok());
    // The shown size must equal the size of the file written from the stale options.
    EXPECT_EQ(QFileInfo(path).size(), ShownBytes(d));
    QByteArray dump;
    ASSERT_TRUE(RunTool(QStringLiteral("tiffdump"), {path}, &dump));
    EXPECT_TRUE(dump.contains("Compression (259) SHORT (3) 1<1>")) << dump.constData();
    EXPECT_EQ(MaxDifference(Reference(path, "rgb"), Samples(picture)), 0);
}
