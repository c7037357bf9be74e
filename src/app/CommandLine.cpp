#include "app/CommandLine.h"

#include "common/Localized.h"
#include "common/Version.h"

#include <QFileInfo>

namespace {

// The options QGuiApplication and QApplication read and take out of the arguments themselves.
constexpr const char *qtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "style",
    "stylesheet",  "qmljsdebugger"};
constexpr const char *qtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

} // namespace

CommandLine::CommandLine(const QStringList &arguments)
    : m_program(arguments.isEmpty() ? QStringLiteral("zelvo") : QFileInfo(arguments.first()).fileName())
{
    m_parser.setApplicationDescription(
        tr("Connects this computer to an SSTP VPN server from the system tray."));
    // Qt's own options are single-dash words ("-platform offscreen"), not bundles of letters.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  tr("Show this help and end."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     tr("Show the version and end."));
    m_parser.addOption(help);
    m_parser.addOption(version);
    for (const char *name : qtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        m_parser.addOption(option);
    }
    for (const char *name : qtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        m_parser.addOption(option);
    }

    if (!m_parser.parse(arguments) || !m_parser.positionalArguments().isEmpty())
        m_request = Request::wrong;
    else if (m_parser.isSet(help))
        m_request = Request::help;
    else if (m_parser.isSet(version))
        m_request = Request::version;
}

QString CommandLine::answer() const
{
    switch (m_request) {
    case Request::run:
        return {};
    case Request::help:
        return m_parser.helpText();
    case Request::version:
        return QStringLiteral("Zelvo %1\n").arg(QLatin1String(zelvo::version));
    case Request::wrong: {
        const QString error =
            m_parser.errorText().isEmpty()
                ? zelvo::fill(tr("Unexpected argument '%@'."), m_parser.positionalArguments().first())
                : m_parser.errorText();
        return m_program + QStringLiteral(": ") + error + u'\n' +
               zelvo::fill(tr("Try '%@ --help' for its options."), m_program) + u'\n';
    }
    }
    return {};
}
