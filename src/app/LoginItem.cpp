/*
 * Switches the autostart entry through the service, then reads the status back, so isEnabled
 * follows what the service reports and not what was asked for.
 */
#include "app/LoginItem.h"

#include "platform/AutostartService.h"

Q_LOGGING_CATEGORY(lcLoginItem, "zelvo.loginitem")

LoginItem::LoginItem(AutostartService &service, QObject *parent) : QObject(parent), m_service(service)
{
    m_isEnabled = m_service.status() == AutostartService::Status::enabled;
}

void LoginItem::setEnabled(bool enabled)
{
    const zelvo::Result<void, QString> changed =
        enabled ? m_service.registerItem() : m_service.unregisterItem();
    if (!changed)
        qCWarning(lcLoginItem).noquote() << tr("Zelvo: login item change failed: ") + changed.error();
    // Checked even after a failed registration; until approval is given the status is not enabled,
    // so the switch stays off.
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
    // Keeps a refresh without a change from emitting the signal.
    if (m_isEnabled == value)
        return;
    m_isEnabled = value;
    emit isEnabledChanged();
}
