// The picture view's processing commands driven through the window: each keeps the shown picture
// and the kept copy the displays work on the same, the refusals change nothing, an aborted step
// leaves the shown picture as it was, the colour adjustment from the JPEG's samples keeps the
// display's turn and earlier crops, and the save of the shown picture never harms a file it fails
// to replace; the copy puts the shown picture on the clipboard.
#include "viewer/form/MainForm.h"

#include "picture/ImageIO.h"
#include "picture/PictureView.h"
#include "tests/ReferenceTools.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/frames/ImageAdjustment.h"
#include "viewer/frames/ImageProcessDialog.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/PictureProcessor.h"
#include "viewer/frames/SaveOptionsDialog.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace viewer_test;

namespace {

const std::array<QColor, 4> kQuarters = {QColor(200, 40, 40), QColor(40, 180, 60), QColor(40, 60, 200),
                                         QColor(210, 210, 80)};

class ProcessingTest : public MainWindowTest {
protected:
    // Answers the next dialog with Set (given the dialog) and OK.
    template <typename D> static void Answer(TForm1& f, std::function<void(D&)> set)
    {
        f.RunDialog = [set](QDialog& d) {
            auto* dialog = dynamic_cast<D*>(&d);
            if (!dialog)
                return false;
            set(*dialog);
            return true;
        };
    }
    static bool Done(TForm1& f) { return SpinUntil([&] { return !f.ProcessBusy(); }); }
    static void Run(TForm1& f, const char* command)
    {
        f.FindAction(QString::fromLatin1(command))->trigger();
        ASSERT_TRUE(Done(f));
    }
    // The largest difference of any channel between two pictures of one size.
    static int MaxDifference(const QImage& a, const QImage& b)
    {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int i = 0; i < a.width() * 3; ++i)
                most = std::max(most, std::abs(a.constScanLine(y)[i] - b.constScanLine(y)[i]));
        return most;
    }
};

} // namespace

// Each command on a 64 x 48 picture with a hot pixel: the shown picture as expected, the kept copy the same
// picture, the picture marked as edited; a channel display then starts from the result.
TEST_F(ProcessingTest, EachCommandKeepsTheKeptCopy)
{
    QImage picture = QuartersPicture(QSize(64, 48), kQuarters);
    picture.setPixelColor(10, 10, Qt::white); // a hot pixel
    Write(QStringLiteral("a.png"), [&] {
        QByteArray png;
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        picture.save(&b, "PNG");
        return png;
    }());
    QImage dark(64, 48, QImage::Format_RGB888);
    dark.fill(Qt::black);
    dark.setPixelColor(10, 10, QColor(0, 200, 0));
    const QString darkPath = m_dir.filePath(QStringLiteral("dark/dark.png"));
    QDir(m_dir.path()).mkdir(QStringLiteral("dark"));
    ASSERT_TRUE(dark.save(darkPath));

    struct Case {
        const char* Command;
        std::function<void(TForm1&)> Answer;
        QSize Size;
    };
    const Case cases[] = {
        {"NoiseReduction",
         [&](TForm1& f) { Answer<TImageProcessDialog>(f, [&](auto& d) { d.FileEdit->setText(darkPath); }); },
         {64, 48}},
        {"N56", [](TForm1& f) { Answer<TImageProcessDialog>(f, [](auto& d) { d.SelAspect->setCurrentIndex(0); }); },
         {48, 48}},
        {"aaa1",
         [](TForm1& f) {
             Answer<TImageAdjustment>(f, [](auto& d) { d.Slider[TImageAdjustment::kBrightness]->setValue(70); });
         },
         {64, 48}},
        {"N65", [](TForm1& f) { Answer<TImageProcessDialog>(f, [](auto& d) { d.ElSpinEdit3->setValue(50); }); },
         {32, 24}},
    };
    auto f = OpenWindow();
    for (const Case& c : cases) {
        Open(*f, 0);
        ASSERT_FALSE(f->ImageEdited());
        const QImage before = View(*f).Bitmap();
        c.Answer(*f);
        Run(*f, c.Command);
        const QImage& shown = View(*f).Bitmap();
        EXPECT_TRUE(f->ImageEdited()) << c.Command;
        EXPECT_EQ(shown.size(), c.Size) << c.Command;
        EXPECT_NE(shown, before) << c.Command;
        EXPECT_EQ(f->PicturePage()->m_sourceImage, shown) << c.Command;
        // The red channel display shows the processed picture's red.
        const QImage processed = shown.copy();
        f->FindAction(QStringLiteral("cnl_R1"))->trigger();
        EXPECT_EQ(qRed(View(*f).Bitmap().pixel(5, 5)), qRed(processed.pixel(5, 5))) << c.Command;
        f->FindAction(QStringLiteral("cnl_all1"))->trigger();
        EXPECT_EQ(View(*f).Bitmap(), processed) << c.Command;
    }
    // Noise removal took the hot pixel from its neighbours.
    Open(*f, 0);
    Answer<TImageProcessDialog>(*f, [&](auto& d) { d.FileEdit->setText(darkPath); });
    Run(*f, "NoiseReduction");
    EXPECT_EQ(View(*f).Bitmap().pixelColor(10, 10), kQuarters[0]);
}

