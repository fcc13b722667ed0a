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

const QString kMultiKey = QStringLiteral("\\Software\\Fenla\\Multi");

} // namespace

void TMultiForm::CreateColourActions()
{
    QMenu* menu = menuBar()->addMenu(QStringLiteral("色情報"));
    menu->setObjectName(QStringLiteral("N1"));
    N3 = menu->addAction(QStringLiteral("表示する"));
    N3->setObjectName(QStringLiteral("N3"));
    N3->setCheckable(true);
    connect(N3, &QAction::triggered, this, [this] { N3Click(); });
    menu->addSeparator();
    sRGB1 = menu->addAction(QStringLiteral("sRGB"));
    sRGB1->setObjectName(QStringLiteral("sRGB1"));
    AdobeRGB1 = menu->addAction(QStringLiteral("AdobeRGB"));
    AdobeRGB1->setObjectName(QStringLiteral("AdobeRGB1"));
    auto* spaces = new QActionGroup(this);
    for (QAction* space : {sRGB1, AdobeRGB1}) {
        space->setCheckable(true);
        spaces->addAction(space);
    }
    sRGB1->setChecked(true);
    connect(sRGB1, &QAction::triggered, this, &TMultiForm::sRGB1Click);
    connect(AdobeRGB1, &QAction::triggered, this, &TMultiForm::AdobeRGB1Click);

    // The bar sits between the panes and the button strip, hidden until it is asked for.
    FColourBar = new QWidget(centralWidget());
    FColourBar->setObjectName(QStringLiteral("Panel3"));
    FColourBar->setFixedHeight(18);
    auto* row = new QHBoxLayout(FColourBar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    FColourCaption = new QLabel(QStringLiteral("色情報"), FColourBar);
    FColourCaption->setObjectName(QStringLiteral("Panel3Caption"));
    FColourCaption->setFixedWidth(148);
    row->addWidget(FColourCaption);
    const int valueWidth = std::max(18, fontMetrics().horizontalAdvance(QStringLiteral("-000")));
    const char* captions[] = {"R", "G", "B", "L", "a", "b", "L", "u", "v"};
    for (size_t i = 0; i < FColourValues.size(); ++i) {
        row->addWidget(new QLabel(QString::fromLatin1(captions[i]), FColourBar));
        auto* value = new QLabel(QStringLiteral("000"), FColourBar);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFixedWidth(valueWidth);
        FColourValues[i] = value;
        row->addWidget(value);
        if (i % 3 == 2)
            row->addSpacing(8);
    }
    FColourSpace = new QLabel(ReadoutSpaceText(false), FColourBar);
    FColourSpace->setObjectName(QStringLiteral("Label27"));
    row->addWidget(FColourSpace);
    row->addStretch(1);
    FColourBar->hide();
    static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(1, FColourBar);

    for (int k = 0; k < kPaneCount; ++k)
        connect(FPanes[static_cast<size_t>(k)]->View(), &TPictureView::BitmapMouseMove, this,
                [this, k](int x, int y) { I1MouseMove(k, x, y); });
}

void TMultiForm::ReadColourSettings()
{
    // A missing value ends the reading: without "showColor" the colour space is not read either.
    TRegistry reg;
    bool show = false, adobe = false;
    ReadRegGroup(reg, kMultiKey, {{"showColor", &show}, {"AdobeRGB", &adobe}});
    if (show)
        N3Click();
    if (adobe)
        AdobeRGB1Click();
}

void TMultiForm::WriteColourSettings()
{
    TRegistry reg;
    bool show = N3->isChecked(), adobe = AdobeRGB1->isChecked();
    WriteRegGroup(reg, kMultiKey, {{"showColor", &show}, {"AdobeRGB", &adobe}});
}

bool TMultiForm::ColourBarShown() const { return N3->isChecked(); }

QString TMultiForm::ColourBarText() const
{
    QStringList parts{FColourCaption->text()};
    for (const QLabel* value : FColourValues)
        parts << value->text();
    parts << FColourSpace->text();
    return parts.join(QLatin1Char(' '));
}

void TMultiForm::N3Click()
{
    const bool show = !FColourBar->isVisibleTo(this);
    N3->setChecked(show);
    FColourBar->setVisible(show);
}

void TMultiForm::sRGB1Click()
{
    sRGB1->setChecked(true);
    FColourSpace->setText(ReadoutSpaceText(false));
}

void TMultiForm::AdobeRGB1Click()
{
    AdobeRGB1->setChecked(true);
    FColourSpace->setText(ReadoutSpaceText(true));
}

void TMultiForm::I1MouseMove(int k, int x, int y)
{
    if (k < 0 || k >= kPaneCount || FLoading[static_cast<size_t>(k)])
        return; // the picture is not in yet
    const QImage& picture = FPanes[static_cast<size_t>(k)]->View()->Bitmap();
    if (FPaths[static_cast<size_t>(k)].isEmpty())
        return; // the black square of an empty pane is no picture
    const std::optional<TPixelValues> v = PixelValues(picture, x, y, AdobeRGB1->isChecked());
    if (!v)
        return;
    FColourCaption->setText(QStringLiteral("%1枚目 :  (%2,%3)").arg(k + 1).arg(x).arg(y));
    const int values[] = {v->Red, v->Green, v->Blue, v->LabL, v->LabA, v->LabB, v->LuvL, v->LuvU, v->LuvV};
    for (size_t i = 0; i < FColourValues.size(); ++i)
        FColourValues[i]->setText(QString::number(values[i]));
}
