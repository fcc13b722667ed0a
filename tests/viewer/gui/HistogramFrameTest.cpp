// The histogram panel: its settings key, the channel buttons and modes, what it draws, the chart and
// cloud workers and turning the cloud with the mouse.
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/TaskArea.h"

#include "colour/CIEChart.h"
#include "formats/JpegDecode.h"
#include "picture/ImageIO.h"
#include "platform/RegKey.h"
#include "platform/WindowMessages.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/WindowTest.h"
#include "viewer/core/ViewerSettings.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace viewer_test;

namespace {
const QString kKey = QStringLiteral("\\Software\\Fenla\\Histogram\\DockBar");

// Counts the WM_HISTOGRAMCHANGED messages that reach it.
class TChangeCounter : public QObject {
public:
    int Count = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(WM_HISTOGRAMCHANGED)) {
            ++Count;
            return true;
        }
        return QObject::event(e);
    }
};

class HistogramFrameTest : public viewer_test::WindowTest {
protected:

    // A frame with its settings loaded, shown offscreen at a fixed size.
    std::unique_ptr<THistogramFrame> NewFrame()
    {
        auto f = std::make_unique<THistogramFrame>();
        f->resize(320, 220);
        f->LoadPanelSettings();
        f->show();
        f->SetTaskArea(&m_task);
        return f;
    }
    QString WriteJpeg()
    {
        QFile file(m_dir.filePath(QStringLiteral("chart.jpg")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(HalvesJpeg(QSize(64, 48), QColor(220, 40, 30), QColor(30, 90, 200)));
        return file.fileName();
    }
    // Presses and releases the left button over W, as a click does (left of a menu button's arrow).
    static void Click(QWidget* w, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF pos(w->width() / 4.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                          modifiers);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                            modifiers);
        QApplication::sendEvent(w, &release);
    }
    static void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static QString Downs(THistogramFrame& f, int n)
    {
        QString r;
        for (int k = 1; k <= n; ++k)
            r += f.ToolButton(QStringLiteral("ToolButton%1").arg(k))->isChecked() ? u'1' : u'0';
        return r;
    }
    static QString States(THistogramFrame& f)
    {
        QString r;
        for (int i = 0; i < 9; ++i)
            r += QChar(u'0' + f.ChannelState(i));
        return r;
    }
    static QImage Cleared(QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(0);
        return image;
    }
    static THistogramData SomeCounts()
    {
        THistogramData d;
        for (int a = 0; a < kHistArrays; ++a)
            for (int i = 0; i < (a == haHue ? 360 : 256); ++i)
                d.Array(a)[i] = static_cast<std::uint32_t>((i * (a + 3)) % 97 + 1);
        for (int a = 0; a < haHue; ++a)
            d.Array(a)[kHistPeakSlot] = 100;
        d.Array(haHue)[kHuePeakSlot] = 100;
        return d;
    }

    TTaskArea m_task;
};

// The values of the settings key, all present, as the reading order lists them.
struct TStored {
    const char* name;
    int value;
};
const TStored kStored[] = {
    {"RGB_R", 0}, {"RGB_G", 1},      {"RGB_B", 0},        {"RGB_V", 1},          {"HSV_S", 1},       {"HSV_V", 0},
    {"HSV_H", 0}, {"Lab_normal", 1}, {"Lab_direct", 0},   {"ColorSpace", 2},     {"IsHSV", 1},       {"Type", 2},
    {"Style", 1}, {"LineColor", 0x808080}, {"CustomWidth", 500}, {"CustomHeight", 400}, {"Sample", 1},
};
} // namespace

