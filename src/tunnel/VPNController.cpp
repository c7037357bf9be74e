#include "tunnel/VPNController.h"

#include "tunnel/LineFacts.h"
#include "common/Localized.h"
#include "tunnel/TunnelPatterns.h"
#include "common/Whitespace.h"
#include "platform/SecureMemory.h"
#include "platform/SystemPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const auto optionsFileName = QStringLiteral("pppd-options");

qsizetype codePoints(QStringView text)
{
    // 32-bit lanes let the compiler vectorise this well; the log is far below 2^32 characters.
    quint32 lows = 0;
    for (QChar c : text)
        lows += quint32(c.isLowSurrogate());
    return text.size() - qsizetype(lows);
}

// Index at which the last `keep` code points of `text` begin; a surrogate pair is never split.
qsizetype startOfLast(QStringView text, qsizetype keep)
{
    qsizetype start = text.size();
    while (keep > 0 && start > 0) {
        // `take` units hold at most `take` code points, so this never overshoots.
        qsizetype from = start - std::min(keep, start);
        if (from > 0 && text[from].isLowSurrogate() && text[from - 1].isHighSurrogate())
            --from;
        keep -= codePoints(text.sliced(from, start - from));
        start = from;
    }
    return start;
}

// Debian's sstpc ends each log line with a NUL before the line feed; the NULs are cut out by moving
// the runs between them, found with Qt's vectorised search.
void dropNuls(QString &text)
{
    qsizetype out = text.indexOf(QChar(0));
    if (out < 0)
        return;
    QChar *data = text.data();
    const qsizetype size = text.size();
    for (qsizetype in = out + 1; in < size;) {
        const qsizetype next = QStringView(data + in, size - in).indexOf(QChar(0));
        const qsizetype run = next < 0 ? size - in : next;
        std::memmove(data + out, data + in, size_t(run) * sizeof(QChar));
        out += run;
        in += run + 1;
    }
    text.truncate(out);
}

// pppd's option parser reads backslash escapes inside a double-quoted word.
QByteArray pppdQuoted(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 2 + 2);
    out += '"';
    for (char c : utf8) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// One of the formats below with the path and the system's reason filled in.
QString errnoText(const char *format, const QString &path)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    return zelvo::fill(QCoreApplication::translate("VPNController", format), path, reason);
}

// A folder only this user can enter: created with mode 0700, or an existing one of ours tightened to it.
bool preparePrivateDir(const QString &dir, QString &error)
{
    QDir().mkpath(QFileInfo(dir).path());
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        error = errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %@: %@"), dir);
        return false;
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        error = errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %@: %@"), dir);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = zelvo::fill(QCoreApplication::translate("VPNController", "%@ is not a private folder of this user"),
                            dir);
        return false;
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        error = errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not protect %@: %@"), dir);
        return false;
    }
    return true;
}

bool writePrivateFile(const QString &path, QByteArray &content, QString &error)
{
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %@: %@"), path);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n;
    }
    if (!ok)
        error = errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not write %@: %@"), path);
    ::close(fd);
    if (!ok)
        ::unlink(native.constData());
    return ok;
}

} // namespace

QString VPNController::rawValue(State state)
{
    switch (state) {
    case State::disconnected:
        return QStringLiteral("Disconnected");
    case State::connecting:
        return QStringLiteral("Connecting…");
    case State::connected:
        return QStringLiteral("Connected");
    case State::disconnecting:
        return QStringLiteral("Disconnecting…");
    }
    return {};
}

QString VPNController::title(State state)
{
    switch (state) {
    case State::disconnected:
        return tr("Disconnected");
    case State::connecting:
        return tr("Connecting…");
    case State::connected:
        return tr("Connected");
    case State::disconnecting:
        return tr("Disconnecting…");
    }
    return {};
}

QString VPNController::defaultPrivateDir()
{
    const SystemPaths paths;
    QString runtime = paths.runtimeDir();
    if (runtime.isEmpty()) {
        // The session's memory-backed folder even when the variable is missing: the file holds a
        // clear password, which the caches folder would put on disk.
        const QString session = QStringLiteral("/run/user/%1").arg(::geteuid());
        struct stat info {};
        if (::lstat(QFile::encodeName(session).constData(), &info) == 0 && S_ISDIR(info.st_mode)
            && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0)
            runtime = session;
    }
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/zelvo");
    return paths.cachesDir() + QStringLiteral("/Zelvo/private");
}

VPNController::VPNController(QObject *parent) : VPNController(Options{}, parent) {}

VPNController::VPNController(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (m_options.privateDir.isEmpty())
        m_options.privateDir = defaultPrivateDir();
    // A crash may have left the last attempt's password file behind.
    QFile::remove(m_options.privateDir + u'/' + optionsFileName);
}

VPNController::~VPNController()
{
    // Destroying a running QProcess ends it and reports that end, which nobody must handle now.
    if (m_process)
        QObject::disconnect(m_process, nullptr, this, nullptr);
    delete m_process;
    removePrivateFile();
}

