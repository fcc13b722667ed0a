#pragma once
// The compare window: up to nine panes of pictures kept in step.
#include <QMainWindow>

class TMultiForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMultiForm(QWidget* parent = nullptr);
};
