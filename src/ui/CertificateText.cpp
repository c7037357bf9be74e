/*
 * Turns certificate fields, a server address and a fingerprint into the text the windows show.
 * Subject and issuer share one helper, and both ends of the validity share another. The functions
 * keep no state and can be called in any order. A detail the certificate lacks adds nothing to the
 * text.
 */
#include "ui/CertificateText.h"

#include "common/ServerAddress.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSslCertificate>
#include <QStringList>

#include <algorithm>

namespace certificateText {

namespace {

using Attributes = QStringList (QSslCertificate::*)(QSslCertificate::SubjectInfo) const;

// The member pointer chooses the subject or the issuer. An attribute held twice is written twice,
// as in "OU=A, OU=B".
QString distinguishedName(const QSslCertificate &certificate, Attributes info)
{
    const std::pair<const char *, QSslCertificate::SubjectInfo> parts[] = {
        {"CN", QSslCertificate::CommonName},          {"OU", QSslCertificate::OrganizationalUnitName},
        {"O", QSslCertificate::Organization},         {"L", QSslCertificate::LocalityName},
        {"ST", QSslCertificate::StateOrProvinceName}, {"C", QSslCertificate::CountryName},
    };
    QStringList written;
    for (const auto &[label, part] : parts)
        for (const QString &value : (certificate.*info)(part))
            written << QLatin1String(label) + u'=' + value;
    return written.join(QStringLiteral(", "));
}

// Converted to local time before the day is taken: 23:30 UTC on the 20th is the 21st at UTC+2.
QString date(const QDateTime &moment)
{
    //: How a certificate's dates are written, in QDate's format
    return QLocale().toString(moment.toLocalTime().date(),
                              QCoreApplication::translate("CertificateText", "d MMMM yyyy"));
}

} // namespace

QString subject(const QSslCertificate &certificate)
{
    return distinguishedName(certificate, &QSslCertificate::subjectInfo);
}

QString issuer(const QSslCertificate &certificate)
{
    return distinguishedName(certificate, &QSslCertificate::issuerInfo);
}

QString alternativeNames(const QSslCertificate &certificate)
{
    const auto names = certificate.subjectAlternativeNames();
    QStringList written;
    for (QSsl::AlternativeNameEntryType type : {QSsl::DnsEntry, QSsl::IpAddressEntry, QSsl::EmailEntry}) {
        // Qt's map hands the values of one key back newest first.
        QStringList values = names.values(type);
        std::reverse(values.begin(), values.end());
        written << values;
    }
    return written.join(QStringLiteral(", "));
}

QString validity(const QSslCertificate &certificate)
{
    return QCoreApplication::translate("CertificateText", "%1 to %2")
        .arg(date(certificate.effectiveDate()), date(certificate.expiryDate()));
}

QString server(const ServerAddress &server)
{
    // An IPv6 address has colons of its own; the brackets set the port's colon apart.
    const QString host = server.host.contains(u':') ? u'[' + server.host + u']' : server.host;
    return host + u':' + QString::number(server.port);
}

QString shortFingerprint(const QString &fingerprint)
{
    const QStringList bytes = fingerprint.split(u':');
    // Up to eight bytes, the first and last four would leave nothing out or overlap.
    if (bytes.size() <= 8)
        return fingerprint;
    return (bytes.first(4) + QStringList{QStringLiteral("…")} + bytes.last(4)).join(u':');
}

} // namespace certificateText
