/*
 * Turns the state of a connection attempt into sentences for the user, as pure functions of their
 * arguments with nothing kept between calls. One pair of texts describes an attempt still under
 * way: the step it is at, and how long it has gone unanswered. The others start from a
 * ConnectionOutcome, whose cause picks the sentence while its port and detail fill the gaps. The
 * result row is built on top of the headline, which it reshapes to stand inside a longer sentence,
 * so the wording of headlines and that reshaping have to stay in step.
 */
#include "tunnel/AttemptTexts.h"

using Stage = ConnectionStage;
using Cause = OutcomeCause;

// These are lower-case fragments without a full stop, unlike the headlines, so they can follow
// other words in a line.
QString AttemptTexts::stage(ConnectionStage stage)
{
    switch (stage) {
    case Stage::checkingServer:
        return tr("checking the server's certificate");
    case Stage::waitingForClient:
        return tr("starting the VPN client");
    case Stage::resolving:
        return tr("looking up the server");
    case Stage::connecting:
        return tr("connecting to the server");
    case Stage::securing:
        return tr("waiting for the server's secure answer");
    case Stage::sstpHandshake:
        return tr("waiting for the server's SSTP answer");
    case Stage::pppNegotiation:
        return tr("setting up the PPP link");
    case Stage::authentication:
        return tr("checking the user name and password");
    case Stage::addresses:
        return tr("getting an address");
    case Stage::connected:
        // Connected is no longer a step in progress, so it has no phrase and gives an empty
        // string.
        return {};
    }
    // The switch has no default label, which lets a compiler warn when a new stage lacks a text.
    // This return covers a value that matches no case; without it the function would run off its
    // end.
    return {};
}

QString AttemptTexts::stalled(std::chrono::seconds waited)
{
    // The cast gives arg one fixed integer type, whatever type the library counts seconds in.
    return tr("no answer for %1 s").arg(qint64(waited.count()));
}

// Each new headline should be one sentence, since result drops its closing full stop and may lower
// its first letter. The outcome's detail is not used here; it belongs to the hint.
QString AttemptTexts::headline(const ConnectionOutcome &outcome)
{
    switch (outcome.cause) {
    case Cause::endedByUser:
        return tr("Disconnected");
    case Cause::endedByServer:
        return tr("The server ended the connection.");
    case Cause::linkLost:
        return tr("The link was lost.");
    case Cause::ended:
        return tr("The connection ended.");
    case Cause::cancelled:
        return tr("Connecting was stopped.");
    case Cause::adminPassword:
        return tr("sudo needs your password to start the VPN client.");
    case Cause::nameNotFound:
        return tr("The server name could not be found.");
    case Cause::noAnswer:
        // A plain %1 writes the port without digit grouping: 8443, not 8,443.
        return tr("The server did not answer on port %1.").arg(outcome.port);
    case Cause::notSstp:
        return tr("The server answered, but not as an SSTP VPN server.");
    case Cause::certificateUntrusted:
        return tr("The server's certificate is not trusted yet.");
    case Cause::certificateChanged:
        return tr("The server's certificate has changed.");
    case Cause::certificateExpired:
        return tr("The server's certificate is out of date.");
    case Cause::certificateRefused:
        return tr("The server's certificate was not accepted.");
    case Cause::pinUnreadable:
        return tr("The trusted certificate for this server cannot be read.");
    case Cause::tlsFailed:
        return tr("A secure connection could not be set up.");
    case Cause::noKernelPpp:
        return tr("This system cannot run PPP: the kernel has no PPP support.");
    case Cause::authenticationRefused:
        return tr("The server refused the user name or password.");
    case Cause::pppEnded:
        return tr("The tunnel was set up but PPP stopped before connecting.");
    case Cause::serverAborted:
        return tr("The server ended the call before the tunnel was up.");
    case Cause::sudoRefused:
        return tr("sudo does not let this account start the VPN tunnel.");
    case Cause::adminPasswordWrong:
        return tr("sudo did not accept the administrator password.");
    case Cause::adminPasswordTries:
        return tr("sudo refused after three wrong administrator passwords.");
    case Cause::sudoMissing:
        return tr("sudo is not installed.");
    case Cause::launcherRefused:
        return tr("The tunnel launcher refused the connection's settings.");
    case Cause::clientFailed:
        return tr("The VPN client ended without connecting.");
    }
    return {};
}

