#pragma once

#include <QSslCertificate>

// Sample certificates with fixed dates (noon UTC, so the local date is that date within 12 hours
// of UTC), and their SHA-256 fingerprints as `openssl x509 -fingerprint -sha256` prints them.
namespace test::certificates {

// C=DE, O=Example Corp, CN=Example Root CA; 1 January 2024 to 1 January 2034.
inline constexpr char caPem[] = R"pem(-----BEGIN CERTIFICATE-----
MIIBfTCCASSgAwIBAgIBATAKBggqhkjOPQQDAjA+MQswCQYDVQQGEwJERTEVMBMG
A1UECgwMRXhhbXBsZSBDb3JwMRgwFgYDVQQDDA9FeGFtcGxlIFJvb3QgQ0EwHhcN
MjQwMTAxMTIwMDAwWhcNMzQwMTAxMTIwMDAwWjA+MQswCQYDVQQGEwJERTEVMBMG
A1UECgwMRXhhbXBsZSBDb3JwMRgwFgYDVQQDDA9FeGFtcGxlIFJvb3QgQ0EwWTAT
BgcqhkjOPQIBBggqhkjOPQMBBwNCAARNIQytKTOgPaWZGdChXRIQuRoXUa9lucYN
iGEsTJiaTY/25oPHmCGmP4LeJsTcjOJspiUbKfVszaeLTVHt8l09oxMwETAPBgNV
HRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0cAMEQCIE2YddUe1VOb0uDba0bU7eZs
tjSIiqELc0WNvdbLvgdsAiARK4Hh/+i85TxB81aFbWYLsAod+myZ6vsZ8HqDyXhY
Yg==
-----END CERTIFICATE-----
)pem";
inline constexpr char caFingerprint[] =
    "EB:55:B3:2A:A8:E5:98:68:69:4C:80:74:B6:8A:00:85:B1:0A:1A:19:F9:B2:5F:75:BD:37:8E:A2:54:47:F3:9C";

// Signed by the CA: C=DE, O=Example Corp, OU=Network, CN=vpn.example.com; DNS vpn.example.com,
// DNS vpn-backup.example.com, IP 192.0.2.10; 20 February 2026 to 18 February 2036.
inline constexpr char leafPem[] = R"pem(-----BEGIN CERTIFICATE-----
MIIBuTCCAV+gAwIBAgIBAjAKBggqhkjOPQQDAjA+MQswCQYDVQQGEwJERTEVMBMG
A1UECgwMRXhhbXBsZSBDb3JwMRgwFgYDVQQDDA9FeGFtcGxlIFJvb3QgQ0EwHhcN
MjYwMjIwMTIwMDAwWhcNMzYwMjE4MTIwMDAwWjBQMQswCQYDVQQGEwJERTEVMBMG
A1UECgwMRXhhbXBsZSBDb3JwMRAwDgYDVQQLDAdOZXR3b3JrMRgwFgYDVQQDDA92
cG4uZXhhbXBsZS5jb20wWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQt1977Q6i2
hlZ+uGb65e8cmYS+q+HJW84FFaYqeiEzGUoisWFyxctPD09CjtjUe6jmRdfjCd23
q8NZaPlqmzNlozwwOjA4BgNVHREEMTAvgg92cG4uZXhhbXBsZS5jb22CFnZwbi1i
YWNrdXAuZXhhbXBsZS5jb22HBMAAAgowCgYIKoZIzj0EAwIDSAAwRQIhAIsSYihS
yfpkufE4DYEjJ1SAWEQYo3s1Ew9T4ZDBmoeYAiBgTbHaMsd3Ii1VI5cPcUBcq/+3
/FqIfkKmSCrolHqujw==
-----END CERTIFICATE-----
)pem";
inline constexpr char leafFingerprint[] =
    "7A:59:38:42:51:BE:32:64:C7:32:3C:88:46:24:B7:A1:9A:09:6C:A7:B1:3E:3B:F4:58:2F:0F:4C:E9:19:3A:93";

// Self-signed, no alternative names: CN=vpn.example.com; 1 March 2025 to 1 March 2026.
inline constexpr char oldPem[] = R"pem(-----BEGIN CERTIFICATE-----
MIIBIDCBx6ADAgECAgEDMAoGCCqGSM49BAMCMBoxGDAWBgNVBAMMD3Zwbi5leGFt
cGxlLmNvbTAeFw0yNTAzMDExMjAwMDBaFw0yNjAzMDExMjAwMDBaMBoxGDAWBgNV
BAMMD3Zwbi5leGFtcGxlLmNvbTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABJJk
oPLxZcgLbuPawl37yaJjNFYBb/eIUjap9KQvDrQXFz6mIyG9khhmN7Q/7GegC/d6
/HC8e9Lv4fe6FIWtGgYwCgYIKoZIzj0EAwIDSAAwRQIgKMMwpoXf2oqsCGgAdI+e
ILFy+RADUbDuH9rd/ecRY1ECIQDGbURFY8AWtNPxEqYA+kFbu2DUlUGHhwtC9RuF
+EuP0A==
-----END CERTIFICATE-----
)pem";
inline constexpr char oldFingerprint[] =
    "7F:5E:6F:69:6E:B7:79:C2:57:9B:99:8B:2A:05:61:26:22:65:5B:E4:E0:54:0B:CE:08:CB:13:15:5C:AD:03:14";

// Self-signed, the one that replaced the one above: CN=vpn.example.com; DNS vpn.example.com;
// 15 January 2026 to 13 January 2036.
inline constexpr char renewedPem[] = R"pem(-----BEGIN CERTIFICATE-----
MIIBQDCB56ADAgECAgEEMAoGCCqGSM49BAMCMBoxGDAWBgNVBAMMD3Zwbi5leGFt
cGxlLmNvbTAeFw0yNjAxMTUxMjAwMDBaFw0zNjAxMTMxMjAwMDBaMBoxGDAWBgNV
BAMMD3Zwbi5leGFtcGxlLmNvbTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABNEa
9cvyG52kF97sVrCK9DdVtUimThhorHTajqd0oXd9OHsYD+HEIle10vDsjvy2wmiU
kRYGycvKGMFmj8YB3EGjHjAcMBoGA1UdEQQTMBGCD3Zwbi5leGFtcGxlLmNvbTAK
BggqhkjOPQQDAgNIADBFAiA1bAgfLyDUCEhzZ/4br0MzWyUoin1YeSLgY5Q7xkz6
YQIhAIt8WuDRqJqADg2mnlCUZIRrmpGgf8odchzLzgagNcXD
-----END CERTIFICATE-----
)pem";
inline constexpr char renewedFingerprint[] =
    "B9:E6:B3:4E:81:8B:A3:3A:B4:93:52:19:4A:DF:D2:4C:B2:86:53:72:72:38:FC:07:2A:8A:81:8E:60:82:3A:E0";

inline QSslCertificate load(const char *pem)
{
    return QSslCertificate(QByteArray(pem), QSsl::Pem);
}

} // namespace test::certificates