// A dark frame of another size, or one that is no picture, is refused with a message and changes
// nothing; a dark frame of the turned size is turned with the display and accepted.
TEST_F(ProcessingTest, DarkFrameRefusalsAndTurn)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(64, 48), kQuarters)));
    QDir(m_dir.path()).mkdir(QStringLiteral("dark"));
    const QString wrong = m_dir.filePath(QStringLiteral("dark/wrong.png"));
    const QString text = m_dir.filePath(QStringLiteral("dark/text.png"));
    const QString stored = m_dir.filePath(QStringLiteral("dark/stored.png"));
    QImage(48, 64, QImage::Format_RGB888).save(wrong);
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("not a picture");
    t.close();
    // As the camera stores it (64 x 48), hot at stored (60, 2).
    QImage dark(64, 48, QImage::Format_RGB888);
    dark.fill(Qt::black);
    dark.setPixelColor(60, 2, Qt::white);
    ASSERT_TRUE(dark.save(stored));

    auto f = OpenWindow();
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    Open(*f, 0);
    const QImage before = View(*f).Bitmap();
    struct Case {
        QString File;
        const char* Message;
    };
    const Case cases[] = {{wrong, "画像の解像度が違うため処理できませんでした。"},
                          {text, "ノイズ画像を読み込めないため処理できませんでした。"},
                          {QString(), "ノイズ画像を読み込めないため処理できませんでした。"}};
    for (const Case& c : cases) {
        reported.clear();
        Answer<TImageProcessDialog>(*f, [&](auto& d) { d.FileEdit->setText(c.File); });
        Run(*f, "NoiseReduction");
        EXPECT_EQ(reported, QString::fromUtf8(c.Message)) << c.File.toStdString();
        EXPECT_EQ(View(*f).Bitmap(), before);
        EXPECT_FALSE(f->ImageEdited());
    }
    // Turned a quarter clockwise, the shown picture is 48 x 64; the stored-size dark frame (and the
    // hot pixel at stored (60, 2), shown at (45, 60)) turns with it.
    f->FindAction(QStringLiteral("R5"))->trigger();
    ASSERT_EQ(View(*f).Bitmap().size(), QSize(48, 64));
    reported.clear();
    Answer<TImageProcessDialog>(*f, [&](auto& d) { d.FileEdit->setText(stored); });
    Run(*f, "NoiseReduction");
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
    EXPECT_TRUE(f->ImageEdited());
    EXPECT_EQ(f->PicturePage()->m_sourceImage, View(*f).Bitmap());
}

// An aborted step (another open, or the return to the browser) leaves the shown picture as it was.
TEST_F(ProcessingTest, AbortLeavesThePicture)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(640, 480), kQuarters)));
    auto f = OpenWindow();
    Open(*f, 0);
    const QImage before = View(*f).Bitmap();
    Answer<TImageProcessDialog>(*f, [](auto& d) {
        d.ElSpinEdit3->setValue(300);
        d.ElAdvancedComboBox1->setCurrentIndex(rfLanczos3);
    });
    f->FindAction(QStringLiteral("N65"))->trigger();
    ASSERT_TRUE(f->ProcessBusy());
    f->AbortProcessing();
    EXPECT_FALSE(f->ProcessBusy());
    f->PictureProcessor()->Wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(View(*f).Bitmap(), before);
    EXPECT_EQ(View(*f).Bitmap().size(), QSize(640, 480));
    EXPECT_FALSE(f->ImageEdited());
    EXPECT_TRUE(f->TaskText().isEmpty());
}

