#pragma once
// The noise-information window: created hidden at start and kept for the whole run; selecting a
// region of a shown picture writes its statistics into it. Once shown it sits in the information
// side, in place of the information tree.
#include <QWidget>

class QPlainTextEdit;

class TISONoiseWindow : public QWidget {
    Q_OBJECT
public:
    explicit TISONoiseWindow(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1() const { return m_memo; }

private:
    QPlainTextEdit* m_memo;
};
