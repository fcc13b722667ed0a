#include "formats/BitmapHelpers.h"
#include "formats/MakeThumbnail.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// A 24-bit picture from rows of letters: each letter is one pixel with bytes letter, letter + 1,
// letter + 2, so a pixel whose bytes were split up shows as '?'.
QImage Picture(const QStringList& rows)
{
    QImage image(int(rows[0].size()), int(rows.size()), QImage::Format_BGR888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            uchar* p = image.scanLine(y) + x * 3;
            const char letter = rows[y][x].toLatin1();
            p[0] = uchar(letter), p[1] = uchar(letter + 1), p[2] = uchar(letter + 2);
        }
    return image;
}

QStringList Letters(const QImage& image)
{
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QString row;
        for (int x = 0; x < image.width(); ++x) {
            const uchar* p = image.constScanLine(y) + x * 3;
            row += p[1] == p[0] + 1 && p[2] == p[0] + 2 ? QChar(p[0]) : QChar('?');
        }
        rows << row;
    }
    return rows;
}

// One-row picture whose pixel x holds x (low byte in byte 0, high byte in byte 1).
QImage Ramp(int width, int height = 1)
{
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uchar* p = image.scanLine(y) + x * 3;
            p[0] = uchar(x), p[1] = uchar(x >> 8), p[2] = uchar(y);
        }
    return image;
}

int RampColumn(const QImage& image, int x, int y = 0)
{
    const uchar* p = image.constScanLine(y) + x * 3;
    return p[0] | p[1] << 8;
}

const QStringList kSource = {"ab", "cd", "ef"};  // 2 wide, 3 high

}  // namespace

TEST(BitmapHelpers, RotatedDibGrowth)
{
    const struct {
        int width, height, growth;
    } cases[] = {{3, 2, 0}, {2, 3, 0}, {1, 4, 0}, {4, 1, 4}, {5, 1, 4}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RotatedDibGrowth(c.width, c.height), c.growth) << c.width << "x" << c.height;
}

TEST(BitmapHelpers, RotateBitmapTurnsByQuarters)
{
    const QStringList left = {"bdf", "ace"};   // top-right pixel becomes top-left
    const QStringList right = {"eca", "fdb"};  // bottom-left pixel becomes top-left
    const QStringList half = {"fe", "dc", "ba"};
    const struct {
        int angle;
        QStringList want;  // empty: null image
    } cases[] = {
        {90, left}, {450, left}, {180, half}, {270, right}, {630, right},
        {0, {}}, {360, {}}, {89, {}}, {-90, {}}, {-180, {}}, {-270, {}},
    };
    const QImage source = Picture(kSource);
    for (const auto& c : cases) {
        const QImage turned = RotateBitmap(c.angle, source);
        if (c.want.isEmpty()) {
            EXPECT_TRUE(turned.isNull()) << c.angle;
        } else {
            EXPECT_EQ(turned.format(), QImage::Format_BGR888) << c.angle;
            EXPECT_EQ(Letters(turned), c.want) << c.angle;
        }
    }
    EXPECT_EQ(Letters(source), kSource);

    const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
    EXPECT_TRUE(RotateBitmap(90, grey).isNull());
    EXPECT_TRUE(RotateBitmap(180, grey).isNull());
    EXPECT_TRUE(RotateBitmap(90, QImage()).isNull());
    // The half turn itself takes any format.
    const QImage greyHalf = Rotate180Bitmap(grey);
    EXPECT_EQ(greyHalf.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(greyHalf.pixel(0, 0), grey.pixel(1, 2));
}

TEST(BitmapHelpers, FlipBitmap)
{
    const struct {
        bool vertical, horizontal;
        QStringList want;
    } cases[] = {
        {false, false, kSource},
        {true, false, {"ef", "cd", "ab"}},
        {false, true, {"ba", "dc", "fe"}},
        {true, true, {"fe", "dc", "ba"}},
    };
    const QImage source = Picture(kSource);
    for (const auto& c : cases)
        EXPECT_EQ(Letters(FlipBitmap(c.vertical, c.horizontal, source)), c.want) << c.vertical << c.horizontal;

    for (const QImage& other : {source.convertToFormat(QImage::Format_RGB32), QImage()}) {
        try {
            FlipBitmap(true, false, other);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "cannot flip or mirror a bitmap that is not 24-bit");
        }
    }
}

