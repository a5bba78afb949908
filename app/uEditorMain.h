#pragma once
#include <QMainWindow>

// The editor's main window.
class TFrmEditor : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrmEditor(QWidget *parent = nullptr);
};
