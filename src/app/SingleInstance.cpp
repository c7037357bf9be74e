#include "app/SingleInstance.h"

#include "common/Localized.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "reopen", or "activate TOKEN" with the second start's token; an instance of an older version
// knows only the first. The commands are one word each; an instance older than them closes the
// connection without an answer.
constexpr QByteArrayView reopenRequest = "reopen\n";
constexpr QByteArrayView activatePrefix = "activate ";
constexpr QByteArrayView answer = "ok\n";
// A status is a few fields of at most 4096 characters each (RemoteStatus::fieldLimit); room for
// all of them at that length, each character escaped in the JSON, and for an instance that sends
// them whole.
constexpr qsizetype maxStatusBytes = qsizetype(1024) * 1024;

QByteArrayView commandRequest(SingleInstance::Command command)
{
    switch (command) {
    case SingleInstance::Command::reopen:
        return reopenRequest;
    case SingleInstance::Command::connect:
        return "connect\n";
    case SingleInstance::Command::disconnect:
        return "disconnect\n";
    case SingleInstance::Command::toggle:
        return "toggle\n";
    case SingleInstance::Command::quit:
        return "quit\n";
    case SingleInstance::Command::status:
        return "status\n";
    case SingleInstance::Command::report:
        return "report\n";
    case SingleInstance::Command::connectAndWait:
        return "connect-wait\n";
    }
    return reopenRequest;
}

std::optional<SingleInstance::Command> commandOf(QByteArrayView request)
{
    using Command = SingleInstance::Command;
    for (const Command command : {Command::connect, Command::disconnect, Command::toggle, Command::quit,
                                  Command::status, Command::report, Command::connectAndWait}) {
        if (request == commandRequest(command))
            return command;
    }
    return std::nullopt;
}

// Tokens are printable words (the X11 startup ID's "NAME_TIME123", a Wayland token); anything
// else is nothing to hand on.
bool isToken(QByteArrayView token)
{
    if (token.isEmpty() || token.size() > SingleInstance::maxRequestBytes - activatePrefix.size() - 1)
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// Whether the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

enum class SocketFile
{
    absent,
    ours,   // a socket of this user
    foreign // anything else: never touched
};

SocketFile socketFile(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? SocketFile::absent : SocketFile::foreign;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::getuid() ? SocketFile::ours : SocketFile::foreign;
}

QString fullPath(const QString &name)
{
    return QDir::isAbsolutePath(name) ? name : QDir::tempPath() + u'/' + name;
}

} // namespace

QString SingleInstance::defaultServerName(const SystemPaths &paths)
{
    const QString user = QString::number(::getuid());
    const QString runtime = paths.runtimeDir();
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/zelvo-") + user + QStringLiteral(".socket");
    return QStringLiteral("zelvo-") + user;
}

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent), m_name(std::move(serverName))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

SingleInstance::Start SingleInstance::start(QString *error)
{
    // Two starts at the same moment take turns, so only one of them becomes the running instance.
    QLockFile lock(fullPath(m_name) + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    // A lock that cannot be had (taken for long, or a file of someone else) only loses that order.
    (void)lock.tryLock(answerTimeoutMs);

    switch (ask(error)) {
    case Ask::answered:
        return Start::askedRunningOne;
    case Ask::unusable:
        return Start::failed;
    case Ask::nobody:
        break;
    }
    return listen(error) ? Start::listening : Start::failed;
}

SingleInstance::Ask SingleInstance::ask(QString *error)
{
    m_statusReply.clear();
    m_reportReply.clear();
    m_waiting.reset();
    const QString path = fullPath(m_name);
    switch (socketFile(path)) {
    case SocketFile::absent:
        return Ask::nobody;
    case SocketFile::foreign:
        if (error)
            *error = zelvo::fill(tr("%@ is not a socket of this user"), path);
        return Ask::unusable;
    case SocketFile::ours:
        break;
    }
    auto owned = std::make_unique<QLocalSocket>();
    QLocalSocket &socket = *owned;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(answerTimeoutMs)) {
        // Refused: a socket left over from an instance that is gone. Anything else (a server too
        // busy to accept in time) may still be a running instance, whose socket must stay.
        const auto failure = socket.error();
        if (failure == QLocalSocket::ConnectionRefusedError || failure == QLocalSocket::ServerNotFoundError)
            return Ask::nobody;
        if (error)
            *error = socket.errorString();
        return Ask::unusable;
    }
    if (!peerIsThisUser(socket.socketDescriptor())) {
        if (error)
            *error = zelvo::fill(tr("%@ is served by another user"), path);
        return Ask::unusable;
    }
    QByteArray request = commandRequest(m_command).toByteArray();
    if (m_command == Command::reopen && isToken(m_token))
        request = activatePrefix.toByteArray() + m_token + '\n';
    socket.write(request);
    socket.waitForBytesWritten(answerTimeoutMs);
    bool taken = false;
    bool closed = false;
    QByteArray reply;
    // Reads until `done` holds or `limit` bytes came; false when the answer stopped short.
    const auto readUntil = [&](qsizetype limit, const std::function<bool()> &done) {
        while (reply.size() < limit && !done()) {
            if (!socket.waitForReadyRead(answerTimeoutMs)) {
                closed = socket.state() != QLocalSocket::ConnectedState;
                // What came before the close is still there to read.
                reply += socket.read(limit - reply.size());
                return done();
            }
            reply += socket.read(limit - reply.size());
        }
        return done();
    };
    if (m_command == Command::report) {
        // Its length on a line of its own, then the text.
        const qsizetype headerLimit = 24;
        if (readUntil(headerLimit, [&] { return reply.contains('\n'); })) {
            const qsizetype lineEnd = reply.indexOf('\n');
            bool ok = false;
            const qsizetype length = reply.first(lineEnd).toLongLong(&ok);
            if (ok && length > 0 && length <= maxReportBytes) {
                const qsizetype total = lineEnd + 1 + length;
                taken = readUntil(total, [&] { return reply.size() >= total; }) && reply.size() == total;
                if (taken)
                    m_reportReply = reply.sliced(lineEnd + 1);
            }
        }
    } else {
        // The answer is one line; "ok" for all but status.
        const qsizetype limit = m_command == Command::status ? maxStatusBytes : answer.size();
        readUntil(limit, [&] { return reply.endsWith('\n'); });
        taken = m_command == Command::status ? reply.size() > 1 && reply.endsWith('\n') : reply == answer;
        if (taken && m_command == Command::status)
            m_statusReply = reply.chopped(1);
        if (taken && m_command == Command::connectAndWait)
            m_waiting = std::move(owned);
    }
    // An instance that took the connection but does not answer is still running: never start a second.
    if (!taken && error) {
        // One older than the commands closes the connection at once.
        *error = closed && reply.isEmpty() && m_command != Command::reopen
                     ? tr("the running instance does not know this command; it may be of an older version")
                     : tr("the running instance did not answer");
    }
    return Ask::answered;
}

