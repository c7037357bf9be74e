#pragma once

#include <QDialog>

#include <functional>

// Placeholder until the real sheet lands: a Close button and nothing else.
class AdminPasswordSheet : public QDialog
{
    Q_OBJECT

public:
    explicit AdminPasswordSheet(std::function<void(const QString &)> onSubmit, QWidget *parent = nullptr);
    void submit();

private:
    std::function<void(const QString &)> m_onSubmit;
};
