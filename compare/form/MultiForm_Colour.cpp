// The colour read-out bar: the pixel under the pointer in every pane, in RGB, L*a*b* and L*u'v' for
// sRGB or Adobe RGB, and the menu "色情報" that shows the bar and chooses the space. Both choices are
// kept in the program's settings.
#include "compare/form/MultiForm.h"

#include "compare/frames/ComparePane.h"
#include "picture/PictureView.h"
#include "platform/RegKey.h"
#include "viewer/core/PixelReadout.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

// The same key is used for reading and writing both colour choices.
const QString kMultiKey = QStringLiteral("\\Software\\Fenla\\Multi");

} // namespace

void TMultiForm::CreateColourActions()
{
    QMenu* menu = menuBar()->addMenu(QStringLiteral("色情報"));
    menu->setObjectName(QStringLiteral("N1"));
    ShowColourBarAction = menu->addAction(QStringLiteral("表示する"));
    ShowColourBarAction->setObjectName(QStringLiteral("N3"));
    ShowColourBarAction->setCheckable(true);
    // N3Click toggles from the bar's visibility and then sets the check itself, so the action's
    // own checked state is overridden.
    connect(ShowColourBarAction, &QAction::triggered, this, [this] { N3Click(); });
    menu->addSeparator();
    sRGB1 = menu->addAction(QStringLiteral("sRGB"));
    sRGB1->setObjectName(QStringLiteral("sRGB1"));
    AdobeRGB1 = menu->addAction(QStringLiteral("AdobeRGB"));
    AdobeRGB1->setObjectName(QStringLiteral("AdobeRGB1"));
    // The exclusive group keeps exactly one space checked; sRGB is the default.
    auto* spaces = new QActionGroup(this);
    for (QAction* space : {sRGB1, AdobeRGB1}) {
        space->setCheckable(true);
        spaces->addAction(space);
    }
    sRGB1->setChecked(true);
    connect(sRGB1, &QAction::triggered, this, &TMultiForm::sRGB1Click);
    connect(AdobeRGB1, &QAction::triggered, this, &TMultiForm::AdobeRGB1Click);

    // The bar sits between the panes and the button strip, hidden until it is asked for.
    m_colourBar = new QWidget(centralWidget());
    m_colourBar->setObjectName(QStringLiteral("Panel3"));
    m_colourBar->setFixedHeight(18);
    auto* row = new QHBoxLayout(m_colourBar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    m_colourCaption = new QLabel(QStringLiteral("色情報"), m_colourBar);
    m_colourCaption->setObjectName(QStringLiteral("Panel3Caption"));
    m_colourCaption->setFixedWidth(148);
    row->addWidget(m_colourCaption);
    // Each value label is at least 18 pixels wide, or wider if the window font needs more to fit
    // "-000".
    const int valueWidth = std::max(18, fontMetrics().horizontalAdvance(QStringLiteral("-000")));
    const char* captions[] = {"R", "G", "B", "L", "a", "b", "L", "u", "v"};
    for (size_t i = 0; i < m_colourValues.size(); ++i) {
        row->addWidget(new QLabel(QString::fromLatin1(captions[i]), m_colourBar));
        auto* value = new QLabel(QStringLiteral("000"), m_colourBar);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFixedWidth(valueWidth);
        m_colourValues[i] = value;
        row->addWidget(value);
        // Extra spacing follows indexes 2, 5 and 8, grouping RGB, L*a*b* and L*u'v'; the last
        // spacing sits before the space label.
        if (i % 3 == 2)
            row->addSpacing(8);
    }
    // The label starts with the sRGB text, matching the default check.
    m_colourSpace = new QLabel(ReadoutSpaceText(false), m_colourBar);
    m_colourSpace->setObjectName(QStringLiteral("Label27"));
    row->addWidget(m_colourSpace);
    row->addStretch(1);
    m_colourBar->hide();
    // Index 1 places the bar between the main panel (0) and the bottom strip.
    static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(1, m_colourBar);

    for (int k = 0; k < kPaneCount; ++k)
        connect(m_panes[static_cast<size_t>(k)]->View(), &TPictureView::BitmapMouseMove, this,
                [this, k](int x, int y) { I1MouseMove(k, x, y); });
}

void TMultiForm::ReadColourSettings()
{
    // A missing value ends the reading: without "showColor" the colour space is not read either.
    TRegistry reg;
    // Values not read stay false, so nothing is toggled.
    bool show = false, adobe = false;
    ReadRegGroup(reg, kMultiKey, {{"showColor", &show}, {"AdobeRGB", &adobe}});
    // N3Click toggles, so this shows the bar only because the bar is still hidden at this point.
    if (show)
        N3Click();
    if (adobe)
        AdobeRGB1Click();
}

void TMultiForm::WriteColourSettings()
{
    TRegistry reg;
    bool show = ShowColourBarAction->isChecked(), adobe = AdobeRGB1->isChecked();
    WriteRegGroup(reg, kMultiKey, {{"showColor", &show}, {"AdobeRGB", &adobe}});
}

bool TMultiForm::ColourBarShown() const { return ShowColourBarAction->isChecked(); }

QString TMultiForm::ColourBarText() const
{
    QStringList parts{m_colourCaption->text()};
    for (const QLabel* value : m_colourValues)
        parts << value->text();
    parts << m_colourSpace->text();
    return parts.join(QLatin1Char(' '));
}

void TMultiForm::N3Click()
{
    // IsVisibleTo(this) gives the bar's own state even before the window is shown, which happens
    // when the settings are read in the constructor.
    const bool show = !m_colourBar->isVisibleTo(this);
    ShowColourBarAction->setChecked(show);
    m_colourBar->setVisible(show);
}

void TMultiForm::sRGB1Click()
{
    // Checking in the exclusive group unchecks the other space, so a call from code keeps the menu
    // in step with the label.
    sRGB1->setChecked(true);
    m_colourSpace->setText(ReadoutSpaceText(false));
}

void TMultiForm::AdobeRGB1Click()
{
    AdobeRGB1->setChecked(true);
    m_colourSpace->setText(ReadoutSpaceText(true));
}

void TMultiForm::I1MouseMove(int k, int x, int y)
{
    // Out-of-range panes and panes still loading are skipped, so the bar keeps its previous
    // reading.
    if (k < 0 || k >= kPaneCount || m_loading[static_cast<size_t>(k)])
        return; // the picture is not in yet
    const QImage& picture = m_panes[static_cast<size_t>(k)]->View()->Bitmap();
    if (m_paths[static_cast<size_t>(k)].isEmpty())
        return; // the black square of an empty pane is no picture
    // The values are worked out in the space currently checked. When nothing comes back, the bar
    // is left unchanged.
    const std::optional<TPixelValues> v = PixelValues(picture, x, y, AdobeRGB1->isChecked());
    if (!v)
        return;
    // The pane number is 1-based: pane 0 at (12, 34) gives "1枚目 :  (12,34)".
    m_colourCaption->setText(QStringLiteral("%1枚目 :  (%2,%3)").arg(k + 1).arg(x).arg(y));
    // The order matches the value labels: R, G, B, L*, a*, b*, L*, u', v'.
    const int values[] = {v->Red, v->Green, v->Blue, v->LabL, v->LabA, v->LabB, v->LuvL, v->LuvU, v->LuvV};
    for (size_t i = 0; i < m_colourValues.size(); ++i)
        m_colourValues[i]->setText(QString::number(values[i]));
}
