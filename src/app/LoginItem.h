#pragma once

#include <QLoggingCategory>
#include <QObject>

class AutostartService;

Q_DECLARE_LOGGING_CATEGORY(lcLoginItem)

// The start-at-login switch: registers the application with the session's autostart service and
// mirrors the service's status in isEnabled.
class LoginItem : public QObject
{
    Q_OBJECT

public:
    explicit LoginItem(AutostartService &service, QObject *parent = nullptr);

    bool isEnabled() const { return m_isEnabled; }

    void setEnabled(bool enabled);
    // Re-reads the service's status, for a change made outside the application.
    void refresh();

signals:
    // Emitted when isEnabled changes. A switch that fails leaves it as it was and emits nothing, so
    // a control the user toggled reads isEnabled again itself.
    void isEnabledChanged();

private:
    void setIsEnabled(bool value);

    AutostartService &m_service;
    bool m_isEnabled = false;
};