TEST(BitmapHelpers, CropBitmapRowsCutsBands)
{
    const QStringList five = {"aa", "bb", "cc", "dd", "ee"};
    const struct {
        int band;
        QStringList want;
    } cases[] = {
        {0, five}, {-3, five}, {1, {"bb", "cc", "dd"}}, {2, {"cc"}}, {3, {}}, {1000000000, {}},
    };
    for (const auto& c : cases) {
        QImage source = Picture(five);
        QImage dest = Picture({"zz"});
        CropBitmapRows(source, dest, c.band);
        EXPECT_EQ(Letters(dest), c.want) << c.band;
        if (!c.want.isEmpty()) {
            EXPECT_EQ(dest.width(), 2);
        }
    }

    // The letterboxed 640 x 480 preview of a 3:2 picture.
    QImage preview = Ramp(640, 480).convertToFormat(QImage::Format_RGB32);
    QImage cropped;
    CropBitmapRows(preview, cropped, 28);
    EXPECT_EQ(preview.format(), QImage::Format_BGR888);
    ASSERT_EQ(cropped.size(), QSize(640, 424));
    EXPECT_EQ(cropped.pixel(5, 0), preview.pixel(5, 28));
    EXPECT_EQ(cropped.pixel(5, 423), preview.pixel(5, 451));
}

TEST(BitmapHelpers, CopyBitmapCopiesPicturesOfAnyHeight)
{
    for (const QStringList& rows : {QStringList {"abc"}, QStringList {"abc", "def"}, kSource}) {
        QImage source = Picture(rows).convertToFormat(QImage::Format_RGB888);
        QImage dest;
        CopyBitmap(source, dest);
        EXPECT_EQ(source.format(), QImage::Format_BGR888);
        EXPECT_EQ(dest.format(), QImage::Format_BGR888);
        EXPECT_EQ(Letters(dest), rows);
        source.fill(Qt::black);  // the copy is its own
        EXPECT_EQ(Letters(dest), rows);
    }
}

TEST(BitmapHelpers, MoveBitmapHandsOverTheSameLettersAs24Bit)
{
    for (const QStringList& rows : {QStringList {"abc"}, QStringList {"abc", "def"}, kSource}) {
        QImage source = Picture(rows).convertToFormat(QImage::Format_RGB888);
        QImage dest = Picture({"zz"});
        MoveBitmap(source, dest);
        EXPECT_TRUE(source.isNull());
        EXPECT_EQ(dest.format(), QImage::Format_BGR888);
        EXPECT_EQ(Letters(dest), rows);
    }
}

TEST(BitmapHelpers, ResampleBitmapPicksNearestColumnsAndRows)
{
    const struct {
        int sourceWidth, width;
        std::vector<std::pair<int, int>> columns;  // destination column, source column
    } cases[] = {
        {640, 160, {{0, 0}, {1, 4}, {2, 8}, {100, 400}, {159, 636}}},
        {3, 160, {{0, 0}, {53, 0}, {54, 1}, {106, 1}, {107, 2}, {159, 2}}},
        {500, 2000, {{0, 0}, {3, 0}, {4, 1}, {1999, 499}}},  // wider than any fixed map
        {5, 1, {{0, 0}}},
    };
    for (const auto& c : cases) {
        QImage source = Ramp(c.sourceWidth);
        QImage dest;
        ResampleBitmap(c.width, 1, source, dest);
        ASSERT_EQ(dest.size(), QSize(c.width, 1));
        for (int x = 0; x < c.width; ++x)
            ASSERT_LT(RampColumn(dest, x), c.sourceWidth) << x;
        for (const auto& [x, column] : c.columns)
            EXPECT_EQ(RampColumn(dest, x), column) << c.sourceWidth << "->" << c.width << " column " << x;
    }

    // Rows: 3 to 7 takes rows 0, 0, 0, 1, 1, 2, 2; the source is made 24-bit on the way.
    QImage source = Ramp(4, 3).convertToFormat(QImage::Format_RGB32);
    QImage dest;
    ResampleBitmap(4, 7, source, dest);
    EXPECT_EQ(source.format(), QImage::Format_BGR888);
    ASSERT_EQ(dest.size(), QSize(4, 7));
    const int rows[] = {0, 0, 0, 1, 1, 2, 2};
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(dest.constScanLine(y)[2], rows[y]) << y;

    // The same image as source and destination.
    QImage both = Ramp(640);
    ResampleBitmap(160, 1, both, both);
    ASSERT_EQ(both.size(), QSize(160, 1));
    EXPECT_EQ(RampColumn(both, 2), 8);
}

