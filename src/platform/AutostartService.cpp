#include "platform/AutostartService.h"

#include "common/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// An argument in double quotes, as the Exec key's quoting rule reads it.
QString quotedArgument(const QString &argument)
{
    QString out;
    out.reserve(argument.size() + 2);
    out += u'"';
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

// The general escapes of a string value, applied over the quoting; '%' starts a field code.
QString escapedValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'%':
            out += QLatin1String("%%");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Hidden=true removes the entry; X-GNOME-Autostart-enabled=false is how the session's own
// settings turn it off while keeping it.
bool isHidden(const QByteArray &text)
{
    bool inMainGroup = false;
    bool hidden = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals <= 0)
            continue;
        const QByteArray key = line.first(equals).trimmed();
        const QByteArray value = line.sliced(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            hidden = true;
    }
    return hidden;
}

} // namespace

XdgAutostartService::XdgAutostartService(Options options) : m_options(std::move(options)) {}

QString XdgAutostartService::entryPath() const
{
    return m_options.paths.appSupportDir() + QStringLiteral("/autostart/zelvo.desktop");
}

QString XdgAutostartService::execValue(const QString &executable)
{
    // env would take a path holding '=' for one more variable to set, so such a path goes
    // through the shell as a plain argument.
    QString command = QStringLiteral("/usr/bin/env ZELVO_START_HIDDEN=1 ");
    if (executable.contains(u'='))
        command += QStringLiteral("/bin/sh -c ") + quotedArgument(QStringLiteral("exec \"$0\"")) + u' ';
    command += quotedArgument(executable);
    return escapedValue(command);
}

QByteArray XdgAutostartService::entryText(const QString &executable)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Zelvo\n");
    text += QStringLiteral("Exec=") + execValue(executable) + u'\n';
    text += QStringLiteral("Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

zelvo::Result<void, QString> XdgAutostartService::registerItem()
{
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return tr("Can't create the folder %1").arg(folder);
    const QString executable =
        m_options.executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.executable;
    if (executable.isEmpty() || !QDir::isAbsolutePath(executable))
        return tr("The path of this application is unknown.");
    // Written whole or not at all: the session never reads half an entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(executable)) < 0 || !file.commit())
        return tr("Can't write %1: %2").arg(path, file.errorString());
    return {};
}

zelvo::Result<void, QString> XdgAutostartService::unregisterItem()
{
    const QString path = entryPath();
    QFile file(path);
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return {};
    if (!file.remove())
        return tr("Can't remove %1: %2").arg(path, file.errorString());
    return {};
}

AutostartService::Status XdgAutostartService::status() const
{
    // An entry's size is a few hundred bytes; never read an unbounded file here, nor wait on one.
    const auto entry = boundedFile::read(entryPath(), 1 << 20);
    if (!entry)
        return Status::notRegistered;
    return isHidden(entry.value().bytes) ? Status::notRegistered : Status::enabled;
}
