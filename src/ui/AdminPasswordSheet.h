#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the account password that sudo needs to start the tunnel client as root. Hands it to
// its creator's action and forgets it; it never stores or logs it.
class AdminPasswordSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 360;

    // What the password is for: starting the tunnel, or stopping one an earlier run left running.
    enum class Purpose
    {
        connect,
        // sudo did not take the last one
        connectAgain,
        stopLeftover
    };

    void setPurpose(Purpose purpose);

    explicit AdminPasswordSheet(std::function<void(const QString &)> onSubmit, QWidget *parent = nullptr);
    ~AdminPasswordSheet() override;

    // Field cleared, sheet closed (accept()), then onSubmit once with the exact text. Nothing
    // happens while the field is empty, so a Return that reaches both the field and the default
    // button still hands the password on once, nor while it holds what sudo could not read whole
    // (said below the field).
    void submit();

    void done(int result) override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::function<void(const QString &)> m_onSubmit;
    QLabel *m_message;
    QLineEdit *m_password;
    QLabel *m_problem;
    QPushButton *m_connect;
};