TEST(BitmapHelpers, ResampleBitmapToNothingGivesAnEmptyPicture)
{
    const struct {
        int width, height;
        QImage source;
    } cases[] = {{0, 10, Ramp(5)}, {10, 0, Ramp(5)}, {-4, 10, Ramp(5)}, {10, -1, Ramp(5)}, {10, 10, QImage()}};
    for (const auto& c : cases) {
        QImage source = c.source;
        QImage dest = Ramp(3);
        ResampleBitmap(c.width, c.height, source, dest);
        EXPECT_TRUE(dest.isNull()) << c.width << "x" << c.height;
    }
}

// A 24-bit page of pure black and white packs to exactly the bitmap Qt's dithered conversion makes
// of it (colour table, each row's bits up to the last byte's end, resolution, offset and text), in
// either byte order, a width inside a byte or of whole bytes, small or shared out in bands; a single
// pixel of any other colour anywhere, even next to black or white, or another format gives null.
TEST(BitmapHelpers, BlackWhiteAsMonoIsQtsOneBitConversion)
{
    const auto page = [](int width, int height, QImage::Format format) {
        QImage picture(width, height, format);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memset(picture.scanLine(y) + 3 * x, (x * 7 + y * 3) % 11 < 4 || x / 9 == y % 5 ? 0 : 255, 3);
        picture.setDotsPerMeterX(23622);
        picture.setDotsPerMeterY(11811);
        picture.setOffset(QPoint(3, 4));
        picture.setText(QStringLiteral("Page"), QStringLiteral("1"));
        return picture;
    };
    const QImage big = page(1203, 901, QImage::Format_BGR888);  // over a million pixels: in bands
    const struct {
        const char* Name;
        QImage Picture;
    } same[] = {
        {"bgr, 61 wide", page(61, 9, QImage::Format_BGR888)},
        {"rgb, 64 wide", page(64, 5, QImage::Format_RGB888)},
        {"one pixel", page(1, 1, QImage::Format_BGR888)},
        {"bands", big},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.Name);
        const QImage mono = BlackWhiteAsMono(c.Picture);
        const QImage qt = c.Picture.convertToFormat(QImage::Format_Mono, Qt::DiffuseDither);
        ASSERT_EQ(mono.format(), QImage::Format_Mono);
        ASSERT_EQ(mono.size(), qt.size());
        EXPECT_EQ(mono.colorTable(), qt.colorTable());
        const int rowBytes = (qt.width() + 7) / 8;
        for (int y = 0; y < qt.height(); ++y)
            ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(mono.constScanLine(y)), rowBytes),
                      QByteArray(reinterpret_cast<const char*>(qt.constScanLine(y)), rowBytes))
                << "row " << y;
        EXPECT_EQ(mono.dotsPerMeterX(), qt.dotsPerMeterX());
        EXPECT_EQ(mono.dotsPerMeterY(), qt.dotsPerMeterY());
        EXPECT_EQ(mono.offset(), qt.offset());
        EXPECT_EQ(mono.text(), qt.text());
    }

    const auto with = [](QImage picture, int x, int y, QRgb colour) {
        picture.setPixel(x, y, colour);
        return picture;
    };
    const struct {
        const char* Name;
        QImage Picture;
    } refused[] = {
        {"near black first", with(big, 0, 0, qRgb(1, 1, 1))},
        {"near white in the middle band", with(big, 600, 450, qRgb(255, 255, 254))},
        {"grey last", with(big, 1202, 900, qRgb(128, 128, 128))},
        {"colour in a row's last byte", with(page(61, 9, QImage::Format_BGR888), 60, 3, qRgb(0, 0, 255))},
        {"32-bit", page(64, 5, QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32)},
        {"one bit already", page(64, 5, QImage::Format_RGB888).convertToFormat(QImage::Format_Mono)},
        {"null", QImage()},
    };
    for (const auto& c : refused)
        EXPECT_TRUE(BlackWhiteAsMono(c.Picture).isNull()) << c.Name;
}

