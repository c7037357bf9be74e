// The settings loader on arbitrary file contents: a record only from a JSON object with the four
// string values, and nothing else.
#include "settings/ConfigStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<ConnectionConfig> config = ConfigStore::parse(bytes);
    if (!config)
        return 0;
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (object.value(QLatin1StringView("server")).toString() != config->server ||
        object.value(QLatin1StringView("username")).toString() != config->username ||
        object.value(QLatin1StringView("passwordEncrypted")).toString() != config->passwordEncrypted ||
        object.value(QLatin1StringView("sstpcPath")).toString() != config->sstpcPath) {
        std::fprintf(stderr, "fuzz_config_parse: the record differs from the file's values\n");
        std::abort();
    }
    return 0;
}
