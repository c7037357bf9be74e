#pragma once

#include <QDialog>

class AppModel;

// Placeholder until the real sheet lands: a Close button and nothing else.
class ConfigEditorView : public QDialog
{
    Q_OBJECT

public:
    explicit ConfigEditorView(AppModel &model, QWidget *parent = nullptr);
};
