/*
 * Creates short-lived certificates by running the openssl command and serves them over TLS on
 * loopback. CertificateMaker writes keys and certificates into one folder and hands back their
 * paths, which go into a later issued() call or into the arguments of TlsServer::start().
 * Certificates signed from a request take two runs, the first of which also creates the key. A
 * failed run is recorded as a test failure without stopping the test, so the paths come back even
 * when no certificate was written.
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

using namespace Qt::StringLiterals;

namespace test {

struct CertificateFiles
{
    QString cert; // PEM
    QString key;

    // Reads the file anew on each call. A missing or unreadable file, or one with several
    // certificates, gives a null certificate.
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
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDir);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished is also false when openssl could not be started or took over 60 seconds. The
    // exit status is checked before the code because a crashed process has no meaningful exit
    // code.
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "openssl " << arguments.join(u' ').toStdString() << ":\n"
                      << process.readAll().toStdString();
    return ok;
}

// Certificates with P-256 keys (quick to make), each for one name given as a subjectAltName value
// ("IP:127.0.0.1", "DNS:localhost,IP:127.0.0.1").
class CertificateMaker
{
public:
    // The folder should be an absolute path: dated() runs openssl in a subfolder, where relative
    // key and output paths would point elsewhere.
    explicit CertificateMaker(QString folder) : m_folder(std::move(folder)) {}

    CertificateFiles selfSigned(const QString &name, const QString &altNames) const
    {
        CertificateFiles files = filesFor(name);
        // The name becomes both the common name and the file name, so it must suit both. -nodes
        // leaves the key unencrypted, so nothing asks for a passphrase.
        openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                 u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                 u"/CN="_s + name, u"-addext"_s, u"subjectAltName="_s + altNames, u"-keyout"_s, files.key,
                 u"-out"_s, files.cert});
        return files;
    }

    CertificateFiles authority(const QString &name) const
    {
        CertificateFiles files = filesFor(name);
        // Verifiers accept a certificate as an issuer only with CA:TRUE, and where key usage is
        // present it must include keyCertSign.
        openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                 u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                 u"/CN="_s + name, u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
                 u"keyUsage=critical,keyCertSign,cRLSign"_s, u"-keyout"_s, files.key, u"-out"_s, files.cert});
        return files;
    }

    CertificateFiles issued(const CertificateFiles &authority, const QString &name,
                            const QString &altNames) const
    {
        CertificateFiles files = filesFor(name);
        const QString request = m_folder + u'/' + name + u".csr"_s;
        // The alternative names are in the request, and x509 -req drops requested extensions
        // unless told to copy them. If the request fails, signing is skipped, so only the first
        // failure is reported.
        if (makeRequest(name, altNames, files.key, request))
            openssl({u"x509"_s, u"-req"_s, u"-in"_s, request, u"-CA"_s, authority.cert, u"-CAkey"_s,
                     authority.key, u"-set_serial"_s, u"2"_s, u"-days"_s, u"2"_s, u"-copy_extensions"_s,
                     u"copy"_s, u"-out"_s, files.cert});
        return files;
    }

    // Self-signed, valid between the two times ("20240101000000Z").
    CertificateFiles dated(const QString &name, const QString &altNames, const QString &start,
                           const QString &end) const
    {
        CertificateFiles files = filesFor(name);
        const QString request = m_folder + u'/' + name + u".csr"_s;
        const QString caDir = m_folder + u'/' + name + u".ca"_s;
        // The ca command takes explicit start and end times but needs a database on disk. A folder
        // for each name keeps these records apart from those of other certificates.
        QDir().mkpath(caDir);
        writeFile(caDir + u"/ca.cnf"_s,
                  "[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\nnew_certs_dir = .\n"
                  "serial = serial\ndefault_md = sha256\npolicy = p\ncopy_extensions = copy\n"
                  "[p]\ncommonName = supplied\n");
        // An empty index means nothing has been issued yet; the serial file holds the next number
        // in hexadecimal.
        writeFile(caDir + u"/index.txt"_s, "");
        writeFile(caDir + u"/serial"_s, "01\n");
        // The key that made the request also signs it, which is what -selfsign requires. -batch
        // suppresses the confirmation questions, and caDir as working directory lets the relative
        // names in ca.cnf resolve.
        if (makeRequest(name, altNames, files.key, request))
            openssl({u"ca"_s, u"-batch"_s, u"-config"_s, u"ca.cnf"_s, u"-selfsign"_s, u"-keyfile"_s,
                     files.key, u"-in"_s, request, u"-startdate"_s, start, u"-enddate"_s, end, u"-notext"_s,
                     u"-out"_s, files.cert},
                    caDir);
        return files;
    }

private:
    CertificateFiles filesFor(const QString &name) const
    {
        // Only composes paths, so a name used twice in one folder means the same files.
        return {m_folder + u'/' + name + u".pem"_s, m_folder + u'/' + name + u".key"_s};
    }

    // Writes a new key to `key` and a request signed with it to `out`; callers need both before
    // they can sign a certificate.
    static bool makeRequest(const QString &name, const QString &altNames, const QString &key,
                            const QString &out)
    {
        return openssl({u"req"_s, u"-new"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                        u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-subj"_s, u"/CN="_s + name,
                        u"-addext"_s, u"subjectAltName="_s + altNames, u"-keyout"_s, key, u"-out"_s, out});
    }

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
        // The server would not end by itself; waiting after the kill makes sure that the process
        // is gone before its QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;

    // Arguments after -accept (-cert, -key, ...); the port it listens on, 0 when it does not.
    quint16 start(const QStringList &arguments)
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // the real number has to be read from the output.
        m_process.start(QStringLiteral("openssl"),
                        QStringList{u"s_server"_s, u"-accept"_s, u"127.0.0.1:0"_s} + arguments);
        static const QRegularExpression accept(QStringLiteral(R"(ACCEPT 127\.0\.0\.1:(\d+))"));
        QRegularExpressionMatch match;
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
    // Everything read during start(), kept for the failure message; it is not cleared, so use one
    // object for one start.
    QByteArray m_output;
};

} // namespace test
