#pragma once

#include "common/Utf8Stream.h"
#include "tunnel/TrafficCounter.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// What one line of the tunnel's output says (sudo's, the launcher's, sstpc's or pppd's lines, as
// they are merged on one pipe). Facts only: what they mean for the attempt is the controller's.
struct TunnelLine
{
    // sudo's words about its own run, before it ran its command.
    enum class Sudo
    {
        none,
        refused, // not in the sudoers file, not allowed to run the command
        lastTry, // its third wrong password
        tryAgain // it asks again
    };
    enum class Password
    {
        none,
        needed,   // sudo needs a password it was not given
        incorrect // sudo did not take the one it was given
    };

    // The launcher waits for the VPN password (its whole line).
    bool launcherReady = false;
    // The line is the launcher's or the client's: sudo ran its command.
    bool commandRan = false;
    // The launcher refused to start the tunnel, for this reason.
    std::optional<QString> launcherRefusal;
    Sudo sudo = Sudo::none;
    // sudo's own line: kept out of the log and away from the attempt's stages.
    bool fromSudo = false;
    // The line as the log keeps it: the client's tag gone, blanks trimmed. Empty for sudo's.
    QString logged;
    // What the line tells the attempt (after the client's tag), and whether the client said it;
    // a view into the line that was read.
    QStringView message;
    bool fromClient = false;
    std::optional<QString> localIP;
    std::optional<QString> remoteIP;
    std::optional<QString> nameServer;
    std::optional<QString> interfaceName;
    // pppd's count of the link's bytes when it ends.
    std::optional<TrafficTotals> pppCount;
    // The client's "Connection Established", in any case.
    bool established = false;
    Password password = Password::none;
};

// The tunnel's output, bytes in and lines out: decodes UTF-8 across reads, drops the NULs Debian's
// sstpc ends its lines with, splits the lines (a line feed, or a carriage return and a line feed)
// and reads each one. Holds no process and sends no signals.
class TunnelOutputParser
{
public:
    // The facts of one line, without its line break. `launcher`: the root-side launcher runs the
    // tunnel, so its tagged lines are its own.
    static TunnelLine read(QStringView line, bool launcher);

    // The bytes of one read: calls `onLine` with each line they complete, in order. The views
    // stay valid until the call returns.
    template <typename OnLine> void feed(QByteArrayView bytes, OnLine &&onLine)
    {
        if (bytes.isEmpty())
            return;
        split(m_decoder.decode(bytes), onLine);
    }

    // The end of the output: the rest of an unfinished character, then an unfinished last line.
    template <typename OnLine> void finish(OnLine &&onLine)
    {
        if (const QString rest = m_decoder.finish(); !rest.isEmpty())
            split(rest, onLine);
        if (!m_pending.isEmpty()) {
            const QString last = std::exchange(m_pending, QString());
            onLine(QStringView(last));
        }
    }

    // sudo's prompt ends no line: it waits for the password after it. True, and the prompt is
    // dropped, when the unfinished line ends in ours or in one of sudo's own ("[sudo] password
    // for alice: ", where the administrator made it override ours).
    bool takePrompt();

    // A new process: nothing is pending.
    void reset()
    {
        m_decoder.reset();
        m_pending.clear();
    }

    // What came after the last line break.
    const QString &pending() const { return m_pending; }

private:
    template <typename OnLine> void split(QString chunk, OnLine &onLine)
    {
        chunk.remove(QChar(0));
        const QStringView text(chunk);
        qsizetype start = 0;
        qsizetype end = text.indexOf(u'\n');
        // Only the unfinished line is joined to the read; the rest is read where it lies.
        if (end >= 0 && !m_pending.isEmpty()) {
            QString first = std::exchange(m_pending, QString());
            first += text.first(end);
            onLine(withoutReturn(first));
            start = end + 1;
            end = text.indexOf(u'\n', start);
        }
        for (; end >= 0; start = end + 1, end = text.indexOf(u'\n', start))
            onLine(withoutReturn(text.sliced(start, end - start)));
        if (start < text.size())
            m_pending += text.sliced(start);
    }

    static QStringView withoutReturn(QStringView line)
    {
        return line.endsWith(u'\r') ? line.chopped(1) : line;
    }

    Utf8Stream m_decoder;
    QString m_pending;
};
