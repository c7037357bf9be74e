/*
 * Looks for signs of kernel PPP in the file system, first for the running kernel, then among its
 * modules on disk, and loads nothing itself.
 */
#include "platform/KernelPpp.h"

#include "platform/SystemPaths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/utsname.h>

bool kernelHasPpp(const SystemPaths &paths, const QString &kernelRelease)
{
    if (QFileInfo::exists(paths.at(QStringLiteral("/dev/ppp"))) ||
        QFileInfo(paths.at(QStringLiteral("/sys/module/ppp_generic"))).isDir())
        return true;
    // The release becomes one folder name in the path below, so a slash would lead elsewhere.
    if (kernelRelease.isEmpty() || kernelRelease.contains(u'/'))
        return false;
    // modules.devname names the modules that own a device node: "ppp_generic ppp c108:0".
    QFile devname(paths.at(QStringLiteral("/lib/modules/%1/modules.devname").arg(kernelRelease)));
    if (!devname.open(QIODevice::ReadOnly))
        return false;
    while (!devname.atEnd()) {
        // The trailing space keeps a longer module name from matching.
        if (devname.readLine().startsWith("ppp_generic "))
            return true;
    }
    return false;
}

QString runningKernelRelease()
{
    struct utsname name = {};
    // On failure the empty release leaves kernelHasPpp only its first two tests.
    if (::uname(&name) != 0)
        return {};
    return QString::fromLocal8Bit(name.release);
}