TEST_F(HistogramFrameTest, DefaultsWithoutKey)
{
    auto f = NewFrame();
    EXPECT_EQ(f->m_view.Mode, 0);
    EXPECT_EQ(f->m_view.DrawType, 1);
    EXPECT_EQ(f->m_view.GridColor, 0u);
    EXPECT_FALSE(f->m_view.Gradation);
    EXPECT_EQ(f->Style(), 0);
    EXPECT_EQ(f->m_colorSpace, 0);
    EXPECT_EQ(States(*f), QStringLiteral("111000100"));
    EXPECT_EQ(Downs(*f, 4), QStringLiteral("1110"));
    EXPECT_EQ(f->CustomWidth(), 300);
    EXPECT_EQ(f->CustomHeight(), 150);
    EXPECT_TRUE(f->m_fileName.isEmpty());
    EXPECT_TRUE(f->MenuAction(QStringLiteral("OneView"))->isChecked());
    EXPECT_TRUE(f->MenuAction(QStringLiteral("Smooth"))->isChecked());
    EXPECT_TRUE(f->MenuAction(QStringLiteral("RGBMode"))->isChecked());
    EXPECT_FALSE(f->MenuAction(QStringLiteral("Lines"))->isChecked());
    EXPECT_FALSE(f->MenuAction(QStringLiteral("N7"))->isChecked());
    EXPECT_EQ(f->MenuAction(QStringLiteral("N7"))->text(), QStringLiteral("グラデーション表示"));
    EXPECT_TRUE(f->ToolButton(QStringLiteral("ToolButton4"))->isVisible());
    EXPECT_FALSE(f->ToolButton(QStringLiteral("ColorTgle"))->isVisible());
    EXPECT_EQ(f->ToolButton(QStringLiteral("ToolButton1"))->toolTip(), QStringLiteral("Red/赤成分"));
    EXPECT_FALSE(f->ToolButton(QStringLiteral("ToolButton1"))->icon().isNull()); // the image strip is loaded
    EXPECT_EQ(f->Cloud().Alpha, 190);
    EXPECT_EQ(f->Cloud().Beta, 260);
    EXPECT_EQ(f->Cloud().Gamma, 88);
}

// A missing integer or flag ends the group: the values before it are read, it and every later one
// keep their defaults. A missing text reads as empty and does not end the group.
TEST_F(HistogramFrameTest, GuardedSettingsGroup)
{
    auto write = [&](const char* skip) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        for (const QString& name : reg.GetValueNames())
            reg.DeleteValue(name);
        for (const TStored& v : kStored)
            if (qstrcmp(v.name, skip) != 0)
                reg.WriteInteger(QString::fromLatin1(v.name), v.value);
        if (qstrcmp("LastFilename", skip) != 0)
            reg.WriteString(QStringLiteral("LastFilename"), QStringLiteral("/tmp/last.png"));
    };

    write("Type");
    {
        auto f = NewFrame();
        EXPECT_EQ(States(*f), QStringLiteral("010110010"));
        EXPECT_EQ(f->m_colorSpace, 2);
        EXPECT_EQ(f->m_view.Mode, 1);
        EXPECT_EQ(f->m_view.DrawType, 1);
        EXPECT_EQ(f->Style(), 0);
        EXPECT_TRUE(f->MenuAction(QStringLiteral("OneView"))->isChecked());
        EXPECT_EQ(f->m_view.GridColor, 0u);
        EXPECT_EQ(f->CustomWidth(), 300);
        EXPECT_EQ(f->CustomHeight(), 150);
        EXPECT_EQ(f->LastFilename(), QString());
        EXPECT_FALSE(f->m_view.Gradation);
        EXPECT_FALSE(f->MenuAction(QStringLiteral("N7"))->isChecked());
    }

    write("LastFilename");
    {
        auto f = NewFrame();
        EXPECT_EQ(f->m_view.DrawType, 2);
        EXPECT_EQ(f->Style(), 1);
        EXPECT_TRUE(f->MenuAction(QStringLiteral("MultiView"))->isChecked());
        EXPECT_EQ(f->m_view.GridColor, 0x808080u);
        EXPECT_EQ(f->CustomWidth(), 500);
        EXPECT_EQ(f->CustomHeight(), 400);
        EXPECT_EQ(f->LastFilename(), QString());
        EXPECT_TRUE(f->m_view.Gradation); // read after the missing text
        EXPECT_TRUE(f->MenuAction(QStringLiteral("N7"))->isChecked());
        EXPECT_EQ(Downs(*f, 3), QStringLiteral("010")); // HSV mode: hue, saturation, value
    }
}

