#include "tunnel/AttemptTracker.h"

#include "common/ServerAddress.h"

#include <algorithm>

namespace {

using Stage = ConnectionStage;
using Cause = OutcomeCause;

// pppd's lines that come with every end and tell nothing about why.
bool isRoutinePppLine(QStringView line)
{
    static constexpr std::u16string_view routine[] = {
        u"Connection terminated", u"Connect time",    u"Sent ",
        u"Modem hangup",          u"Using interface", u"Connect: ",
        u"Terminating on signal", u"Hangup (SIGHUP)", u"Exit."};
    return std::any_of(std::begin(routine), std::end(routine),
                       [line](std::u16string_view start) { return line.startsWith(start); });
}

} // namespace

bool ConnectionOutcome::failed() const
{
    return !wasConnected() && cause != Cause::cancelled;
}

bool ConnectionOutcome::wasConnected() const
{
    return cause == Cause::endedByUser || cause == Cause::endedByServer || cause == Cause::linkLost ||
           cause == Cause::ended;
}

AttemptTracker::AttemptTracker(Clock clock) : m_clock(std::move(clock)) {}

void AttemptTracker::start(const QString &server)
{
    *this = AttemptTracker(std::move(m_clock));
    m_port = ServerAddress::parse(server).port;
    m_stageSince = m_clock();
}

bool AttemptTracker::advance(Stage to)
{
    // Stages only move forward: a late line of an earlier stage is no progress.
    if (to <= m_stage)
        return false;
    m_stage = to;
    m_stageSince = m_clock();
    return true;
}

bool AttemptTracker::line(QStringView text, bool fromClient)
{
    const auto fail = [this](Cause cause) {
        if (!m_failure)
            m_failure = cause;
    };
    // A line telling why a tunnel that was up ended; before that, why it never came up.
    const auto broke = [this, &fail](Cause failure) {
        if (m_connected) {
            if (!m_end)
                m_end = Cause::endedByServer;
        } else {
            fail(failure);
        }
    };

    if (fromClient) {
        // Once up, only the lines of an end matter; a busy tunnel's echo lines meet nothing more.
        if (m_connected) {
            if (text.startsWith(u"Unrecoverable ") || text.startsWith(u"Connection was aborted"))
                broke(Cause::endedByServer);
            return false;
        }
        if (text.startsWith(u"Waiting for sstp-plugin"))
            return advance(Stage::resolving);
        if (text.startsWith(u"Resolved "))
            return advance(Stage::connecting);
        if (text.startsWith(u"Connected to "))
            return advance(Stage::securing);
        if (text.startsWith(u"Server certificated failed verification") ||
            text.startsWith(u"Sending Connect-Request"))
            return advance(Stage::sstpHandshake);
        if (text.startsWith(u"Started PPP Link Negotiation"))
            return advance(Stage::pppNegotiation);
        // The client hears from its pppd plugin once the password was accepted.
        if (text.startsWith(u"Received callback from sstp-plugin"))
            return advance(Stage::addresses);

        if (text.startsWith(u"Could not resolve host") || text.startsWith(u"Could not lookup host")) {
            fail(Cause::nameNotFound);
        } else if (text.startsWith(u"Could not connect to the server")) {
            fail(Cause::noAnswer);
        } else if (text.startsWith(u"Unrecoverable socket error")) {
            // 5 is OpenSSL's "system call" error: the connection was refused or reset before TLS.
            broke(text.endsWith(u", 5") && m_stage <= Stage::securing ? Cause::noAnswer : Cause::tlsFailed);
        } else if (text.startsWith(u"Unrecoverable SSL error")) {
            broke(Cause::tlsFailed);
        } else if (text.startsWith(u"Verification of server certificate failed")) {
            fail(Cause::certificateRefused);
        } else if (text.startsWith(u"HTTP handshake with server failed")) {
            fail(Cause::notSstp);
        } else if (text.startsWith(u"Connection was aborted")) {
            broke(Cause::serverAborted);
        } else if (text.startsWith(u"PPPd terminated")) {
            m_pppTerminated = true;
        }
        return false;
    }

    // pppd's own lines, untagged.
    if (text.startsWith(u"No response to ") || text.startsWith(u"Serial link appears to be disconnected")) {
        if (m_connected)
            m_end = Cause::linkLost;
        return false;
    }
    if (m_connected)
        return false;
    if ((text.startsWith(u"/dev/") && text.contains(u"/dev/ppp device node")) ||
        text.startsWith(u"This system lacks kernel support for PPP")) {
        fail(Cause::noKernelPpp);
        return false;
    }
    // "CHAP authentication failed", "MS-CHAP authentication failed: E=691 ...", "PAP ...".
    if (const qsizetype at = text.indexOf(u"authentication "); at >= 0) {
        const QStringView result = text.sliced(at + 15);
        if (result.startsWith(u"failed")) {
            m_authenticationRefused = true;
            return false;
        }
        if (result.startsWith(u"succeeded"))
            return advance(Stage::addresses);
    }
    // pppd says nothing between these and the end of the password check, which is most of the time.
    if (text.startsWith(u"Using interface"))
        return advance(Stage::pppNegotiation);
    if (text.startsWith(u"Connect: "))
        return advance(Stage::authentication);
    if (m_stage >= Stage::pppNegotiation && !text.isEmpty() && !isRoutinePppLine(text))
        m_pppLastLine = text.toString();
    return false;
}

void AttemptTracker::refused(OutcomeCause cause, const QString &detail)
{
    if (m_refused)
        return;
    m_refused = ConnectionOutcome{cause, m_port, detail};
}

void AttemptTracker::markConnected()
{
    m_connected = true;
    advance(Stage::connected);
}

ConnectionOutcome AttemptTracker::finish(int exitCode, bool stopRequested, bool needsAdminPassword) const
{
    ConnectionOutcome outcome;
    outcome.port = m_port;
    if (needsAdminPassword) {
        outcome.cause = Cause::adminPassword;
    } else if (m_refused && !m_connected) {
        outcome = *m_refused;
    } else if (m_connected) {
        if (stopRequested)
            outcome.cause = Cause::endedByUser;
        else if (m_end)
            outcome.cause = *m_end;
        else
            outcome.cause = exitCode != 0 ? Cause::endedByServer : Cause::ended;
    } else if (stopRequested) {
        outcome.cause = Cause::cancelled;
    } else if (m_authenticationRefused) {
        // pppd's refusal tells more than the server's abort that may come before the client's end.
        outcome.cause = Cause::authenticationRefused;
    } else if (m_failure) {
        outcome.cause = *m_failure;
    } else if (exitCode == 254) {
        // The client's exit status for a certificate it would not accept.
        outcome.cause = Cause::certificateRefused;
    } else if (m_pppTerminated) {
        outcome.cause = Cause::pppEnded;
        outcome.detail = m_pppLastLine;
    } else {
        outcome.cause = Cause::clientFailed;
    }
    return outcome;
}

std::chrono::seconds AttemptTracker::waited() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(m_clock() - m_stageSince);
}
