#include "viewer/frames/SummaryBox.h"

#include "viewer/core/FileBatch.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kShownRows = 12;      // rows of the list in sight before it scrolls
constexpr int kLineWidth = 720;     // a line longer than this is wrapped, not widened to
constexpr int kTextMargin = 4;      // text from the row's left and right edges

// Lays the text of Layout out in lines of Width, breaking a long line between words where it can and
// anywhere where it must (a deep path is one long word); the height the lines take.
qreal LayOut(QTextLayout& layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// Rows that wrap within the list's width: a line never reaches past the right edge, however long
// the path or the reason, and the list needs no sideways scrolling.
class TWrappedLines : public QStyledItemDelegate {
public:
    explicit TWrappedLines(QListWidget* list) : QStyledItemDelegate(list), m_list(list) {}

    // The height of Text in a row of the list's width (or of Width when given).
    int RowHeight(const QString& text, int width = -1) const
    {
        QTextLayout layout(text, m_list->font());
        const int w = (width < 0 ? m_list->viewport()->width() : width) - 2 * kTextMargin;
        return int(std::ceil(LayOut(layout, std::max(w, 40)))) + 2;
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return QSize(m_list->viewport()->width(), RowHeight(index.data().toString()));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();
        const QWidget* widget = o.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget); // background, selection, focus
        QTextLayout layout(text, o.font);
        LayOut(layout, std::max(o.rect.width() - 2 * kTextMargin, 40));
        const bool selected = o.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        layout.draw(painter, QPointF(o.rect.left() + kTextMargin, o.rect.top() + 1));
        painter->restore();
    }

private:
    QListWidget* m_list;
};
} // namespace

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
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->setResizeMode(QListView::Adjust); // rows wrap again when the box is resized
        m_list->setWordWrap(true);
        m_list->setTextElideMode(Qt::ElideNone);
        auto* rows = new TWrappedLines(m_list);
        m_list->setItemDelegate(rows);
        m_list->addItems(lines);
        const int frame = 2 * m_list->frameWidth();
        const int bar = m_list->verticalScrollBar()->sizeHint().width();
        // As wide as the longest line would be up to kLineWidth, beyond which lines wrap; as high as
        // the first kShownRows lines at that width, the screen permitting (FitScreen).
        int longest = 0;
        const QFontMetrics metrics(m_list->font());
        for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 1000); ++i)
            longest = std::max(longest, metrics.horizontalAdvance(lines[i]));
        const int width = std::min(longest + 2 * kTextMargin + 8, kLineWidth);
        int height = 0;
        for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), kShownRows); ++i)
            height += rows->RowHeight(lines[i], width);
        m_list->setFixedHeight(height + frame + 2);
        m_list->setMinimumWidth(width + frame + (lines.size() > kShownRows ? bar : 0));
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
        // The list gives way first: fewer rows in sight, narrower rows that wrap.
        const int chrome = layout()->sizeHint().height() - m_list->maximumHeight();
        const int row = std::max(1, QFontMetrics(m_list->font()).height());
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