TEST_F(HistogramFrameTest, SaveAndLoadRoundTrip)
{
    {
        auto f = NewFrame();
        f->ChangeModeClick(1);
        Click(f->ToolButton(QStringLiteral("ToolButton3"))); // value only
        f->ChangeModeClick(0);
        Click(f->ToolButton(QStringLiteral("ToolButton4"))); // brightness too
        f->SmoothExecute(2);
        f->MultiView2Click();
        f->LinesClick();
        f->N7Click();
        f->ChangeModeClick(3);
        Click(f->ToolButton(QStringLiteral("ToolButton2"))); // raw YCbCr
        f->ColorChange(3);
        f->RegSave();
    }
    auto f = NewFrame();
    EXPECT_EQ(States(*f), QStringLiteral("111101001"));
    EXPECT_EQ(f->m_view.Mode, 3);
    EXPECT_EQ(f->m_view.DrawType, 2);
    EXPECT_EQ(f->Style(), 2);
    EXPECT_EQ(f->m_view.GridColor, 0x808080u);
    EXPECT_TRUE(f->m_view.Gradation);
    EXPECT_EQ(f->m_colorSpace, 3);
    EXPECT_TRUE(f->MenuAction(QStringLiteral("sRGBC"))->isChecked());
    EXPECT_EQ(Downs(*f, 2), QStringLiteral("01"));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("IsHSV")), 3);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("CustomWidth")), 300);
    EXPECT_EQ(reg.ReadString(QStringLiteral("LastFilename")), QString());
}

