#include "platform/KernelPpp.h"

#include "common/BoundedFile.h"
#include "platform/SystemPaths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/utsname.h>

bool kernelHasPpp(const SystemPaths &paths, const QString &kernelRelease)
{
    if (QFileInfo::exists(paths.at(QStringLiteral("/dev/ppp"))) ||
        QFileInfo(paths.at(QStringLiteral("/sys/module/ppp_generic"))).isDir())
        return true;
    if (kernelRelease.isEmpty() || kernelRelease.contains(u'/'))
        return false;
    // modules.devname names the modules that own a device node: "ppp_generic ppp c108:0".
    const QByteArray devname = boundedFile::readOrEmpty(
        paths.at(QStringLiteral("/lib/modules/%1/modules.devname").arg(kernelRelease)), 1 << 20);
    for (const QByteArray &line : devname.split('\n')) {
        if (line.startsWith("ppp_generic "))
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
