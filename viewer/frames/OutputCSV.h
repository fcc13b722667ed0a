#pragma once
// The choice of the image-information CSV's content: the detail list's columns alone, with the
// camera model, or with the GPS position. Starts on the columns alone each time; keeps nothing.
#include <QDialog>

class QButtonGroup;
class QPushButton;
class QRadioButton;

class TOutputCSV : public QDialog {
    Q_OBJECT
public:
    explicit TOutputCSV(QWidget* parent = nullptr);

    // The chosen item: a TCsvMode.
    int Mode() const;
    void SetMode(int mode);

    QButtonGroup* mode;
    QPushButton* bok;
    QPushButton* bcancel;
};
