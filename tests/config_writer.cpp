// Saves settings in a loop until it is killed: the crash test kills it at random moments.
#include "platform/SystemPaths.h"
#include "settings/ConfigStore.h"

#include <cstdio>
#include <sys/stat.h>

int main()
{
    // The most permissive umask: the files it leaves must still be private.
    ::umask(0);
    const SystemPaths paths;
    // Big enough that a torn write would show.
    const QString padding(8000, u'p');
    for (long n = 1;; ++n) {
        const QString tag = QString::number(n);
        const ConnectionConfig config{QStringLiteral("host-") + tag, QStringLiteral("user-") + tag,
                                      QStringLiteral("sealed-") + tag + padding,
                                      QStringLiteral("/usr/sbin/sstpc")};
        const auto saved = ConfigStore::save(config, paths);
        if (!saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error().errorDescription()));
            return 1;
        }
        if (n == 1) {
            std::puts("saving");
            std::fflush(stdout);
        }
    }
}
