#pragma once

#include <QString>

class SystemPaths;

// Whether this kernel can run PPP: /dev/ppp is there, the ppp_generic module is loaded (or built
// in), or the module ships with the running kernel, in which case opening /dev/ppp loads it.
bool kernelHasPpp(const SystemPaths &paths, const QString &kernelRelease);
// uname's release, such as "6.1.0-28-amd64".
QString runningKernelRelease();
