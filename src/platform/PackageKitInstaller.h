#pragma once

#include "platform/PackageInstaller.h"

#include <QDBusConnection>

// PackageKit on the given bus (the system bus in the application): one transaction resolves the
// names, a second installs what is not installed yet, and polkit asks the user.
class PackageKitInstaller final : public PackageInstaller
{
public:
    explicit PackageKitInstaller(QDBusConnection bus);

    bool available() const override;
    void install(const QStringList &packages, Events events) override;

    static constexpr const char service[] = "org.freedesktop.PackageKit";

private:
    QDBusConnection m_bus;
};
