#include "app/SingleInstance.h"

#include "tunnel/PrivateOptionsFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A start is "reopen", or "activate TOKEN" with the second start's token; an instance of an older
// version knows only the first. The other requests are the command table's words.
constexpr QByteArrayView activatePrefix = "activate ";
constexpr QByteArrayView answer = "ok\n";
// Said to a client pushed out before it asked anything, so that it asks again rather than taking the
// close for an instance that does not know its command.
constexpr QByteArrayView busyAnswer = "busy\n";
// How often a start asks again after being pushed out.
constexpr int busyRetries = 20;
// A status is a few fields of at most 4096 characters each (RemoteStatus::fieldLimit); room for
// all of them at that length, each character escaped in the JSON, and for an instance that sends
// them whole.
constexpr qsizetype maxStatusBytes = qsizetype(1024) * 1024;

RemoteReply replyTo(RemoteCommand command)
{
    return RemoteCommands::of(command).reply;
}

// The command as the running instance reads its word: a show as a start, and one never sent
// (help, version) as a start too.
RemoteCommand takenAs(RemoteCommand command)
{
    const char *word = RemoteCommands::of(command).word;
    return word ? RemoteCommands::ofWord(word).value_or(RemoteCommand::start) : RemoteCommand::start;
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

QString errnoText(const QString &path)
{
    return SingleInstance::tr("Could not listen on %1: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString SingleInstance::defaultServerName(const SystemPaths &paths)
{
    QString folder = PrivateOptionsFile::sessionFolder(paths);
    if (folder.isEmpty())
        folder = PrivateOptionsFile::defaultFolder(paths);
    return folder + QStringLiteral("/zelvo-") + QString::number(::getuid()) + QStringLiteral(".socket");
}

std::optional<SingleInstance::Request> SingleInstance::parseRequest(QByteArrayView line)
{
    if (!line.endsWith('\n'))
        return std::nullopt;
    const QByteArrayView words = line.chopped(1);
    if (const std::optional<RemoteCommand> command = RemoteCommands::ofWord(words))
        return Request{*command, {}};
    if (words.startsWith(activatePrefix)) {
        const QByteArrayView token = words.sliced(activatePrefix.size());
        if (isToken(token))
            return Request{RemoteCommand::start, token.toByteArray()};
    }
    return std::nullopt;
}

QByteArray SingleInstance::requestLine(const Request &request)
{
    const RemoteCommand sent = takenAs(request.command);
    if (sent == RemoteCommand::start && isToken(request.token))
        return activatePrefix.toByteArray() + request.token + '\n';
    return QByteArray(RemoteCommands::of(sent).word) + '\n';
}

void SingleInstance::setCommand(RemoteCommand command)
{
    m_command = takenAs(command);
}

SingleInstance::SingleInstance(const QString &serverName, QObject *parent)
    : QObject(parent), m_name(QFileInfo(serverName).absoluteFilePath())
{
    m_acceptLater.setSingleShot(true);
    m_acceptLater.setInterval(silenceGraceMs);
    connect(&m_acceptLater, &QTimer::timeout, this, &SingleInstance::resumeAccepting);
}

SingleInstance::~SingleInstance()
{
    // While this is whole: each one's end resumes accepting.
    for (const Client &client : std::exchange(m_clients, {}))
        delete client.socket;
    m_accepting.reset();
    if (m_listenFd < 0)
        return;
    ::close(m_listenFd);
    // Only the file this one made: a later instance may have taken the path meanwhile.
    const QByteArray path = QFile::encodeName(m_name);
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) == 0 && info.st_dev == m_fileDevice && info.st_ino == m_fileInode)
        ::unlink(path.constData());
}

SingleInstance::Start SingleInstance::start(QString *error)
{
    // The folder first, so that the lock has a place; one that cannot be made private is said
    // only when this would become the running instance.
    const auto folder = PrivateOptionsFile::makePrivateFolder(QFileInfo(m_name).path());
    // Two starts at the same moment take turns, so only one of them becomes the running instance.
    QLockFile lock(m_name + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    // A lock that cannot be had (taken for long, or a file of someone else) only loses that order.
    if (folder)
        (void)lock.tryLock(answerTimeoutMs);

    switch (ask(error)) {
    case Ask::answered:
        return Start::askedRunningOne;
    case Ask::elsewhere:
        return Start::elsewhere;
    case Ask::unusable:
        return Start::failed;
    case Ask::nobody:
        break;
    }
    if (!folder) {
        if (error)
            *error = folder.error();
        return Start::failed;
    }
    return listen(error) ? Start::listening : Start::failed;
}

SingleInstance::Ask SingleInstance::ask(QString *error)
{
    Ask asked = askSocket(error);
    // A start among many at once can be pushed out before its request is read: it asks again.
    for (int retry = 0; retry < busyRetries && m_pushedOut; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (retry + 1)));
        asked = askSocket(error);
    }
    if (asked != Ask::answered && m_runningElsewhere && m_runningElsewhere())
        return Ask::elsewhere;
    return asked;
}

