#include "tunnel/TunnelOutputParser.h"

#include "common/Whitespace.h"
#include "tunnel/TunnelCommand.h"

#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>

namespace {

QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression expression(pattern);
    expression.optimize();
    return expression;
}

// The first capture of the expression's first match in the line, if any.
std::optional<QString> captured(const QRegularExpression &expression, QStringView line)
{
    const QRegularExpressionMatch match = expression.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

bool isAscii(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The recognised texts are sought in the line's lower-case form. A line of ASCII alone, which is
// nearly every line, is lowered by hand; in any other the case mapping could move or make letters
// (the Kelvin sign is a "k"), so Qt's is used. Qt's case-insensitive search would be slower.
// The copy goes into `buffer`, whose room is used again line after line.
QStringView lowered(QStringView line, bool ascii, QString &buffer)
{
    if (!ascii) {
        buffer = line.toString().toLower();
        return buffer;
    }
    buffer.resize(line.size());
    QChar *out = buffer.data();
    for (const QChar c : line)
        *out++ = c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c;
    return buffer;
}

// Trims the blanks at the ends, leaving the text in place when there are none.
void trim(QString &text)
{
    if (const QStringView kept = trimSpacesAndTabs(text); kept.size() != text.size())
        text = kept.toString();
}

// Fixed words sought in every line, with their search tables made once: a search that makes its
// table each time costs more than the rest of a line's reading.
class Words
{
public:
    explicit Words(QStringView words) : m_matcher(words) {}
    bool in(QStringView text) const { return m_matcher.indexIn(text) >= 0; }

private:
    QStringMatcher m_matcher;
};

bool isAsciiSpace(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The client's tags, with the white space before them and one white space after, each replaced by
// one space: the expression's work (\s*sstpc\[\d+\]:\s?) done by hand on a line of ASCII, which a
// flood of lines would otherwise spend most of its time on.
QString withoutTagsAscii(QStringView line)
{
    QString out;
    out.reserve(line.size());
    qsizetype done = 0;
    for (qsizetype at = line.indexOf(u"sstpc["); at >= 0; at = line.indexOf(u"sstpc[", at + 1)) {
        if (at < done)
            continue;
        qsizetype end = at + 6;
        const qsizetype digits = end;
        while (end < line.size() && line[end] >= u'0' && line[end] <= u'9')
            ++end;
        if (end == digits || !line.sliced(end).startsWith(u"]:"))
            continue;
        end += 2;
        if (end < line.size() && isAsciiSpace(line[end]))
            ++end;
        qsizetype start = at;
        while (start > done && isAsciiSpace(line[start - 1]))
            --start;
        out += line.sliced(done, start - done);
        out += u' ';
        done = end;
        at = end - 1;
    }
    out += line.sliced(done);
    return out;
}

QString withoutTags(QStringView line, bool ascii)
{
    if (ascii)
        return withoutTagsAscii(line);
    // The tunnel client's tag before its messages, with the white space around it.
    static const QRegularExpression clientTag = compiled(QStringLiteral("\\s*sstpc\\[\\d+\\]:\\s?"));
    return line.toString().replace(clientTag, QStringLiteral(" "));
}

} // namespace

TunnelLine TunnelOutputParser::read(QStringView line, bool launcher)
{
    static const QRegularExpression localAddress = compiled(QStringLiteral("local\\s+IP address\\s+(\\S+)"));
    static const QRegularExpression remoteAddress =
        compiled(QStringLiteral("remote\\s+IP address\\s+(\\S+)"));
    // A name the kernel could have given (at most 15 characters), so that it is safe in a path.
    static const QRegularExpression usingInterface =
        compiled(QStringLiteral("^\\s*Using interface\\s+([A-Za-z0-9_-][A-Za-z0-9_.-]{0,14})\\s*$"));
    // pppd's count when the link ends.
    static const QRegularExpression pppCounted =
        compiled(QStringLiteral("^\\s*Sent (\\d+) bytes, received (\\d+) bytes\\.?\\s*$"));

    static const Words inSudoers(u"is not in the sudoers file");
    static const Words notAllowed(u"is not allowed to execute");
    static const Words wrongAttempt(u"incorrect password attempt");
    static const Words thirdWrong(u"3 incorrect");
    static const Words tryAgain(u"sorry, try again");
    static const Words ipAddress(u"IP address");
    static const Words dnsAddress(u"DNS address");
    static const Words interfaceWords(u"Using interface");
    static const Words bytesCounted(u" bytes, received ");
    static const Words establishedWords(u"connection established");
    static const Words passwordRequired(u"a password is required");
    static const Words terminalRequired(u"a terminal is required");
    static const Words noPassword(u"no password was provided");
    static const Words wrongPassword(u"incorrect password");

    TunnelLine facts;
    // A prompt answered earlier is sudo's, not part of its next line.
    while (line.startsWith(TunnelCommand::sudoPrompt))
        line = line.sliced(TunnelCommand::sudoPrompt.size());
    facts.launcherReady = launcher && line == TunnelCommand::launcherReady;
    const bool fromLauncher = launcher && line.startsWith(TunnelCommand::launcherTag);
    const qsizetype tag = line.indexOf(u"sstpc[");
    facts.commandRan = fromLauncher || tag >= 0;
    if (fromLauncher && line.startsWith(TunnelCommand::launcherRefused))
        facts.launcherRefusal = line.sliced(TunnelCommand::launcherRefused.size()).toString();

    const bool ascii = isAscii(line);
    thread_local QString buffer;
    const QStringView lower = lowered(line, ascii, buffer);
    if (inSudoers.in(lower) || notAllowed.in(lower))
        facts.sudo = TunnelLine::Sudo::refused;
    else if (wrongAttempt.in(lower))
        facts.sudo = thirdWrong.in(lower) ? TunnelLine::Sudo::lastTry : TunnelLine::Sudo::none;
    else if (tryAgain.in(lower))
        facts.sudo = TunnelLine::Sudo::tryAgain;

    // The patterns run only on lines holding their fixed words: most lines hold none, and a
    // flood of them would otherwise spend most of its time in the expression engine.
    facts.fromSudo = lower.startsWith(u"sudo:") || tryAgain.in(lower);
    if (!facts.fromSudo) {
        facts.message = line;
        facts.fromClient = line.startsWith(u"**Error:");
        if (tag >= 0) {
            facts.logged = withoutTags(line, ascii);
            trim(facts.logged);
            // The message follows the tag; found without a second pass over the line.
            if (const qsizetype end = line.indexOf(u"]:", tag); end >= 0) {
                facts.message = line.sliced(end + 2);
                facts.fromClient = true;
            }
        } else {
            facts.logged = trimSpacesAndTabs(line).toString();
        }
        facts.message = trimSpacesAndTabs(facts.message);
    }

    if (ipAddress.in(line)) {
        facts.localIP = captured(localAddress, line);
        facts.remoteIP = captured(remoteAddress, line);
    } else if (!facts.fromSudo && dnsAddress.in(line)) {
        static const QRegularExpression nameServer =
            compiled(QStringLiteral("(?:primary|secondary)\\s+DNS address\\s+(\\S+)"));
        facts.nameServer = captured(nameServer, line);
    }

    if (!facts.fromSudo && interfaceWords.in(line)) {
        facts.interfaceName = captured(usingInterface, line);
    } else if (!facts.fromSudo && bytesCounted.in(line)) {
        if (const QRegularExpressionMatch match = pppCounted.match(line); match.hasMatch())
            facts.pppCount = TrafficTotals{match.captured(2).toULongLong(), match.captured(1).toULongLong()};
    }

    facts.established = establishedWords.in(lower);
    if (passwordRequired.in(lower) || terminalRequired.in(lower) || noPassword.in(lower))
        facts.password = TunnelLine::Password::needed;
    else if (wrongPassword.in(lower))
        facts.password = TunnelLine::Password::incorrect;
    return facts;
}

bool TunnelOutputParser::takePrompt()
{
    static const QRegularExpression ownPrompt = compiled(QStringLiteral("(?i)password[^\\n]*:\\s?$"));
    if (m_pending.endsWith(TunnelCommand::sudoPrompt)) {
        m_pending.chop(TunnelCommand::sudoPrompt.size());
        return true;
    }
    if (ownPrompt.match(m_pending).hasMatch()) {
        m_pending.clear();
        return true;
    }
    return false;
}
