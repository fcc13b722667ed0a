/*
 * Builds the about box: a frameless, fixed-size white dialog with the title, version and credit
 * labels stacked between two stretches, and a default OK button below them. The three mouse
 * handlers work together so that a left-button drag anywhere moves the box. A press asks the
 * window system to move it, and otherwise records where the pointer took hold. Moves then place
 * the box under the pointer until the left button is released.
 */
#include "viewer/frames/VerInfo.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const char* const kCredits =
    "写真の確認と整理のためのビューア\n\n"
    "Qt, libjpeg-turbo, libpng, zlib, libdeflate, OpenJPEG, Little CMS を使用しています。";
}

TVerInfo::TVerInfo(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("バージョン情報"));
    // A fixed size keeps the stretches from growing, so the labels stay centred between the
    // margins.
    setFixedSize(399, 324);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    Title = new QLabel(QStringLiteral("Orvi"));
    QFont big = Title->font();
    big.setPointSize(big.pointSize() * 3);
    big.setBold(true);
    Title->setFont(big);
    Title->setAlignment(Qt::AlignCenter);
    VerText = new QLabel(QStringLiteral("Version 1.60 Beta2"));
    VerText->setAlignment(Qt::AlignCenter);
    Credits = new QLabel(QString::fromUtf8(kCredits));
    Credits->setWordWrap(true);
    Credits->setAlignment(Qt::AlignCenter);
    // Plain text, so no label is read as rich text.
    for (QLabel* l : {Title, VerText, Credits})
        l->setTextFormat(Qt::PlainText);
    OKButton = new QPushButton(QStringLiteral("&OK"));
    // As the default button, OK also answers Enter; QDialog turns Escape into reject, which also
    // closes the box.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->addStretch(1);
    layout->addWidget(Title);
    layout->addWidget(VerText);
    layout->addSpacing(16);
    layout->addWidget(Credits);
    layout->addStretch(1);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
}

// The labels pass their presses on to the box, so the whole box is a handle. The window system
// moves the box where it can; elsewhere the box follows the pointer itself.
void TVerInfo::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(e);
        return;
    }
    // Accepted, so the press does not go on to the parent widget.
    e->accept();
    // startSystemMove returns false where the window system cannot move the window; then the
    // handlers below move it themselves.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    // The pointer's offset from the frame's top left corner; move() places that corner, so the box
    // keeps its grip point under the pointer.
    m_grab = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TVerInfo::mouseMoveEvent(QMouseEvent* e)
{
    // A move without a drag under way, or with the left button already up, goes to QDialog.
    if (!m_dragging || !(e->buttons() & Qt::LeftButton)) {
        QDialog::mouseMoveEvent(e);
        return;
    }
    e->accept();
    move(e->globalPosition().toPoint() - m_grab);
}

void TVerInfo::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_dragging = false;
    QDialog::mouseReleaseEvent(e);
}
