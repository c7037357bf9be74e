#pragma once

#include "common/Result.h"

#include <QDialog>

#include <functional>

class QFormLayout;
class QLabel;
class QPushButton;
class QTextEdit;
struct CertificateReview;

// Asks whether to trust the certificate a server presented, before anything is sent to it: the
// server, the certificate's subject, names, issuer, dates and SHA-256 fingerprint, and why the
// system does not trust it. A changed certificate also shows the one trusted before. Cancel is the
// default button, so neither Return nor Escape trusts anything.
class CertificateTrustSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 500;

    // What the user trusts for the server: its own certificate, or the authority its chain leads to.
    enum class Trust
    {
        serverCertificate,
        authority
    };
    // onTrust pins the certificate and connects; its error is shown and the sheet stays open.
    using TrustAction = std::function<zelvo::Result<void, QString>(Trust)>;
    explicit CertificateTrustSheet(TrustAction onTrust, QWidget *parent = nullptr);
    ~CertificateTrustSheet() override;

    // What the sheet shows; also clears an error left from the review before.
    void setReview(const CertificateReview &review);

    // The trust buttons' action: closes the sheet (accept) when onTrust succeeded.
    void trust(Trust what = Trust::serverCertificate);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setError(const QString &text);

    TrustAction m_onTrust;
    QLabel *m_title;
    QLabel *m_message;
    QLabel *m_problems;
    QLabel *m_presentedHeading;
    QLabel *m_server;
    QLabel *m_subject;
    QLabel *m_names;
    QLabel *m_issuer;
    QLabel *m_validity;
    QTextEdit *m_fingerprint;
    QWidget *m_previous;
    QLabel *m_previousValidity;
    QTextEdit *m_previousFingerprint;
    // The part between the title and the buttons, which scrolls on a low screen.
    QWidget *m_bodyScroll = nullptr;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_trust;
    // Offered where the chain holds an authority: trusting it for this server.
    QWidget *m_authority;
    QLabel *m_authoritySubject;
    QTextEdit *m_authorityFingerprint;
    QPushButton *m_trustAuthority;
};
