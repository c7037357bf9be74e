#pragma once

#include <QWidget>

class AppModel;

// Placeholder until the real status view lands: an empty widget.
class StatusView : public QWidget
{
    Q_OBJECT

public:
    explicit StatusView(AppModel &model, QWidget *parent = nullptr);
};
