/*
 * Runs the openssl command as a child process to write certificates and their keys as files in a
 * folder the test picks, and to serve them over TLS. The maker's methods return file paths whether
 * or not openssl succeeded: a failed run is recorded as a test failure, and the certificate then
 * usually reads back as null. An authority has to exist before issued() can sign with its key. The
 * paths go to the server's start() as -cert and -key arguments, and the port it returns is where a
 * client connects.
 */
#pragma once

// Throwaway certificates made with the openssl command, and openssl's own TLS server to present them
// on loopback.
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace test {

struct CertificateFiles
{
    QString cert; // PEM
    QString key;

    // Null when the file is missing, unreadable or holds more than one certificate, so a chain
    // file does not pass for a single certificate.
    QSslCertificate certificate() const
    {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(cert);
        return certificates.size() == 1 ? certificates.first() : QSslCertificate();
    }
};

// Runs openssl; a failure is reported with its output.
inline bool openssl(const QStringList &arguments, const QString &workingDir = {})
{
    QProcess process;
    // openssl reports errors on standard error; without merging, the failure message below would
    // lack them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDir);
    process.start(QStringLiteral("openssl"), arguments);
    // False as well when openssl cannot be started or runs longer than a minute. The exit code
    // means something only after a normal exit, so that is tested first.
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ":\n"
                      << process.readAll().toStdString();
    return ok;
}

// Certificates with P-256 keys (quick to make), each for one name given as a subjectAltName value
// ("IP:127.0.0.1", "DNS:localhost,IP:127.0.0.1").
class CertificateMaker
{
public:
    explicit CertificateMaker(QString folder) : m_folder(std::move(folder)) {}

    CertificateFiles selfSigned(const QString &name, const QString &altNames) const
    {
        CertificateFiles files = filesFor(name);
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + altNames, "-keyout",
                 files.key, "-out", files.cert});
        return files;
    }

    // CA:TRUE and keyCertSign mark it as allowed to sign others; a verifier would otherwise refuse
    // the certificates issued() makes with it.
    CertificateFiles authority(const QString &name) const
    {
        CertificateFiles files = filesFor(name);
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "2", "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", files.key, "-out",
                 files.cert});
        return files;
    }

    CertificateFiles issued(const CertificateFiles &authority, const QString &name,
                            const QString &altNames) const
    {
        CertificateFiles files = filesFor(name);
        const QString request = m_folder + '/' + name + ".csr";
        // The names travel in the request, and -copy_extensions carries them into the certificate;
        // without it openssl would drop them. After a failed request nothing is signed, so only
        // the first failure is reported.
        if (makeRequest(name, altNames, files.key, request))
            openssl({"x509", "-req", "-in", request, "-CA", authority.cert, "-CAkey", authority.key,
                     "-set_serial", "2", "-days", "2", "-copy_extensions", "copy", "-out", files.cert});
        return files;
    }

    // Self-signed, valid between the two times ("20240101000000Z").
    CertificateFiles dated(const QString &name, const QString &altNames, const QString &start,
                           const QString &end) const
    {
        // The other makers use -days, which counts from now. `openssl ca` takes exact start and
        // end times, so expired or future certificates are possible, but it needs a small CA
        // folder of its own.
        CertificateFiles files = filesFor(name);
        const QString request = m_folder + '/' + name + ".csr";
        const QString caDir = m_folder + '/' + name + ".ca";
        QDir().mkpath(caDir);
        // The relative names in this configuration resolve against caDir, which is why openssl is
        // run there.
        writeFile(caDir + "/ca.cnf",
                  "[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\nnew_certs_dir = .\n"
                  "serial = serial\ndefault_md = sha256\npolicy = p\ncopy_extensions = copy\n"
                  "[p]\ncommonName = supplied\n");
        // The database must exist, even if empty. Rewriting it also forgets an earlier certificate
        // of the same name, which could otherwise be refused as a duplicate subject.
        writeFile(caDir + "/index.txt", "");
        writeFile(caDir + "/serial", "01\n");
        if (makeRequest(name, altNames, files.key, request))
            openssl({"ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", files.key, "-in", request,
                     "-startdate", start, "-enddate", end, "-notext", "-out", files.cert},
                    caDir);
        return files;
    }

private:
    // The name becomes both file name and common name, so it must not contain a slash. Reusing a
    // name overwrites the earlier pair.
    CertificateFiles filesFor(const QString &name) const
    {
        return {m_folder + '/' + name + ".pem", m_folder + '/' + name + ".key"};
    }

    static bool makeRequest(const QString &name, const QString &altNames, const QString &key,
                            const QString &out)
    {
        return openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-subj", "/CN=" + name, "-addext", "subjectAltName=" + altNames, "-keyout", key,
                        "-out", out});
    }

    // Must be absolute for dated(), which runs openssl in a subfolder where relative paths would
    // point elsewhere.
    QString m_folder;
};

// `openssl s_server` on a free loopback port, serving one connection at a time until it is
// destroyed. Its standard input stays open, so it holds each connection until the client leaves.
class TlsServer
{
public:
    TlsServer() { m_process.setProcessChannelMode(QProcess::MergedChannels); }
    ~TlsServer()
    {
        // Waiting after the kill ensures the process is gone, and its port released, before the
        // QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;

    // Arguments after -accept (-cert, -key, ...); the port it listens on, 0 when it does not.
    quint16 start(const QStringList &arguments)
    {
        m_process.start(QStringLiteral("openssl"),
                        QStringList{"s_server", "-accept", "127.0.0.1:0"} + arguments);
        static const QRegularExpression accept(QStringLiteral(R"(ACCEPT 127\.0\.0\.1:(\d+))"));
        QRegularExpressionMatch match;
        // The line may arrive in pieces, so the whole output so far is matched each time. A server
        // that exits early ends the wait at once instead of using up the time limit.
        waitUntil([&] {
            m_output += m_process.readAll();
            match = accept.match(QString::fromLatin1(m_output));
            return match.hasMatch() || m_process.state() == QProcess::NotRunning;
        });
        if (!match.hasMatch())
            ADD_FAILURE() << "openssl s_server did not start:\n" << m_output.toStdString();
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace test