SingleInstance::Wait SingleInstance::awaitConnect(std::chrono::milliseconds limit)
{
    m_connectReply.clear();
    if (!m_waiting)
        return Wait::ended;
    const QDeadlineTimer deadline(limit);
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (reply.size() >= maxStatusBytes)
            return Wait::ended; // not an answer of ours
        if (m_waiting->bytesAvailable() == 0) {
            if (m_waiting->state() != QLocalSocket::ConnectedState)
                return Wait::ended;
            if (deadline.hasExpired())
                return Wait::timedOut;
            // In slices, so that a close is noticed even where the wait would not return for it.
            m_waiting->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
        }
        reply += m_waiting->read(maxStatusBytes - reply.size());
    }
    m_connectReply = reply.first(reply.indexOf('\n'));
    m_waiting.reset();
    return Wait::answered;
}

bool SingleInstance::listen(QString *error)
{
    const QString path = fullPath(m_name);
    // Only a socket of ours with nobody behind it gets here: left over from a crash.
    if (socketFile(path) == SocketFile::ours)
        QLocalServer::removeServer(m_name);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        if (error)
            *error = server->errorString();
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *socket = server->nextPendingConnection())
            serve(socket);
    });
    m_server = server;
    return true;
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A client that never finishes its request is dropped.
    auto *unfinished = new QTimer(socket);
    unfinished->setSingleShot(true);
    connect(unfinished, &QTimer::timeout, socket, &QLocalSocket::abort);
    unfinished->start(answerTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, unfinished] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= maxRequestBytes)
                socket->abort();
            return;
        }
        const QByteArray received = socket->readLine(maxRequestBytes + 1);
        const std::optional<Command> command = commandOf(received);
        if (command == Command::connectAndWait && m_connectWaiter) {
            // Kept open for the second answer, however long the attempt takes; what else the
            // client sends is not read.
            unfinished->stop();
            disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
            socket->write(answer.data(), answer.size());
            socket->flush();
            m_connectWaiter([socket = QPointer<QLocalSocket>(socket)](const QByteArray &line) {
                if (!socket)
                    return;
                socket->write(line + '\n');
                socket->flush();
                socket->disconnectFromServer();
            });
            return;
        }
        if (command && command != Command::connectAndWait) {
            if (*command == Command::status) {
                if (m_statusSource)
                    socket->write(m_statusSource() + '\n');
            } else if (*command == Command::report) {
                if (m_reportSource) {
                    const QByteArray text = m_reportSource();
                    socket->write(QByteArray::number(text.size()) + '\n' + text);
                }
            } else {
                socket->write(answer.data(), answer.size());
            }
            // Out before a quit ends this process.
            socket->flush();
            socket->disconnectFromServer();
            if (*command != Command::status && *command != Command::report)
                emit commandRequested(*command);
            return;
        }
        std::optional<QByteArray> token;
        if (received == reopenRequest)
            token = QByteArray();
        else if (received.startsWith(activatePrefix) && received.endsWith('\n') &&
                 isToken(QByteArrayView(received).sliced(activatePrefix.size()).chopped(1)))
            token = received.sliced(activatePrefix.size()).chopped(1);
        if (token) {
            socket->write(answer.data(), answer.size());
            emit reopenRequested(*token);
        }
        socket->disconnectFromServer();
    });
}
