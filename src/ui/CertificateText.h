#pragma once

#include <QString>

class QSslCertificate;
struct ServerAddress;

// How the windows write a certificate's details for people to compare.
namespace certificateText {

// "CN=vpn.example.com, OU=Network, O=Example Corp, C=DE": the most specific part first.
QString subject(const QSslCertificate &certificate);
QString issuer(const QSslCertificate &certificate);
// Host names, then addresses, then mail addresses, each in the certificate's order; empty for none.
QString alternativeNames(const QSslCertificate &certificate);
// "20 February 2026 to 20 February 2028", in local dates.
QString validity(const QSslCertificate &certificate);
// "vpn.example.com:443", "[2001:db8::1]:443"
QString server(const ServerAddress &server);
// The first and last four bytes of a colon-separated fingerprint: "C1:EB:09:0A:…:A0:35:83:C5".
QString shortFingerprint(const QString &fingerprint);

} // namespace certificateText
