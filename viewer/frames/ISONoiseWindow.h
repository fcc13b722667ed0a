#pragma once
// The noise-information window: created hidden at start and kept for the whole run; selecting a
// region of a shown picture writes its statistics into it.
#include <QWidget>

class TISONoiseWindow : public QWidget {
    Q_OBJECT
public:
    explicit TISONoiseWindow(QWidget* parent = nullptr);
};