TEST(FitBox, FitsInsideTheBox)
{
    const struct {
        int width, height, maxWidth, maxHeight;
        QSize want;
    } cases[] = {
        {4000, 3000, 160, 120, {160, 120}},  // equal ratios
        {3000, 4000, 160, 120, {90, 120}},
        {200, 50, 160, 120, {160, 40}},
        {80, 60, 160, 120, {160, 120}},      // smaller pictures are enlarged
        {10, 20, 160, 120, {60, 120}},
        {5, 256, 160, 128, {2, 128}},        // 2.5 rounds to even
        {7, 256, 160, 128, {4, 128}},        // 3.5 rounds to even
        {256, 5, 128, 160, {128, 2}},
        {0, 100, 160, 120, {0, 0}},
        {100, 0, 160, 120, {0, 0}},
        {100, 100, 0, 120, {0, 0}},
        {100, 100, 160, 0, {0, 0}},
        {-100, 100, 160, 120, {0, 0}},
    };
    for (const auto& c : cases) {
        const QRect r = FitBox(c.width, c.height, c.maxWidth, c.maxHeight);
        EXPECT_EQ(r.topLeft(), QPoint(0, 0));
        EXPECT_EQ(r.size(), c.want) << c.width << "x" << c.height << " in " << c.maxWidth << "x" << c.maxHeight;
    }
}

// The memory kept from a large bitmap goes back to the system a minute after the bitmap was let go
// with nothing else happening: no bitmap is made or let go meanwhile, only the application's timer
// runs. The minute passes on a clock of the test's own, and the timer is made to fire at once.
TEST(BitmapHelpers, KeptMemoryGoesBackAMinuteAfterTheLastBitmapWithoutAnotherOne)
{
    auto now = std::chrono::steady_clock::now();
    SetBitmapMemoryClock([&now] { return now; });
    const auto timer = [] {
        return QCoreApplication::instance()->findChild<QTimer*>(QStringLiteral("BitmapMemoryRelease"),
                                                                Qt::FindDirectChildrenOnly);
    };
    // Moves the clock on by Later and lets a running timer fire.
    const auto moveOn = [&](std::chrono::steady_clock::duration later) {
        now += later;
        QCoreApplication::sendPostedEvents();
        QTimer* t = timer();
        if (t == nullptr || !t->isActive())
            return;
        t->start(0);
        for (int turn = 0; turn < 1000 && t->isActive() && t->remainingTime() == 0; ++turn)
            QCoreApplication::processEvents();
    };
    // Whatever earlier tests left is given back first.
    moveOn(std::chrono::minutes(2));
    ASSERT_EQ(KeptBitmapBytes(), 0u);

    {
        QImage bitmap = NewBitmap(2000, 1500, QImage::Format_RGB32);
        ASSERT_FALSE(bitmap.isNull());
        bitmap.fill(Qt::red);
    }
    const std::size_t kept = KeptBitmapBytes();
    EXPECT_GE(kept, std::size_t(2000) * 1500 * 4);
    QCoreApplication::sendPostedEvents();
    ASSERT_NE(timer(), nullptr);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_GT(timer()->remainingTime(), 50'000);
    // Early, the timer finds nothing due and waits for the rest of the minute.
    moveOn(std::chrono::seconds(59));
    EXPECT_EQ(KeptBitmapBytes(), kept);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_LT(timer()->remainingTime(), 5000);
    moveOn(std::chrono::seconds(1));
    EXPECT_EQ(KeptBitmapBytes(), 0u);
    EXPECT_FALSE(timer()->isActive());
    SetBitmapMemoryClock({});
}
