#include "viewer/frames/SummaryBox.h"

#include "viewer/core/FileBatch.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kShownRows = 12; // rows of the list in sight before it scrolls
}

TSummaryBox::TSummaryBox(QWidget* parent, const QString& caption, const QString& heading, const QString& listTitle,
                         const QStringList& lines, QMessageBox::Icon icon)
    : QDialog(parent), m_icon(icon)
{
    setObjectName(QStringLiteral("SummaryBox"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("Icon"));
    const QStyle::StandardPixmap pixmap = icon == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
                                          : icon == QMessageBox::Warning ? QStyle::SP_MessageBoxWarning
                                                                         : QStyle::SP_MessageBoxInformation;
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    iconLabel->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(side, side));
    iconLabel->setAlignment(Qt::AlignTop);
    top->addWidget(iconLabel, 0, Qt::AlignTop);
    m_heading = new QLabel(heading, this);
    m_heading->setObjectName(QStringLiteral("Heading"));
    m_heading->setWordWrap(true);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_heading->setMinimumWidth(360);
    top->addWidget(m_heading, 1);
    layout->addLayout(top);
    if (!lines.isEmpty()) {
        if (!listTitle.isEmpty())
            layout->addWidget(new QLabel(listTitle, this));
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("Lines"));
        m_list->setUniformItemSizes(true);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_list->addItems(lines);
        const int row = std::max(1, m_list->sizeHintForRow(0));
        const int frame = 2 * m_list->frameWidth();
        // As high as the lines or kShownRows of them, whichever is less; as wide as the longest line
        // would be, the screen permitting (FitScreen).
        m_list->setFixedHeight(row * int(std::min<qsizetype>(lines.size(), kShownRows)) + frame
                               + m_list->horizontalScrollBar()->sizeHint().height());
        m_list->setMinimumWidth(std::min(m_list->sizeHintForColumn(0) + frame + 24, 900));
        layout->addWidget(m_list, 1);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    FitScreen();
}

TSummaryBox::TSummaryBox(QWidget* parent, const QString& caption, const TBatchSummary& summary)
    : TSummaryBox(parent, caption, summary.Heading, summary.ListTitle, summary.Lines,
                  summary.Failure ? QMessageBox::Warning : QMessageBox::Information)
{
}

QString TSummaryBox::Heading() const { return m_heading->text(); }

// The box no larger than the screen's free area (a margin left around it), whatever the lines.
void TSummaryBox::FitScreen()
{
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize room = screen->availableGeometry().size() * 9 / 10;
    if (m_list) {
        // The list gives way first: fewer rows in sight, a narrower line that scrolls.
        const int chrome = layout()->sizeHint().height() - m_list->maximumHeight();
        const int row = std::max(1, m_list->sizeHintForRow(0));
        const int spare = room.height() - chrome;
        if (m_list->maximumHeight() > spare)
            m_list->setFixedHeight(std::max(row * 3, spare));
        m_list->setMinimumWidth(std::min(m_list->minimumWidth(), room.width() - 2 * layout()->contentsMargins().left()));
    }
    setMaximumSize(room);
    resize(sizeHint().boundedTo(room));
}

void TSummaryBox::showEvent(QShowEvent* e)
{
    FitScreen();
    QDialog::showEvent(e);
}
