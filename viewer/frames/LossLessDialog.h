#pragma once
// The options of the lossless JPEG turn: the angle (each file's own display rotation or a fixed one)
// and what becomes of the file (replaced, replaced with the original sent to the trash, or saved
// under a new name), with the modification time kept on request. The choices are kept in the
// settings from one use to the next.
#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;

class TLossLessDialog : public QDialog {
    Q_OBJECT
public:
    explicit TLossLessDialog(QWidget* parent = nullptr); // FormCreate: reads the kept choices
    ~TLossLessDialog() override;                         // FormDestroy: keeps them

    // The quarter turns clockwise that the chosen angle adds to the picture as it is shown: 0 when
    // each file is turned by its own display rotation (Def) or nothing is chosen.
    int ChosenQuarters() const;
    // What becomes of the files: a TRotateOutcome.
    int Outcome() const;

    QRadioButton* Def;
    QRadioButton* Rolate90;
    QRadioButton* Rolate180;
    QRadioButton* Rolate270;
    QRadioButton* Rewrite;
    QRadioButton* Trashbox;
    QRadioButton* Rename;
    QCheckBox* time;
    QCheckBox* Conform;
    QPushButton* bok;
    QPushButton* bcancel;

protected:
    void keyPressEvent(QKeyEvent* e) override; // FormKeyDown: Enter is OK, Escape cancels
};
