#include "app/LoginItem.h"

#include "platform/AutostartService.h"

Q_LOGGING_CATEGORY(lcLoginItem, "zelvo.loginitem")

LoginItem::LoginItem(AutostartService &service, QObject *parent) : QObject(parent), m_service(service)
{
    m_isEnabled = m_service.status() == AutostartService::Status::enabled;
}

void LoginItem::setEnabled(bool enabled)
{
    QString error;
    const bool changed = enabled ? m_service.registerItem(&error) : m_service.unregisterItem(&error);
    if (!changed)
        qCWarning(lcLoginItem).noquote() << tr("Zelvo: login item change failed: ") + error;
    if (enabled && m_service.status() == AutostartService::Status::requiresApproval)
        m_service.openSystemSettingsLoginItems();
    refresh();
}

void LoginItem::refresh()
{
    setIsEnabled(m_service.status() == AutostartService::Status::enabled);
}

void LoginItem::setIsEnabled(bool value)
{
    if (m_isEnabled == value)
        return;
    m_isEnabled = value;
    emit isEnabledChanged();
}