// Shift makes the clicked button the only one down; outside RGB mode the buttons are a radio group
// whose only pressed button can be released.
TEST_F(HistogramFrameTest, ChannelButtons)
{
    const struct {
        int mode;
        int button;
        Qt::KeyboardModifiers modifiers;
        const char* downs;  // buttons 1..4 after the click (mode 0), 1..3 (mode 1) or 1..2
        const char* states; // RGB_R .. Lab_direct
    } cases[] = {
        {0, 4, Qt::NoModifier, "1111", "111100100"},
        {0, 1, Qt::NoModifier, "0110", "011000100"},
        {0, 2, Qt::ShiftModifier, "0100", "010000100"},
        {0, 4, Qt::ShiftModifier, "0001", "000100100"},
        {0, 2, Qt::ShiftModifier | Qt::ControlModifier, "1010", "101000100"},
        {1, 2, Qt::NoModifier, "010", "111010000"},
        {1, 1, Qt::NoModifier, "000", "111000000"},
        {1, 3, Qt::ShiftModifier, "001", "111001000"},
        {2, 1, Qt::NoModifier, "10", "111000110"},
        {4, 2, Qt::NoModifier, "01", "111000101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " button " << c.button << " " << c.downs);
        auto f = NewFrame();
        f->ChangeModeClick(c.mode);
        Click(f->ToolButton(QStringLiteral("ToolButton%1").arg(c.button)), c.modifiers);
        EXPECT_EQ(Downs(*f, static_cast<int>(qstrlen(c.downs))), QString::fromLatin1(c.downs));
        EXPECT_EQ(States(*f), QString::fromLatin1(c.states));
    }
    // In the chart modes the second decode button replaces the first.
    auto f = NewFrame();
    f->ChangeModeClick(2);
    Click(f->ToolButton(QStringLiteral("ToolButton1")));
    Click(f->ToolButton(QStringLiteral("ToolButton2")));
    EXPECT_EQ(Downs(*f, 2), QStringLiteral("01"));
    EXPECT_EQ(States(*f).right(2), QStringLiteral("01"));
}

// The panel bitmap: "Not Selected" once the only HSV button is released; with hue alone and the
// combined layout, one graph of channel 1 across the whole panel.
TEST_F(HistogramFrameTest, PanelBitmapFollowsChannels)
{
    auto f = NewFrame();
    f->m_histData = SomeCounts();
    f->m_fileName = QStringLiteral("/pictures/a.jpg");
    f->ChangeModeClick(1);
    const QImage& bitmap = f->PanelBitmap();
    ASSERT_EQ(bitmap.size(), f->HistImage()->size());
    ASSERT_EQ(f->m_drawFlag, -1);

    QImage graph = Cleared(bitmap.size());
    THistogramView v;
    v.DrawType = 1;
    v.ShowHue = 1;
    v.Mode = 1;
    DrawHistogramGraph32(graph, QRect(7, 5, graph.width() - 14, graph.height() - 8), 1, v, f->m_histData);
    EXPECT_EQ(bitmap, graph);

    Click(f->ToolButton(QStringLiteral("ToolButton1")));
    QImage message = Cleared(bitmap.size());
    DrawCenteredMessage32(message, message.rect(), QStringLiteral("Not Selected"));
    EXPECT_EQ(bitmap, message);

    // The bitmap follows the image's size.
    f->resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(f->PanelBitmap().size(), f->HistImage()->size());
    EXPECT_NE(f->PanelBitmap().size(), message.size());

    // No file: the panel stays cleared.
    f->ClearHistogram();
    f->ChangeModeClick(0);
    EXPECT_EQ(f->PanelBitmap(), Cleared(f->PanelBitmap().size()));
}

// The grid's strips are drawn with the panel's current mode, channels and layout.
TEST_F(HistogramFrameTest, GridStripsUsePanelSettings)
{
    auto f = NewFrame();
    f->MultiViewClick();
    Click(f->ToolButton(QStringLiteral("ToolButton4")));
    const THistogramData data = SomeCounts();
    QImage drawn(240, 90, QImage::Format_RGB32), expected(240, 90, QImage::Format_RGB32);
    drawn.fill(Qt::black);
    expected.fill(Qt::black);
    {
        QPainter p(&drawn);
        f->DrawHistogramCanvas(p, drawn.rect(), &data);
    }
    THistogramLayout layout;
    layout.View = f->m_view;
    const std::uint8_t channels[9] = {1, 1, 1, 1, 0, 0, 1, 0, 0};
    std::copy(channels, channels + 9, layout.Channels);
    layout.Style = 1;
    {
        QPainter p(&expected);
        DrawHistogramCanvas(p, expected.rect(), layout, &data);
    }
    EXPECT_EQ(drawn, expected);
}

TEST_F(HistogramFrameTest, ModeButtonAndControls)
{
    const struct {
        int from, to;
    } cases[] = {{3, 1}, {2, 1}, {4, 1}, {1, 0}, {0, 1}};
    for (const auto& c : cases) {
        auto f = NewFrame();
        f->ChangeModeClick(c.from);
        Click(f->ToolButton(QStringLiteral("ToolButton8")));
        EXPECT_EQ(f->m_view.Mode, c.to) << "from " << c.from;
    }

    const struct {
        int mode;
        bool button3, button4, button6, button7, colorTgle, csv, sized;
    } controls[] = {
        {0, true, true, true, true, false, true, true},    {1, true, false, true, false, false, true, true},
        {2, false, false, false, false, true, false, true}, {3, false, false, false, false, true, false, true},
        {4, false, false, false, false, true, false, false},
    };
    auto f = NewFrame();
    for (const auto& c : controls) {
        SCOPED_TRACE(c.mode);
        f->ChangeModeClick(c.mode);
        EXPECT_EQ(f->ToolButton(QStringLiteral("ToolButton3"))->isVisible(), c.button3);
        EXPECT_EQ(f->ToolButton(QStringLiteral("ToolButton4"))->isVisible(), c.button4);
        EXPECT_EQ(f->ToolButton(QStringLiteral("ToolButton6"))->isVisible(), c.button6);
        EXPECT_EQ(f->ToolButton(QStringLiteral("ToolButton7"))->isVisible(), c.button7);
        EXPECT_EQ(f->ToolButton(QStringLiteral("ColorTgle"))->isVisible(), c.colorTgle);
        EXPECT_EQ(f->MenuAction(QStringLiteral("CSVD1"))->isEnabled(), c.csv);
        EXPECT_EQ(f->MenuAction(QStringLiteral("SizeCopy"))->isEnabled(), c.sized);
        EXPECT_EQ(f->MenuAction(QStringLiteral("SizeSave"))->isEnabled(), c.sized);
    }
    // The draw type and layout buttons cycle.
    f->ChangeModeClick(0);
    const int types[] = {2, 0, 1};
    for (int t : types) {
        Click(f->ToolButton(QStringLiteral("ToolButton6")));
        EXPECT_EQ(f->m_view.DrawType, t);
    }
    const int styles[] = {1, 2, 0};
    for (int s : styles) {
        Click(f->ToolButton(QStringLiteral("ToolButton7")));
        EXPECT_EQ(f->Style(), s);
    }
    // The colour-space button steps through the four spaces.
    f->ChangeModeClick(2);
    const int spaces[] = {1, 2, 3, 0};
    for (int s : spaces) {
        Click(f->ToolButton(QStringLiteral("ColorTgle")));
        EXPECT_EQ(f->m_colorSpace, s);
    }
}

// Every change of the view tells the main window; a change of the colour space does not.
TEST_F(HistogramFrameTest, PostsHistogramChanged)
{
    auto f = NewFrame();
    TChangeCounter counter;
    f->SetMainWindow(&counter);
    const struct {
        const char* what;
        std::function<void()> change;
        int posts;
    } cases[] = {
        {"channel", [&] { Click(f->ToolButton(QStringLiteral("ToolButton2"))); }, 1},
        {"draw type", [&] { f->MenuAction(QStringLiteral("Dot"))->trigger(); }, 1},
        {"grid", [&] { f->MenuAction(QStringLiteral("Lines"))->trigger(); }, 1},
        {"gradation", [&] { f->MenuAction(QStringLiteral("N7"))->trigger(); }, 1},
        {"layout", [&] { f->MenuAction(QStringLiteral("MultiView"))->trigger(); }, 1},
        {"mode", [&] { f->MenuAction(QStringLiteral("LabChart"))->trigger(); }, 1},
        {"colour space button", [&] { Click(f->ToolButton(QStringLiteral("ColorTgle"))); }, 0},
        {"colour space item", [&] { f->MenuAction(QStringLiteral("NTSC1952"))->trigger(); }, 0},
    };
    for (const auto& c : cases) {
        QApplication::processEvents();
        counter.Count = 0;
        c.change();
        QApplication::processEvents();
        EXPECT_EQ(counter.Count, c.posts) << c.what;
    }
    EXPECT_TRUE(f->MenuAction(QStringLiteral("Lines"))->isChecked());
    EXPECT_TRUE(f->MenuAction(QStringLiteral("N7"))->isChecked());
    EXPECT_EQ(f->m_colorSpace, 2);
}

// The charts decode the file on a worker with the chosen decoder (the picture view's loader, or raw
// YCbCr) and draw what the chart routines draw; the task area shows the work and is cleared at its end.
TEST_F(HistogramFrameTest, ChartsDecodeOnWorker)
{
    const QString path = WriteJpeg();
    QImage normal, raw;
    {
        ASSERT_TRUE(LoadImageFile(path, normal)); // as the picture view reads it
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::atomic<bool> aborting{false};
        TDecodeProgress progress;
        progress.Aborting = &aborting;
        LoadJpegYCbCr(file, raw, progress);
        ASSERT_FALSE(aborting);
    }
    const struct {
        int mode;
        int button;
        int space;
        const char* label;
    } cases[] = {{2, 1, 0, "L*a*b*計算"}, {3, 2, 0, "L*u*v*計算"}, {2, 2, 1, "L*a*b*計算"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.button);
        auto f = NewFrame();
        f->m_fileName = path;
        if (c.space)
            f->ColorChange(c.space);
        f->ChangeModeClick(c.mode);
        const QImage& bitmap = f->PanelBitmap();

        // No decode button: the placeholder at once, no work.
        EXPECT_FALSE(f->ChartBusy());
        QImage placeholder = Cleared(bitmap.size());
        (c.mode == 2 ? DrawLabChart : DrawUVChart)(QImage(), placeholder.width(), placeholder.height(), placeholder,
                                                   c.space, 99, {});
        EXPECT_EQ(bitmap, placeholder);

        Click(f->ToolButton(QStringLiteral("ToolButton%1").arg(c.button)));
        EXPECT_TRUE(f->ChartBusy());
        EXPECT_EQ(m_task.Text(), QString::fromUtf8(c.label));
        ASSERT_TRUE(SpinUntil([&] { return !f->ChartBusy(); }));
        EXPECT_EQ(m_task.Text(), QString());
        EXPECT_EQ(m_task.GaugeValue(), 0);
        EXPECT_EQ(m_task.GaugeMaximum(), 48);

        QImage expected = Cleared(bitmap.size());
        (c.mode == 2 ? DrawLabChart : DrawUVChart)(c.button == 1 ? normal : raw, expected.width(), expected.height(),
                                                   expected, c.space, c.button - 1, {});
        EXPECT_EQ(bitmap, expected);
    }
}

// A request whose file is gone before it ends, or that a newer one replaces, leaves no trace.
TEST_F(HistogramFrameTest, StaleChartDropped)
{
    auto f = NewFrame();
    f->m_fileName = WriteJpeg();
    f->ChangeModeClick(3);
    int done = 0;
    QObject::connect(f.get(), &THistogramFrame::ChartDone, [&] { ++done; });

    Click(f->ToolButton(QStringLiteral("ToolButton1")));
    ASSERT_TRUE(f->ChartBusy());
    f->ClearHistogram();
    EXPECT_FALSE(f->ChartBusy());
    EXPECT_EQ(m_task.Text(), QString());
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(f->PanelBitmap(), Cleared(f->PanelBitmap().size()));

    // Two requests in a row: only the second one is drawn.
    f->m_fileName = m_dir.filePath(QStringLiteral("chart.jpg"));
    f->ColorChange(1);
    f->ColorChange(2);
    ASSERT_TRUE(SpinUntil([&] { return !f->ChartBusy(); }));
    SpinUntil([] { return false; }, 200);
    EXPECT_EQ(done, 1);

    // A file that cannot be decoded: dropped, the task area cleared.
    f->m_fileName = m_dir.filePath(QStringLiteral("missing.jpg"));
    f->RedrawPanel();
    ASSERT_TRUE(SpinUntil([&] { return !f->ChartBusy(); }));
    EXPECT_EQ(done, 2);
    EXPECT_EQ(m_task.Text(), QString());
    EXPECT_EQ(f->PanelBitmap(), Cleared(f->PanelBitmap().size()));
}

// The cloud is built once; dragging with the left button turns it and only re-projects the points.
TEST_F(HistogramFrameTest, CloudBuildAndRotation)
{
    auto f = NewFrame();
    f->m_fileName = WriteJpeg();
    f->ChangeModeClick(4); // no decode button yet: only the hue ring, "Not Selected"
    EXPECT_FALSE(f->ChartBusy());
    EXPECT_EQ(f->Cloud().Points.size(), 180u);
    EXPECT_EQ(f->CloudBuilds(), 1);
    Click(f->ToolButton(QStringLiteral("ToolButton1")));
    ASSERT_TRUE(SpinUntil([&] { return !f->ChartBusy(); }));
    ASSERT_TRUE(f->Cloud().Built);
    EXPECT_EQ(f->Cloud().Points.size(), 64u * 48u + 180u); // every pixel of a picture under 100 rows
    EXPECT_EQ(f->CloudBuilds(), 2);
    const QImage first = f->PanelBitmap();
    EXPECT_EQ(first.size(), f->HistImage()->size());
    EXPECT_EQ(first.pixel(0, 0), 0xFF000000u);
    int lit = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            lit += first.pixel(x, y) != 0xFF000000u;
    EXPECT_GT(lit, 100);

    QWidget* image = f->HistImage();
    const QPoint start(20, 20);
    Mouse(image, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    const struct {
        int dx, dy;
        Qt::MouseButtons buttons;
        int alpha, beta;
    } moves[] = {
        {0, 400, Qt::LeftButton, 230, 260},                      // 590 turns to 230
        {20, 40, Qt::LeftButton, 230, 240},
        {50, 50, Qt::RightButton, 230, 240},                     // only the left button turns
        {50, 50, Qt::LeftButton | Qt::RightButton, 230, 240},
        {5000, 1000, Qt::LeftButton, 110, 300},                  // far beyond one turn
        {-5000, -1000, Qt::LeftButton, 270, 220},
    };
    for (const auto& m : moves) {
        Mouse(image, QEvent::MouseMove, start + QPoint(m.dx, m.dy), Qt::NoButton, m.buttons);
        EXPECT_EQ(f->Cloud().Alpha, m.alpha) << m.dx << "," << m.dy;
        EXPECT_EQ(f->Cloud().Beta, m.beta) << m.dx << "," << m.dy;
    }
    EXPECT_NE(f->PanelBitmap(), first);
    EXPECT_EQ(f->CloudBuilds(), 2);

    // A resize re-projects the same cloud at the new size.
    f->resize(420, 300);
    QApplication::processEvents();
    EXPECT_EQ(f->PanelBitmap().size(), f->HistImage()->size());
    EXPECT_EQ(f->CloudBuilds(), 2);
    // ... but not while the main window holds the size.
    f->m_resizeLock = true;
    f->resize(300, 200);
    QApplication::processEvents();
    EXPECT_NE(f->PanelBitmap().size(), f->HistImage()->size());
    f->m_resizeLock = false;

    // Without a decode button only the hue ring is kept.
    Click(f->ToolButton(QStringLiteral("ToolButton1")));
    EXPECT_FALSE(f->ChartBusy());
    EXPECT_EQ(f->Cloud().Points.size(), 180u);
    EXPECT_EQ(f->CloudBuilds(), 3);
    EXPECT_EQ(f->Cloud().Alpha, 270); // the view stays turned

    f->RegSave();
    EXPECT_FALSE(f->Cloud().Built);
    EXPECT_TRUE(f->Cloud().Points.empty());
}

// Closing the panel while a worker runs stops and joins it.
TEST_F(HistogramFrameTest, DestroyWhileBuilding)
{
    QFile big(m_dir.filePath(QStringLiteral("big.jpg")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(HalvesJpeg(QSize(1600, 1200), Qt::red, Qt::green));
    big.close();
    for (int mode : {2, 4}) {
        auto f = NewFrame();
        f->m_fileName = big.fileName();
        f->ChangeModeClick(mode);
        Click(f->ToolButton(QStringLiteral("ToolButton1")));
        EXPECT_TRUE(f->ChartBusy());
        f.reset();
        QApplication::processEvents(); // the queued results of the gone frame are dropped
    }
}
