#pragma once

#include <QDialog>

class AppModel;

// Placeholder until the real sheet lands: a Close button and nothing else.
class SetupView : public QDialog
{
    Q_OBJECT

public:
    explicit SetupView(AppModel &model, QWidget *parent = nullptr);
};
