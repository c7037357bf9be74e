#pragma once

#include <QSslCertificate>

// Certificates with fixed dates (noon UTC, so the local date is that date within 12 hours of UTC),
// and their SHA-256 fingerprints as `openssl x509 -fingerprint -sha256` prints them.
namespace test::certificates {

// C=DE, O=Example Corp, CN=Example Root CA; 1 January 2024 to 1 January 2034.
inline constexpr char caPem[] = R"pem(-----BEGIN CERTIFICATE-----
MIIBfzCCASSgAwIBAgIBATAKBggqhkjOPQQDAjA+MQswCQYDVQQGEwJERTEVMBMG
A1UECgwMRXhhbXBsZSBDb3JwMRgwFgYDVQQDDA9FeGFtcGxlIFJvb3QgQ0EwHhcN
MjQwMTAxMTIwMDAwWhcNMzQwMTAxMTIwMDAwWjA+MQswCQYDVQQGEwJERTEVMBMG
A1UECgwMRXhhbXBsZSBDb3JwMRgwFgYDVQQDDA9FeGFtcGxlIFJvb3QgQ0EwWTAT
BgcqhkjOPQIBBggqhkjOPQMBBwNCAARzQ4KOz86afh3kE9ecVEGiunGAIG1Ntm6H
7jC6dG6/c3NGgQNYF3n7dC6H+w3sp+T0ujKIaYfP1wdahNLjyAFfoxMwETAPBgNV
HRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0kAMEYCIQDCE3EGEtPcq8IR/j+l3Xh2
R4aTpvYdYggYPAYNp2R5UQIhAJHghAyaYUrLpRmqowApvlM4rSKMNsoVAq0Fmr2z
HjS3
-----END CERTIFICATE-----
)pem";
inline constexpr char caFingerprint[] =
    "F9:94:A2:7A:DE:0C:02:04:5D:51:70:F3:BF:7E:DD:BC:13:13:0B:DB:96:0B:0F:99:C9:FE:1E:A3:31:C3:3A:46";

// Signed by the CA: C=DE, O=Example Corp, OU=Network, CN=vpn.example.com; DNS vpn.example.com,
// DNS vpn-backup.example.com, IP 192.0.2.10; 20 February 2026 to 20 February 2028.
inline constexpr char leafPem[] = R"pem(-----BEGIN CERTIFICATE-----
MIIBujCCAV+gAwIBAgIBAjAKBggqhkjOPQQDAjA+MQswCQYDVQQGEwJERTEVMBMG
A1UECgwMRXhhbXBsZSBDb3JwMRgwFgYDVQQDDA9FeGFtcGxlIFJvb3QgQ0EwHhcN
MjYwMjIwMTIwMDAwWhcNMjgwMjIwMTIwMDAwWjBQMQswCQYDVQQGEwJERTEVMBMG
A1UECgwMRXhhbXBsZSBDb3JwMRAwDgYDVQQLDAdOZXR3b3JrMRgwFgYDVQQDDA92
cG4uZXhhbXBsZS5jb20wWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAARfx/Bp33l7
5YqWFHqM7OKb2JxBdMk43u0OnJ2bYhuq69+pAv9Jpx+2Y88FCiLQVKfTeuMkZVHZ
5LpRIUwEwn/pozwwOjA4BgNVHREEMTAvgg92cG4uZXhhbXBsZS5jb22CFnZwbi1i
YWNrdXAuZXhhbXBsZS5jb22HBMAAAgowCgYIKoZIzj0EAwIDSQAwRgIhAIXQyAH3
wgMZPV1iAHjt4dsfG50mzddo8a4ITgt+skzJAiEAvG8qAHn9GkaEwe+JxRZYCVFI
7x9rbYqHdu2fqjGAabY=
-----END CERTIFICATE-----
)pem";
inline constexpr char leafFingerprint[] =
    "C1:EB:09:0A:5A:C3:BB:68:5A:55:20:57:AA:57:F3:55:F7:D2:05:97:24:B5:AF:D3:13:DF:BD:63:A0:35:83:C5";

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
