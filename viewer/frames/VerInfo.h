#pragma once
// The about box: a borderless white box with the program's name, its version and the credits. The
// box is moved by dragging it anywhere with the left mouse button; Enter and Escape close it like
// "&OK".
#include <QDialog>
#include <QPoint>

class QLabel;
class QPushButton;

class TVerInfo : public QDialog {
    Q_OBJECT
public:
    explicit TVerInfo(QWidget* parent = nullptr);

    QLabel* Title;   // the program's name, drawn large (the box has no picture of its own)
    QLabel* VerText; // "Version 1.60 Beta2"
    QLabel* Credits;
    QPushButton* OKButton;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_dragging = false;
    QPoint m_grab; // where the box was taken, from its top left corner
};
