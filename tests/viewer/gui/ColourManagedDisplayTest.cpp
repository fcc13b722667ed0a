// The colour-managed display and its settings dialog, driven through the main window.
#include "viewer/form/MainForm.h"

#include "colour/ColourManagement.h"
#include "picture/PictureView.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/frames/ICCDialog.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

#include <lcms2.h>

using namespace viewer_test;

namespace {

// The built-in Adobe RGB profile's bytes.
QByteArray AdobeProfileBytes()
{
    const TCmsProfile p = BuiltInProfile(QStringLiteral("AdobeRGB"));
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(static_cast<cmsHPROFILE>(p.get()), nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(static_cast<cmsHPROFILE>(p.get()), bytes.data(), &size);
    return bytes;
}

// Jpeg with Profile in one APP2 segment right after SOI.
QByteArray WithProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    QByteArray segment("\xFF\xE2", 2);
    const int length = 2 + 14 + int(profile.size());
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += QByteArray("ICC_PROFILE\0", 12);
    segment += char(1);
    segment += char(1);
    segment += profile;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

class ColourManagedDisplayTest : public MainWindowTest {
protected:
    static const QImage& Shown(TForm1& f) { return f.PicturePage()->View()->Bitmap(); }
    static bool Checked(TForm1& f, const char* name) { return f.FindAction(QString::fromLatin1(name))->isChecked(); }
    // Runs the settings dialog, letting Edit change it, and presses OK.
    static void Setup(TForm1& f, const std::function<void(TICCDialog&)>& edit)
    {
        f.RunDialog = [&](QDialog& d) {
            edit(static_cast<TICCDialog&>(d));
            return true;
        };
        f.FindAction(QStringLiteral("N43"))->trigger();
    }
};

} // namespace

// F12 converts through the embedded profile and F5 gives the plain picture back; the display stays
// on for the next picture; a configured profile that is gone fails visibly and leaves the picture.
TEST_F(ColourManagedDisplayTest, EmbeddedProfileStepAndFailure)
{
    const QImage picture = QuartersPicture(QSize(64, 48), {QColor(200, 30, 40), QColor(30, 200, 60),
                                                           QColor(20, 40, 210), QColor(128, 128, 128)});
    Write(QStringLiteral("a.jpg"), WithProfile(JpegOf(picture), AdobeProfileBytes()));
    Write(QStringLiteral("b.jpg"), JpegOf(picture));
    auto f = OpenWindow();
    Open(*f, 0);
    const QImage plain = Shown(*f);
    f->FindAction(QStringLiteral("ColorManagement"))->trigger();
    EXPECT_EQ(f->TaskText(), QStringLiteral("ICM(内蔵)"));
    EXPECT_TRUE(Checked(*f, "ColorManagement"));
    EXPECT_NE(Shown(*f), plain) << "Adobe RGB shown on an sRGB monitor looks different";
    EXPECT_TRUE(Near(Shown(*f).pixelColor(48, 36), plain.pixelColor(48, 36), 6)) << "neutral grey stays grey";
    f->FindAction(QStringLiteral("cnl_all1"))->trigger();
    EXPECT_EQ(Shown(*f), plain);
    EXPECT_FALSE(Checked(*f, "ColorManagement"));

    // On again, then the next picture (no profile: the configured sRGB input) keeps the display.
    f->FindAction(QStringLiteral("ColorManagement"))->trigger();
    Open(*f, 1);
    EXPECT_TRUE(Checked(*f, "ColorManagement"));
    EXPECT_EQ(f->TaskText(), QStringLiteral("ICM"));

    // A configured input profile that no longer exists.
    Setup(*f, [&](TICCDialog& d) {
        d.openicmfile(m_dir.filePath(QStringLiteral("gone.icc")));
        d.useicc->setChecked(false);
    });
    EXPECT_EQ(f->Settings().Cms.InputProfileName, m_dir.filePath(QStringLiteral("gone.icc")));
    EXPECT_EQ(f->TaskText(), QStringLiteral("ICM(失敗)")) << "redone at once while shown";
    // The display stays asked for: the next picture, with its own profile, is managed.
    EXPECT_TRUE(Checked(*f, "ColorManagement"));
    EXPECT_FALSE(Checked(*f, "cnl_all1"));
    Setup(*f, [&](TICCDialog& d) { d.useicc->setChecked(true); });
    EXPECT_EQ(f->TaskText(), QStringLiteral("ICM(失敗)"));
    Open(*f, 0);
    EXPECT_TRUE(Checked(*f, "ColorManagement"));
    EXPECT_EQ(f->TaskText(), QStringLiteral("ICM(内蔵)"));
    EXPECT_NE(Shown(*f), plain);
}

// With "always" on, every open by command shows the managed picture; cancelling the dialog changes
// nothing.
TEST_F(ColourManagedDisplayTest, AlwaysOnAndCancel)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(32, 32), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    Setup(*f, [](TICCDialog& d) {
        d.enableicm->setChecked(true);
        d.openicmfile(QStringLiteral("AdobeRGB"));
        d.ICCMatch->setCurrentIndex(3);
    });
    EXPECT_TRUE(f->Settings().Cms.EnableICM);
    EXPECT_EQ(f->Settings().Cms.ICCMatch, 3);
    Open(*f, 0);
    EXPECT_TRUE(Checked(*f, "ColorManagement"));
    EXPECT_EQ(f->TaskText(), QStringLiteral("ICM"));

    const TCmsSettings before = f->Settings().Cms;
    f->RunDialog = [](QDialog& d) {
        static_cast<TICCDialog&>(d).UseWB->setChecked(false);
        return false;
    };
    f->FindAction(QStringLiteral("N43"))->trigger();
    EXPECT_EQ(f->Settings().Cms.UseWB, before.UseWB);
}

// The dialog's built-in choices and what it shows for them.
TEST(ICCDialog, BuiltInChoices)
{
    TICCDialog d(nullptr, QStringList{});
    TCmsSettings s;
    s.InputProfileName = QStringLiteral("AdobeRGB");
    s.OutputProfileName = QStringLiteral("/no/such/monitor.icc");
    s.ICCMatch = 2;
    s.UseWB = false;
    d.SetSettings(s);
    EXPECT_EQ(d.title1->text(), QStringLiteral("AdobeRGB 内蔵プロファイル"));
    EXPECT_TRUE(d.title2->text().isEmpty()) << "an unreadable file keeps what was shown";
    EXPECT_EQ(d.m_outputProfileName, s.OutputProfileName) << "but is still taken";
    for (QAction* a : d.input->actions())
        if (a->text() == QStringLiteral("NTSC 内蔵プロファイル"))
            a->trigger();
    EXPECT_EQ(d.m_inputProfileName, QStringLiteral("NTSC"));
    EXPECT_TRUE(d.desc1->text().isEmpty());
    const TCmsSettings back = d.Settings();
    EXPECT_EQ(back.InputProfileName, QStringLiteral("NTSC"));
    EXPECT_EQ(back.OutputProfileName, s.OutputProfileName);
    EXPECT_EQ(back.ICCMatch, 2);
    EXPECT_FALSE(back.UseWB);
}