// From the JPEG's samples the adjustment keeps the display's turn and an earlier crop; neutral
// sliders then give the shown picture back (up to the decoders' rounding).
TEST_F(ProcessingTest, AdjustmentFromSamplesKeepsTurnAndCrop)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(96, 64), kQuarters)));
    auto f = OpenWindow();
    Open(*f, 0);
    f->FindAction(QStringLiteral("R5"))->trigger(); // 64 x 96 shown
    Answer<TImageProcessDialog>(*f, [](auto& d) {
        d.SelAspect->setCurrentIndex(0);
        d.isTate->setChecked(false);
    });
    Run(*f, "N56"); // 64 x 64 from y 16
    const QImage cropped = View(*f).Bitmap().copy();
    ASSERT_EQ(cropped.size(), QSize(64, 64));
    Answer<TImageAdjustment>(*f, [](auto& d) { EXPECT_TRUE(d.direct->isChecked()); });
    Run(*f, "aaa1");
    ASSERT_EQ(View(*f).Bitmap().size(), cropped.size());
    EXPECT_LE(MaxDifference(View(*f).Bitmap(), cropped), 3);
    EXPECT_EQ(f->PicturePage()->m_sourceImage, View(*f).Bitmap());
}

// The save writes the shown picture; replacing asks first, and a failed save leaves the existing
// file as it was.
TEST_F(ProcessingTest, SaveTheShownPicture)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(64, 48), kQuarters)));
    auto f = OpenWindow();
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    EXPECT_FALSE(f->FindAction(QStringLiteral("N55"))->isEnabled());
    Open(*f, 0);
    Answer<TImageProcessDialog>(*f, [](auto& d) { d.ElSpinEdit3->setValue(50); });
    Run(*f, "N65");
    QTemporaryDir out;
    QString target = out.filePath(QStringLiteral("s.png"));
    f->AskSaveOptions = [&](TForm1::TSaveChoice& c) {
        c.FileName = target;
        return true;
    };
    f->FindAction(QStringLiteral("N55"))->trigger();
    QImage saved;
    ASSERT_TRUE(LoadImageFile(target, saved));
    EXPECT_EQ(saved, View(*f).Bitmap());
    EXPECT_EQ(asked, 0);
    // The copy puts the shown (processed) picture on the clipboard.
    f->FindAction(QStringLiteral("C1"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_BGR888), View(*f).Bitmap());
    // Replacing: asked (yes), and written.
    f->FindAction(QStringLiteral("N55"))->trigger();
    EXPECT_EQ(asked, 1);
    // A kind that cannot be written: a message, and the existing file stays.
    const QString kept = out.filePath(QStringLiteral("k.gif"));
    QFile k(kept);
    ASSERT_TRUE(k.open(QIODevice::WriteOnly));
    k.write("old");
    k.close();
    target = kept;
    reported.clear();
    f->FindAction(QStringLiteral("N55"))->trigger();
    EXPECT_FALSE(reported.isEmpty());
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    EXPECT_EQ(k.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 2);
}

