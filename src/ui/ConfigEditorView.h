#pragma once

#include <QDialog>

#include <memory>
#include <optional>

class AppModel;
class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The sheet in which the user enters the one saved connection: server, user name and password.
// Loads the model's values every time it is shown; a successful Save accepts, Cancel or Escape rejects.
class ConfigEditorView : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;

    // "Show config file" goes to the model's file browser.
    explicit ConfigEditorView(AppModel &model, QWidget *parent = nullptr);
    ~ConfigEditorView() override;

    void done(int result) override;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void save();
    void setShowPassword(bool value);
    void setError(std::optional<QString> value);
    void showPin();
    void clearEntries();
    void drawSymbols();

    AppModel &m_model;
    bool m_showPassword = false;
    std::optional<QString> m_error;

    QLineEdit *m_server;
    QWidget *m_pin;
    QLabel *m_pinLabel;
    QLineEdit *m_username;
    QLineEdit *m_password;
    QCheckBox *m_reconnect;
    QCheckBox *m_startAtLogin;
    // All traffic, or only the listed networks (and the domains for the VPN's name servers).
    QCheckBox *m_allTraffic;
    QCheckBox *m_blockIpv6;
    QLineEdit *m_networks;
    QLineEdit *m_domains;
    QFormLayout *m_form;
    void showRouting();
    QToolButton *m_eye;
    QLabel *m_lock;
    QLabel *m_errorLabel;
    QWidget *m_body = nullptr;
    QPushButton *m_save;
};