void VPNController::setState(State value)
{
    m_state = value;
    emit stateChanged();
}

void VPNController::setLog(const QString &value)
{
    m_log = value;
    m_logLength = codePoints(m_log);
    emit logChanged();
}

void VPNController::setLocalIP(std::optional<QString> value)
{
    m_localIP = std::move(value);
    emit localIPChanged();
}

void VPNController::setRemoteIP(std::optional<QString> value)
{
    m_remoteIP = std::move(value);
    emit remoteIPChanged();
}

void VPNController::setConnectedSince(std::optional<QDateTime> value)
{
    m_connectedSince = std::move(value);
    emit connectedSinceChanged();
}

void VPNController::setLastExit(std::optional<QString> value)
{
    m_lastExit = std::move(value);
    emit lastExitChanged();
}

void VPNController::setNeedsAdminPassword(bool value)
{
    m_needsAdminPassword = value;
    emit needsAdminPasswordChanged();
}

void VPNController::append(QStringView text, QStringView end)
{
    // One resize and two copies: QString::append costs more than the copying itself on every line.
    const qsizetype at = m_log.size();
    m_log.resize(at + text.size() + end.size());
    QChar *write = m_log.data() + at;
    write = std::copy(text.begin(), text.end(), write);
    std::copy(end.begin(), end.end(), write);
    m_logLength += codePoints(text) + end.size(); // the endings are line feeds
    if (m_logLength > logLimit) {
        // Without surrogate pairs, code points and units agree and no scan is needed.
        const bool plain = m_logLength == m_log.size();
        const qsizetype cut = plain ? m_log.size() - logKeep : startOfLast(m_log, logKeep);
        // Moved to the front of the same buffer, so the room freed is at its end where the next
        // lines go (QString::remove would leave it at the front and reallocate on the next growth).
        QChar *data = m_log.data();
        std::memmove(data, data + cut, size_t(m_log.size() - cut) * sizeof(QChar));
        m_log.truncate(m_log.size() - cut);
        m_logLength = logKeep;
    }
    emit logChanged();
}

void VPNController::connect(const QString &server, const QString &username, const QString &password,
                            const QString &sstpcPath, const QString &adminPassword)
{
    if (m_process)
        return;
    if (!isExecutableFile(sstpcPath)) {
        appendLine(zelvo::fill(tr("ERROR: sstpc not found at %@"), sstpcPath));
        setLastExit(tr("sstpc not found"));
        return;
    }
    m_triedPasswordless = adminPassword.isEmpty();

    // The VPN password never goes on a command line, where every local user and sudo's log would
    // see it: pppd reads it from a file only this user can open.
    const QString privateFile = m_options.privateDir + u'/' + optionsFileName;
    QStringList arguments;
    if (!adminPassword.isEmpty())
        arguments << QStringLiteral("-S") << QStringLiteral("-p") << QString();
    arguments << sstpcPath << QStringLiteral("--log-stderr") << QStringLiteral("--log-level")
              << QStringLiteral("4") << QStringLiteral("--cert-warn") << QStringLiteral("--user") << username
              << server << QStringLiteral("usepeerdns") << QStringLiteral("require-mschap-v2")
              << QStringLiteral("noauth") << QStringLiteral("noipdefault") << QStringLiteral("defaultroute")
              << QStringLiteral("refuse-eap") << QStringLiteral("noccp") << QStringLiteral("file") << privateFile;

    auto *process = new QProcess(this);
    process->setProgram(m_options.sudoPath);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_process)
            readOutput();
    });
    QObject::connect(process, &QProcess::finished, this, [this, process](int exitCode) {
        if (process == m_process)
            onFinished(exitCode);
    });

    appendLine(zelvo::fill(tr("Connecting to %@…"), server));

    // Standard input is a pipe of ours holding the administrator password (or nothing), already at its
    // end, so the password is never copied into buffers we cannot wipe.
    QString failure;
    int input[2] = {-1, -1};
    QByteArray options = "password " + pppdQuoted(password) + '\n';
    bool ready = preparePrivateDir(m_options.privateDir, failure) && writePrivateFile(privateFile, options, failure);
    wipe(options);
    if (ready && ::pipe2(input, O_CLOEXEC) != 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
        ready = false;
    }
    if (ready && !adminPassword.isEmpty()) {
        QByteArray bytes = adminPassword.toUtf8() + '\n';
        ::fcntl(input[1], F_SETFL, O_NONBLOCK); // never block on a password longer than the pipe
        [[maybe_unused]] const ssize_t written = ::write(input[1], bytes.constData(), size_t(bytes.size()));
        wipe(bytes);
    }
    if (input[1] >= 0)
        ::close(input[1]);

    if (ready) {
        const int childInput = input[0];
        process->setStandardInputFile(QProcess::nullDevice());
        process->setChildProcessModifier([childInput] { ::dup2(childInput, STDIN_FILENO); });
        process->start(QIODevice::ReadOnly);
        if (!process->waitForStarted(-1)) {
            failure = process->errorString();
            ready = false;
        }
    }
    if (input[0] >= 0)
        ::close(input[0]);
    if (!ready) {
        QFile::remove(privateFile);
        delete process;
        appendLine(zelvo::fill(tr("ERROR: could not start the connection: %@"), failure));
        return;
    }

    m_privateFile = privateFile;
    m_decoder.reset();
    m_process = process;
    m_partialLine.clear();
    m_stopRequested = false;
    setLocalIP(std::nullopt);
    setRemoteIP(std::nullopt);
    setConnectedSince(std::nullopt);
    setLastExit(std::nullopt);
    setState(State::connecting);
}

