#pragma once

#include "tunnel/ServerCertificate.h"

#include <functional>
#include <memory>

namespace test {

// Decides at once, without a network: the system trusts every server, unless a chain and the
// system's errors against it are given, which are then judged as the real check judges them.
class FakeCertificateCheck : public ServerCertificateCheck
{
public:
    struct Answer
    {
        QList<QSslCertificate> chain; // empty: trusted by the system
        QList<QSslError> errors;
        std::optional<Failure> failure; // the server cannot be reached
    };

    explicit FakeCertificateCheck(std::shared_ptr<Answer> answer)
        : ServerCertificateCheck(Options{}), m_answer(std::move(answer))
    {
    }

    void start(const ServerAddress &server, const std::optional<QSslCertificate> &pinned) override
    {
        m_server = server;
        m_pinned = pinned;
        m_running = true;
        ++starts;
        if (m_answer->failure)
            fail(*m_answer->failure);
        else if (m_answer->chain.isEmpty())
            finish(Verdict::systemTrusted);
        else
            decide(m_answer->chain, m_answer->errors);
    }

    int starts = 0;

private:
    std::shared_ptr<Answer> m_answer;
};

// For VPNController::Options::certificateCheck; the answer can be changed between attempts.
inline std::function<std::unique_ptr<ServerCertificateCheck>()> fakeCertificateCheck(
    std::shared_ptr<FakeCertificateCheck::Answer> answer = std::make_shared<FakeCertificateCheck::Answer>())
{
    return [answer = std::move(answer)] { return std::make_unique<FakeCertificateCheck>(answer); };
}

} // namespace test
