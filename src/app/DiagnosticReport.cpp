/*
 * Builds the plain-text diagnostic report in two steps. gather() reads the model, the installed
 * packages, the kernel and the account into a Facts value, unredacted and with the open password
 * in it; text() turns such a value into the report without touching the model. Inside text() the
 * values found on the system go through one local helper that redacts and then makes printable,
 * while headings, labels, times and outcome words are written as they are. Facts must therefore
 * not be shown or stored in place of the text.
 */
#include "app/DiagnosticReport.h"

#include "app/AppModel.h"
#include "app/Redaction.h"
#include "app/RemoteControl.h"
#include "common/Printable.h"
#include "common/Version.h"
#include "platform/InstalledPackages.h"
#include "platform/KernelPpp.h"
#include "tunnel/AttemptTexts.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

namespace {

QString statusWord(SetupChecker::Status status)
{
    switch (status) {
    case SetupChecker::Status::ok:
        return DiagnosticReport::tr("present");
    case SetupChecker::Status::missing:
        return DiagnosticReport::tr("missing");
    case SetupChecker::Status::off:
        return DiagnosticReport::tr("off");
    case SetupChecker::Status::unavailable:
        return DiagnosticReport::tr("unavailable");
    }
    // Reached for a value outside the four enumerators; the switch has no default, so a compiler
    // can warn when a new status is not handled.
    return {};
}

// The local account's name, which paths and messages of the system hold.
QString accountName()
{
    // The entry lies in storage that a later getpwuid call may overwrite, so the name is copied
    // out at once.
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    // Without a password database entry the environment's word is taken; it may be empty.
    return qEnvironmentVariable("USER");
}

QString timeText(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// gather() looks up the versions by this list and keeps its order, which is the order of the
// report's lines.
QStringList DiagnosticReport::packageNames()
{
    return {QStringLiteral("sstp-client"), QStringLiteral("ppp"), QStringLiteral("sudo")};
}

DiagnosticReport::Facts DiagnosticReport::gather(const AppModel &model)
{
    Facts facts;
    facts.created = QDateTime::currentDateTime();
    facts.version = QString::fromLatin1(zelvo::version);
    // A package missing from the map gets an empty version, which text() writes as "not
    // installed".
    const QMap<QString, QString> versions = installedPackageVersions(model.paths(), packageNames());
    for (const QString &name : packageNames())
        facts.packages.append({name, versions.value(name)});
    // Must come before the PPP check, which is made for this release.
    facts.kernelRelease = runningKernelRelease();
    facts.kernelPpp = kernelHasPpp(model.paths(), facts.kernelRelease);
    facts.components = model.setup().items();

    const VPNController &vpn = model.vpn();
    // One snapshot gives the state, the last result and the outcome, so the three agree with each
    // other.
    const RemoteStatus status = RemoteStatus::of(model);
    // As the window's title and --status say it (a reconnect to come, a tunnel an earlier run left).
    facts.state = RemoteStatus::stateTitle(status.state);
    facts.server = model.config().server;
    facts.username = model.config().username;
    // Judged by the stored encrypted form, so it holds even while the open password is empty.
    facts.passwordSaved = !model.config().passwordEncrypted.isEmpty();
    facts.password = model.password();
    facts.home = QDir::homePath();
    facts.account = accountName();
    // For this and the two file problems, no problem becomes an empty string, and text() then
    // leaves the line out.
    facts.settingsProblem = model.configError().value_or(QString());
    facts.settingsFileProblem = model.settingsProblem().value_or(QString());
    facts.preferencesFileProblem = model.preferencesProblem().value_or(QString());
    facts.lastResult = status.lastResult;
    facts.outcome = status.outcome;
    facts.outcomes = model.outcomes().entries();
    facts.log = vpn.log();
    return facts;
}

QString DiagnosticReport::of(const AppModel &model)
{
    return text(gather(model));
}

QString DiagnosticReport::text(const Facts &facts)
{
    // Needs the values exactly as they were found, the password included, to recognise them in the
    // texts below.
    Redaction redaction({facts.server, facts.username, facts.password, facts.home, facts.account});
    // Redacted first, as the secrets are written; then no value of a file, the server or the log can
    // make a line of its own or reach the terminal.
    const auto shown = [&redaction](const QString &value) {
        return zelvo::printable(redaction.apply(value));
    };
    QString out;
    const auto line = [&out](const QString &text) { out += text + u'\n'; };
    const auto field = [&](const QString &label, const QString &value) {
        // An empty value ends the line at the colon, with no space after it. The label is not
        // redacted, so it must never carry a value of the user's.
        line(QStringLiteral("  ") + label + u':' + (value.isEmpty() ? QString() : u' ' + shown(value)));
    };
    const auto heading = [&](const QString &title) {
        line(QString());
        line(title);
    };

    line(tr("Zelvo diagnostic report"));
    line(tr("The server's name, the user names, the home folder and every address are replaced by "
            "placeholders such as <server>, <user>, ~ and <ipv4-1>; the password is never included."));
    field(tr("Created"), timeText(facts.created));
    field(QStringLiteral("Zelvo"), facts.version);

    heading(tr("Debian packages"));
    for (const auto &[name, version] : facts.packages)
        field(name, version.isEmpty() ? tr("not installed") : version);

    heading(tr("Kernel"));
    field(tr("Release"), facts.kernelRelease);
    field(tr("PPP support"), facts.kernelPpp ? tr("yes") : tr("no"));

    heading(tr("Components"));
    for (const SetupChecker::Item &item : facts.components) {
        QString value = statusWord(item.status);
        // The parts add up in order: an optional component that was found reads "present
        // (optional) — detail".
        if (!item.required)
            value += u' ' + tr("(optional)");
        if (!item.detail.isEmpty())
            value += QStringLiteral(" — ") + item.detail;
        field(item.name, value);
    }

    heading(tr("Connection"));
    field(QCoreApplication::translate("CommandLine", "State"), facts.state);
    field(QCoreApplication::translate("CommandLine", "Server"),
          facts.server.isEmpty() ? tr("not set") : facts.server);
    field(tr("User name"), facts.username.isEmpty() ? tr("not set") : facts.username);
    field(tr("Password"), facts.passwordSaved ? tr("saved") : tr("not saved"));
    if (!facts.settingsFileProblem.isEmpty())
        field(
            QCoreApplication::translate("CommandLine", "Settings file"),
            QCoreApplication::translate("CommandLine", "cannot be read: %1").arg(facts.settingsFileProblem));
    if (!facts.preferencesFileProblem.isEmpty())
        field(tr("Preferences file"),
              tr("cannot be read, its defaults apply: %1").arg(facts.preferencesFileProblem));
    if (!facts.settingsProblem.isEmpty())
        field(tr("Settings problem"), facts.settingsProblem);
    field(QCoreApplication::translate("CommandLine", "Last result"), facts.lastResult);
    field(QCoreApplication::translate("CommandLine", "Outcome"), facts.outcome);

    heading(tr("Last outcomes, oldest first"));
    if (facts.outcomes.isEmpty())
        line(QStringLiteral("  ") + tr("none since Zelvo started"));
    for (const OutcomeHistory::Entry &entry : facts.outcomes) {
        // An outcome without a result text of its own is told by the headline for its kind.
        const QString said = entry.result.isEmpty() ? AttemptTexts::headline(entry.outcome) : entry.result;
        line(QStringLiteral("  ") + timeText(entry.at) + u' ' +
             RemoteStatus::outcomeWord(entry.outcome.cause) + u' ' + shown(said));
    }

    // Splitting an empty log gives one empty string, not an empty list; the loop below removes it,
    // along with the blank ends that closing newlines leave, so that "empty" is written for it.
    // Blank lines further up stay.
    QStringList lines = facts.log.split(u'\n');
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    // Drops from the front, since the newest lines are at the end: of 250 lines, mid(50) keeps the
    // last 200.
    if (lines.size() > logLines)
        lines = lines.mid(lines.size() - logLines);
    // Names the limit, not the count: a log of 12 lines has the same heading with 200.
    heading(tr("Log, the last %1 lines").arg(int(logLines)));
    if (lines.isEmpty())
        line(QStringLiteral("  ") + tr("empty"));
    for (const QString &logLine : std::as_const(lines)) {
        // Cut only once redacted, so that no part of an address or a name is left behind uncut.
        QString text = shown(logLine);
        if (text.size() > lineLimit) {
            // The size counts UTF-16 units. If the last unit to be kept, at index 1999, opens a
            // surrogate pair, its other half would be cut off, so the cut moves to 1999 and the
            // character goes whole.
            const qsizetype cut = text.at(lineLimit - 1).isHighSurrogate() ? lineLimit - 1 : lineLimit;
            text = text.first(cut) + u'…';
        }
        line(QStringLiteral("  ") + text);
    }
    return out;
}