void VPNController::readOutput() { feed(m_process->readAllStandardOutput()); }

void VPNController::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    QString text = m_decoder.decode(bytes);
    dropNuls(text);
    handleOutput(text);
}

void VPNController::handleOutput(const QString &chunk)
{
    m_partialLine += chunk;
    // Lines are views into this copy, which stays valid whatever the observers of a line do.
    const QString buffer = m_partialLine;
    qsizetype start = 0;
    for (qsizetype end; (end = buffer.indexOf(u'\n', start)) >= 0; start = end + 1) {
        qsizetype stop = end;
        if (stop > start && buffer[stop - 1] == u'\r')
            --stop;
        handleLine(QStringView(buffer).sliced(start, stop - start));
    }
    if (start > 0)
        m_partialLine = buffer.sliced(start);
}

void VPNController::handleLine(QStringView line)
{
    const LineFacts facts(line);

    if (!facts.startsWithSudo() && !facts.contains(LineFacts::sorryTryAgain)) {
        if (facts.contains(LineFacts::clientTag)) {
            TunnelPatterns::replacePidPrefix(line, m_cleaned);
            appendLine(trimSpacesAndTabs(m_cleaned));
        } else {
            appendLine(trimSpacesAndTabs(line));
        }
    }

    if (facts.contains(LineFacts::ipAddress)) {
        if (auto address = TunnelPatterns::captureLocalAddress(line))
            setLocalIP(std::move(address));
        if (auto address = TunnelPatterns::captureRemoteAddress(line))
            setRemoteIP(std::move(address));
    }

    if (m_state == State::connecting && (m_localIP || facts.contains(LineFacts::connectionEstablished))) {
        setState(State::connected);
        setConnectedSince(QDateTime::currentDateTime());
    }

    if (facts.contains(LineFacts::passwordRequired) || facts.contains(LineFacts::terminalRequired)
        || facts.contains(LineFacts::noPasswordProvided)) {
        if (!m_triedPasswordless || m_needsAdminPassword)
            return;
        setNeedsAdminPassword(true);
        appendLine(tr("Administrator password needed."));
    } else if (facts.contains(LineFacts::incorrectPassword)) {
        appendLine(tr("Wrong administrator password."));
    }
}

void VPNController::disconnect()
{
    if (!m_process || m_process->state() != QProcess::Running)
        return;
    m_stopRequested = true;
    setState(State::disconnecting);
    m_process->terminate();
    QTimer::singleShot(m_options.stopGracePeriod, this, [this, target = QPointer<QProcess>(m_process)] {
        if (!target || target != m_process || m_process->state() != QProcess::Running)
            return;
        appendLine(tr("Still running, stopping it…"));
        ::kill(pid_t(m_process->processId()), SIGINT);
    });
}

void VPNController::onFinished(int exitCode)
{
    // The last lines often say why the connection failed: handle them before the end.
    readOutput();
    const QString rest = m_decoder.finish();
    if (!rest.isEmpty())
        handleOutput(rest);
    processEnded(exitCode);
}

void VPNController::processEnded(int code)
{
    if (!m_partialLine.isEmpty()) {
        const QString last = std::exchange(m_partialLine, QString());
        handleLine(last);
    }

    if (m_stopRequested)
        appendMarker(tr("Disconnected"));
    else if (m_needsAdminPassword)
        ; // "Administrator password needed." already explains the end
    else if (code != 0)
        appendMarker(zelvo::fill(tr("Connection ended, code %d"), code));
    else
        appendMarker(tr("Connection ended"));

    if (m_stopRequested)
        setLastExit(std::nullopt);
    else if (code != 0)
        setLastExit(zelvo::fill(tr("Exited with code %d"), code));
    else
        setLastExit(tr("Exited"));
    if (m_needsAdminPassword)
        setLastExit(tr("Administrator password required"));

    m_process->deleteLater();
    m_process = nullptr;
    removePrivateFile();
    setConnectedSince(std::nullopt);
    setLocalIP(std::nullopt);
    setRemoteIP(std::nullopt);
    setState(State::disconnected);
}

void VPNController::removePrivateFile()
{
    if (!m_privateFile.isEmpty())
        QFile::remove(m_privateFile);
    m_privateFile.clear();
}
