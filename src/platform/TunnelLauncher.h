#pragma once

#include <QString>
#include <QStringView>

class SystemPaths;

// The root-side program the package installs for sudo to run in place of the tunnel client: it
// checks every field as root and starts only the tunnel.
namespace TunnelLauncher {

// Where the package installs it; its sudo rule names the same path.
QString installPath();
// The launcher's path when it is installed as sudo may safely run it: a root-owned executable in
// root-owned folders that nobody else can change. Empty otherwise.
QString installed(const SystemPaths &paths);
// Its records of the tunnels it runs, one file per user and connection, readable by all.
inline constexpr QStringView records = u"/run/zelvo/tunnels";
// What its network scripts changed beyond a tunnel's link, one note per user and connection.
QString networkStateDir();
// The group whose members may run it without a password.
inline constexpr QStringView group = u"zelvo";
// The name sudo and the group database know this account by, for the hint that adds it to the
// group; empty when it has none.
QString accountName();

} // namespace TunnelLauncher
