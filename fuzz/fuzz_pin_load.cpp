// The pin loader on arbitrary file contents, through a real pin file: it finds the certificate the
// bytes hold or says why not, and a certificate it found reads back from its own PEM as itself.
#include "common/ServerAddress.h"
#include "settings/TrustedCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_pin_load: %s\n", what);
        std::abort();
    }
}

QTemporaryDir *folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The TLS backend, which reads certificates, is a plugin found through the application.
    static QCoreApplication application(*argc, *argv);
    static QTemporaryDir dir;
    folder = &dir;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    TrustedCertificates pins(folder->path());
    const ServerAddress server{QStringLiteral("vpn.example.com"), 443};
    QFile file(pins.pathFor(server));
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the pin file cannot be written");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    require(file.write(bytes) == bytes.size(), "the pin file cannot be written whole");
    file.close();

    const auto read = pins.read(server);
    const std::optional<QSslCertificate> decoded = TrustedCertificates::decode(bytes);
    if (!read) {
        require(!decoded, "a certificate the file holds was not found");
        require(!read.error().isEmpty(), "an unusable pin without words");
        return 0;
    }
    require(read.value().has_value(), "a pin file that is there read as none");
    require(decoded && *decoded == *read.value(), "the file's certificate differs from its bytes'");
    require(TrustedCertificates::decode(read.value()->toPem()) == read.value(),
            "the certificate does not read back from its own PEM");
    return 0;
}