// What detail must hold depends on the cause: a full sentence, another program's own words or an
// account name.
QString AttemptTexts::hint(const ConnectionOutcome &outcome)
{
    switch (outcome.cause) {
    case Cause::nameNotFound:
        return tr("Check the server address in the settings, and that this computer is online.");
    case Cause::noAnswer:
        return tr("Check the server address and port, and that no firewall blocks the connection.");
    case Cause::notSstp:
        return tr("Check the address and port: something else, such as a web server, answers there.");
    case Cause::certificateUntrusted:
        return tr("Look at it in the window that opened, and trust it only if it is your server's.");
    case Cause::certificateChanged:
        return tr("It is not the one you trusted before. Trust the new one only if you know why it changed.");
    // The detail opens the hint as a sentence of its own, so it has to bring its own full stop.
    case Cause::certificateExpired:
        return tr("%1 The VPN client refuses such a certificate even when you trust it: the "
                  "server's administrator must renew it.")
            .arg(outcome.detail);
    case Cause::certificateRefused:
        return tr("The VPN client was given another certificate than the one Zelvo had just checked, as when "
                  "someone intercepts the connection. Your user name and password were not sent.");
    case Cause::pinUnreadable:
        return tr("%1 Forget it in the settings to be asked about the server's certificate "
                  "again.")
            .arg(outcome.detail);
    case Cause::tlsFailed:
        return tr("Something answers on that port, but not with a secure (TLS) connection.");
    case Cause::noKernelPpp:
        return tr("Load the module with \"sudo modprobe ppp_generic\", or use a kernel with PPP support.");
    case Cause::authenticationRefused:
        return tr("Check the user name and password in the settings.");
    // Without a detail there is nothing to quote, so the hint stays empty rather than ending at
    // the colon.
    case Cause::pppEnded:
        return outcome.detail.isEmpty() ? QString() : tr("pppd said: %1").arg(outcome.detail);
    // Here detail stands as the account in the command; when it is empty, the untranslated NAME
    // marks the spot to fill in.
    case Cause::sudoRefused:
        return tr("An administrator adds this account to the group “zelvo” with \"sudo adduser %1 "
                  "zelvo\"; then log out and in again.")
            .arg(outcome.detail.isEmpty() ? QStringLiteral("NAME") : outcome.detail);
    case Cause::adminPasswordWrong:
        return tr("Enter the password of your own account, as for sudo in a terminal.");
    case Cause::adminPasswordTries:
        return tr("Connect again to enter it once more.");
    case Cause::sudoMissing:
        return tr("Install the package “sudo”, then connect again.");
    case Cause::launcherRefused:
        return outcome.detail.isEmpty() ? QString() : tr("zelvo-tunnel said: %1").arg(outcome.detail);
    case Cause::serverAborted:
    case Cause::clientFailed:
        return tr("The log has the VPN client's own lines.");
    case Cause::endedByServer:
    case Cause::linkLost:
        return tr("Connect again when the server can be reached.");
    // Listed by name instead of under a default, so that a new cause is noticed here too.
    case Cause::endedByUser:
    case Cause::ended:
    case Cause::cancelled:
    case Cause::adminPassword:
        return {};
    }
    return {};
}

QString AttemptTexts::result(const ConnectionOutcome &outcome, const QString &exitText)
{
    // A tunnel that ended as tunnels end needs no more words than the exit text.
    const bool told =
        outcome.failed() || outcome.cause == Cause::endedByServer || outcome.cause == Cause::linkLost;
    // A request for the administrator password keeps the bare exit text even if the outcome counts
    // as failed.
    if (!told || outcome.cause == Cause::adminPassword)
        return exitText;
    // The headline as part of a sentence: without its full stop, and lower-case where it starts a
    // sentence with an ordinary word, where the language does that: German keeps the capital of a
    // full sentence after a colon, and of every noun.
    QString said = headline(outcome);
    // Otherwise the stop would land before the dash: "port 443. — Exited with code 255".
    if (said.endsWith(u'.'))
        said.chop(1);
    //: "no" where a sentence after "Failed: " keeps its capital letter (German); else it is lower-cased.
    const bool lowerInSentence = tr("yes", "lower-case a headline inside a sentence") != QLatin1String("no");
    // An upper-case second letter marks an abbreviation, so "PPP" stays while "The server" becomes
    // "the server" and "A secure" becomes "a secure". The size test guards said[1]. Untranslated,
    // the marker reads "yes" and the lowering applies.
    if (lowerInSentence && said.size() > 1 && said[0].isUpper() && !said[1].isUpper())
        said[0] = said[0].toLower();
    // Past the early return, an outcome that has not failed is endedByServer or linkLost, hence
    // "Ended".
    const QString format = outcome.failed() ? tr("Failed: %1 — %2") : tr("Ended: %1 — %2");
    // An empty exit text gets a format of its own, so no dash is left hanging.
    if (exitText.isEmpty())
        return outcome.failed() ? tr("Failed: %1").arg(said) : tr("Ended: %1").arg(said);
    // Both values go in with one arg call, so a "%2" inside the headline is not taken for a
    // placeholder, as it could be with chained calls.
    return format.arg(said, exitText);
}