SingleInstance::Ask SingleInstance::askSocket(QString *error)
{
    m_statusReply.clear();
    m_reportReply.clear();
    m_waiting.reset();
    m_pushedOut = false;
    const QString &path = m_name;
    switch (socketFile(path)) {
    case SocketFile::absent:
        return Ask::nobody;
    case SocketFile::foreign:
        if (error)
            *error = tr("%1 is not a socket of this user").arg(path);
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
            *error = tr("%1 is served by another user").arg(path);
        return Ask::unusable;
    }
    socket.write(requestLine(Request{m_command, m_token}));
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
    const RemoteReply expected = replyTo(m_command);
    if (expected == RemoteReply::sizedText) {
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
        // The answer is one line: the status, or "ok".
        const bool isLine = expected == RemoteReply::line;
        readUntil(isLine ? maxStatusBytes : answer.size(), [&] { return reply.endsWith('\n'); });
        taken = isLine ? reply.size() > 1 && reply.endsWith('\n') : reply == answer;
        if (taken && isLine)
            m_statusReply = reply.chopped(1);
        if (taken && expected == RemoteReply::okThenLine)
            m_waiting = std::move(owned);
    }
    // Pushed out before it asked: its start is enough, as a command's answer is read no further
    // than "ok\n" is long.
    m_pushedOut = !taken && reply.size() >= answer.size() && busyAnswer.startsWith(reply);
    // An instance that took the connection but does not answer is still running: never start a second.
    if (!taken && error) {
        if (m_pushedOut)
            *error = tr("the running instance is too busy to answer");
        else if (closed && reply.isEmpty() && m_command != RemoteCommand::start)
            // One older than the commands closes the connection at once.
            *error = tr("the running instance does not know this command; it may be of an older version");
        else
            *error = tr("the running instance did not answer");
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
    const auto failed = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // Only a socket of ours with nobody behind it gets here, left over from a crash; the new one
    // takes its place in one step. Anything else is never replaced.
    if (socketFile(m_name) == SocketFile::foreign)
        return failed(tr("%1 is not a socket of this user").arg(m_name));
    const QByteArray path = QFile::encodeName(m_name);
    // Bound in a folder of its own beside the path and given to this user alone before it moves
    // into place, so that it is never reachable with the umask's permissions.
    QByteArray folder = path + ".XXXXXX";
    const QByteArray bound = folder + "/s";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(bound.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return failed(errnoText(m_name));
    }
    if (!::mkdtemp(folder.data()))
        return failed(errnoText(m_name));
    std::memcpy(address.sun_path, folder.constData(), size_t(folder.size()));
    std::memcpy(address.sun_path + folder.size(), "/s", 2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct stat info
    {
    };
    const bool listening =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::chmod(address.sun_path, 0600) == 0 && ::listen(fd, SOMAXCONN) == 0 &&
        ::rename(address.sun_path, path.constData()) == 0 && ::lstat(path.constData(), &info) == 0;
    const QString failure = listening ? QString() : errnoText(m_name);
    ::unlink(address.sun_path);
    ::rmdir(folder.constData());
    if (!listening) {
        if (fd >= 0)
            ::close(fd);
        return failed(failure);
    }
    m_listenFd = fd;
    m_fileDevice = info.st_dev;
    m_fileInode = info.st_ino;
    m_accepting = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_accepting.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptWaiting);
    return true;
}

void SingleInstance::acceptWaiting()
{
    // A bounded round, so that the clients taken are read between rounds.
    for (int round = 0; round < 2 * maxClients; ++round) {
        std::erase_if(m_clients, [](const Client &client) {
            return !client.socket || client.socket->state() == QLocalSocket::UnconnectedState;
        });
        if (m_clients.size() >= size_t(maxClients)) {
            // Room is made only for one that waits.
            pollfd waiting{m_listenFd, POLLIN, 0};
            if (::poll(&waiting, 1, 0) != 1)
                return;
            if (!dropSilentClient()) {
                // Each of them has asked something or has only just come: the rest wait in the
                // backlog until one is done, or one has been silent for long enough.
                m_accepting->setEnabled(false);
                m_acceptLater.start();
                return;
            }
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory. The listening socket stays as it is (QLocalServer
            // closes it and removes its file at any accept that fails); a client that has said
            // nothing makes room, or the next try waits a moment.
            if (dropSilentClient())
                continue;
            m_accepting->setEnabled(false);
            m_acceptLater.start();
            return;
        }
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        serve(socket);
    }
}

bool SingleInstance::dropSilentClient()
{
    for (const Client &client : m_clients) {
        QLocalSocket *socket = client.socket;
        if (!socket || socket->state() != QLocalSocket::ConnectedState || !client.unfinished ||
            !client.unfinished->isActive() || socket->canReadLine())
            continue;
        // A start writes its request as soon as it is connected, but a busy machine can hold it
        // back a moment: only a client silent for longer is taken for one that will never speak.
        if (answerTimeoutMs - client.unfinished->remainingTime() < silenceGraceMs)
            continue;
        // A request that came and is still to be read is no silence.
        int waiting = 0;
        if (::ioctl(int(socket->socketDescriptor()), FIONREAD, &waiting) == 0 && waiting > 0)
            continue;
        // Written straight to the descriptor: the abort below drops what the socket still buffers.
        [[maybe_unused]] const ssize_t sent = ::send(int(socket->socketDescriptor()), busyAnswer.data(),
                                                     size_t(busyAnswer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        socket->abort();
        return true;
    }
    return false;
}

void SingleInstance::resumeAccepting()
{
    if (m_accepting && !m_acceptLater.isActive())
        m_accepting->setEnabled(true);
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, &SingleInstance::resumeAccepting);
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
    m_clients.push_back(Client{socket, unfinished});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, unfinished] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= maxRequestBytes)
                socket->abort();
            return;
        }
        unfinished->stop();
        const std::optional<Request> request = parseRequest(socket->readLine(maxRequestBytes + 1));
        const RemoteReply reply = request ? replyTo(request->command) : RemoteReply::none;
        if (reply == RemoteReply::none || (reply == RemoteReply::okThenLine && !m_connectWaiter)) {
            // Not for this version: closed without a word.
            socket->disconnectFromServer();
            return;
        }
        switch (reply) {
        case RemoteReply::okThenLine:
            // Kept open for the second answer, however long the attempt takes; what else the
            // client sends is not read.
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
        case RemoteReply::line:
            if (m_statusSource)
                socket->write(m_statusSource() + '\n');
            break;
        case RemoteReply::sizedText:
            if (m_reportSource) {
                const QByteArray text = m_reportSource();
                socket->write(QByteArray::number(text.size()) + '\n' + text);
            }
            break;
        case RemoteReply::ok:
            socket->write(answer.data(), answer.size());
            break;
        case RemoteReply::none:
            break;
        }
        // Out before a quit ends this process.
        socket->flush();
        socket->disconnectFromServer();
        if (reply != RemoteReply::ok)
            return; // an answer changes nothing
        if (request->command == RemoteCommand::start)
            emit reopenRequested(request->token);
        else
            emit commandRequested(request->command);
    });
}