// The shown picture is saved at the resolution of its file (a 300 dpi JPEG stays 300 dpi as TIFF);
// one whose file has none is saved at 72 dpi.
TEST_F(ProcessingTest, SaveKeepsTheFilesResolution)
{
    QImage dense = QuartersPicture(QSize(64, 48), kQuarters);
    dense.setDotsPerMeterX(11811); // 300 dpi
    dense.setDotsPerMeterY(11811);
    ASSERT_TRUE(SaveImageFile(m_dir.filePath(QStringLiteral("a.jpg")), dense, 90));
    Write(QStringLiteral("b.jpg"), JpegOf(QuartersPicture(QSize(64, 48), kQuarters))); // JFIF without a density unit
    auto f = OpenWindow();
    QTemporaryDir out;
    QString target;
    f->AskSaveOptions = [&](TForm1::TSaveChoice& c) {
        c.FileName = target;
        return true;
    };
    const struct {
        int Index;
        int Dpi;
    } cases[] = {{0, 300}, {1, 72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        Open(*f, c.Index);
        target = out.filePath(QStringLiteral("s%1.tif").arg(c.Index));
        f->FindAction(QStringLiteral("N55"))->trigger();
        QImage saved;
        ASSERT_TRUE(LoadImageFile(target, saved));
        EXPECT_EQ(std::lround(saved.dotsPerMeterX() * 0.0254), c.Dpi);
        EXPECT_EQ(std::lround(saved.dotsPerMeterY() * 0.0254), c.Dpi);
    }
}

// Saving over the file the shown picture was read from (the name the save proposes for a JPEG) says
// so, and its Enter answer is いいえ: the camera's file stays as it was.
TEST_F(ProcessingTest, SavingOverTheShownFileSaysSoAndEnterKeepsIt)
{
    const QString own = Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(64, 48), kQuarters)));
    const auto bytes = [&] {
        QFile file(own);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray original = bytes();
    auto f = OpenWindow();
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    Open(*f, 0);
    Answer<TImageProcessDialog>(*f, [](auto& d) { d.ElSpinEdit3->setValue(50); });
    Run(*f, "N65");
    f->AskSaveOptions = [&](TForm1::TSaveChoice& c) {
        EXPECT_EQ(c.FileName, own) << "the proposed name";
        return true; // the name and the options as proposed: Enter, Enter
    };
    const auto realQuestion = f->AskKeepByDefault;
    QStringList questions;
    f->AskKeepByDefault = [&](const QString& caption, const QString& text) {
        questions << caption + QStringLiteral(" | ") + text;
        return int(QMessageBox::No);
    };
    f->FindAction(QStringLiteral("N55"))->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("現在のチャンネルを保存 | ") + own
                                + QStringLiteral(" は表示中の画像のファイルです。\n置き換えると、元のファイル（Exif 情報などを含む）は失われます。置き換えますか?"));
    EXPECT_EQ(asked, 0) << "not the plain question, whose Enter answer is はい";
    EXPECT_EQ(bytes(), original);

    // The box itself: いいえ is what Enter presses.
    QString defaultButton;
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        answerer.stop();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        QTest::keyClick(box, Qt::Key_Return);
    });
    answerer.start();
    f->AskKeepByDefault = realQuestion;
    f->FindAction(QStringLiteral("N55"))->trigger();
    answerer.stop();
    EXPECT_EQ(defaultButton, QStringLiteral("いいえ"));
    EXPECT_EQ(bytes(), original);
}

// The save starts from the options chosen at the last save of this run (read back with identify and
// exiftool), and a cancelled dialog changes none of them.
TEST_F(ProcessingTest, SaveOffersTheLastChoices)
{
    if (!HaveTools({"identify", "exiftool"}))
        GTEST_SKIP() << "needs identify and exiftool";
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(64, 48), kQuarters)));
    auto f = OpenWindow();
    Open(*f, 0);
    QTemporaryDir out;
    // The real dialog: quality 30 and progressive chosen, then confirmed as it opens; a cancel after
    // choosing quality 90.
    enum TAnswer { Choose, Confirm, ChooseAndCancel };
    TAnswer answer = Choose;
    QString target;
    std::vector<TSaveOptions> offered;
    f->AskSaveOptions = [&](TForm1::TSaveChoice& c) {
        offered.push_back(c.Options);
        c.FileName = target;
        TfIOPreviews d(c.Picture, FormatMaskBit(FormatOfPath(target)), c.Options);
        d.show();
        if (answer == Choose) {
            d.TrackBar1->setValue(30);
            d.CheckBox3->setChecked(true);
        } else if (answer == ChooseAndCancel) {
            d.TrackBar1->setValue(90);
            d.CheckBox3->setChecked(false);
        }
        (answer == ChooseAndCancel ? d.Button2 : d.Button1)->click();
        return d.result() == QDialog::Accepted;
    };
    const struct {
        const char* file;
        TAnswer answer;
    } saves[] = {{"first.jpg", Choose}, {"cancelled.jpg", ChooseAndCancel}, {"second.jpg", Confirm}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.file);
        target = out.filePath(QString::fromLatin1(save.file));
        answer = save.answer;
        f->FindAction(QStringLiteral("N55"))->trigger();
        if (answer == ChooseAndCancel) {
            EXPECT_FALSE(QFile::exists(target));
            continue;
        }
        EXPECT_EQ(ToolOutput(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%Q"), target}),
                  QStringLiteral("30"));
        EXPECT_EQ(ToolOutput(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-EncodingProcess"), target}),
                  QStringLiteral("Progressive DCT, Huffman coding"));
    }
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].Jpeg.Quality, TSaveOptions().Jpeg.Quality);
    EXPECT_EQ(offered[1].Jpeg.Quality, 30) << "the last choices are offered again";
    EXPECT_EQ(offered[2].Jpeg.Quality, 30) << "a cancelled dialog changed the kept choices";
    EXPECT_TRUE(offered[2].Jpeg.Progressive);
}
