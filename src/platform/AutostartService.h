#pragma once

#include "common/Result.h"
#include "platform/SystemPaths.h"

#include <QCoreApplication>
#include <QString>

// Starting the application when the user logs in.
class AutostartService
{
public:
    // The states of the application's start at login. An XDG entry is only ever enabled or not
    // registered; the other two belong to services that ask the user first or lose the entry.
    enum class Status
    {
        notRegistered,
        enabled,
        requiresApproval,
        notFound
    };

    virtual ~AutostartService() = default;

    // Each gives the reason when the change failed.
    virtual zelvo::Result<void, QString> registerItem() = 0;
    virtual zelvo::Result<void, QString> unregisterItem() = 0;
    virtual Status status() const = 0;
    // Where the user approves login items; nothing to open where no approval exists.
    virtual void openSystemSettingsLoginItems() {}
};

// The desktop session's autostart entry: $XDG_CONFIG_HOME/autostart/zelvo.desktop.
// Enabled while the entry is there, not Hidden=true and not X-GNOME-Autostart-enabled=false;
// approval is never needed.
class XdgAutostartService : public AutostartService
{
    Q_DECLARE_TR_FUNCTIONS(XdgAutostartService)

public:
    struct Options
    {
        SystemPaths paths;  // where the user's config folder is
        QString executable; // what the entry starts; empty: this executable
    };

    explicit XdgAutostartService(Options options);

    QString entryPath() const;
    // The entry's Exec value: the executable by absolute path with ZELVO_START_HIDDEN=1 in its
    // environment, quoted and escaped by the desktop-entry rules.
    static QString execValue(const QString &executable);

    zelvo::Result<void, QString> registerItem() override;
    zelvo::Result<void, QString> unregisterItem() override;
    Status status() const override;

private:
    static QByteArray entryText(const QString &executable);

    Options m_options;
};
