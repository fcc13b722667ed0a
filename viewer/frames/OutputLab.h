#pragma once
// The depth of the L*a*b* export: 8 or 16 bits per channel. The choice is kept in the settings
// (OutputLab, "mode": "16" or "8") from one use to the next.
#include <QDialog>

class QPushButton;
class QRadioButton;

class TOutputLab : public QDialog {
    Q_OBJECT
public:
    explicit TOutputLab(QWidget* parent = nullptr); // takes the kept choice
    ~TOutputLab() override;                         // keeps the choice, whether OK or not

    bool Bits16() const;

    QRadioButton* bit8;
    QRadioButton* bit16;
    QPushButton* bok;
    QPushButton* bcancel;

protected:
    void keyPressEvent(QKeyEvent* e) override; // Enter anywhere is OK
};
