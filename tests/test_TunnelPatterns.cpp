// The hand-written matchers of the tunnel output against the meaning they stand in for: the regular
// expressions, and substring tests on Qt's lower-case copy. Random lines built from the pieces the
// patterns care about find the corner cases no table of examples would.
#include "tunnel/LineFacts.h"
#include "tunnel/TunnelPatterns.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Joins one to eight random pieces, as the upper end given to bounded is exclusive, so a line is
// never empty. Whole tags and their fragments are both among the pieces: "sstpc[", "1", "]" and
// ":" can meet by chance and form a tag, or miss one by a character.
QString randomLine(QRandomGenerator &random)
{
    static const QStringList pieces = {
        "sstpc[", "sstpc[12]:", "sstpc[7]: ", "]", ":", "[", "1", "42", " ", "  ", "\t", "\v", "\r", "x",
        "local", "remote", "IP address", "IP  address", "10.0.0.2", "Local", "LOCAL", "ip address",
        "sudo:", "SUDO:", " sudo:", "Sorry, try again", "sorry, TRY again", "connection established",
        "CONNECTION ESTABLISHED", "a password is required", "A Terminal Is Required",
        "no password was provided", "1 incorrect password attempt", ",", "q", "w", "B", "P", "p",
        "\u00e9", "\u0130", "\u212a", "\U0001F43D", "\u00a0"};
    QString line;
    const int count = int(random.bounded(1, 9));
    for (int i = 0; i < count; ++i)
        line += pieces[int(random.bounded(qsizetype(pieces.size())))];
    return line;
}

TEST(TunnelPatternsTest, PidPrefixReplacementMatchesTheRegularExpression)
{
    // An invalid pattern matches nothing, so without the check that follows the comparison would
    // expect lines left as they are.
    const QRegularExpression re(QString::fromUtf16(TunnelPatterns::pidPrefix));
    ASSERT_TRUE(re.isValid());
    // The third line has two spaces on each side of its tag and keeps two in all: one is the
    // replacement, the other is left from one side. In the last line the match begins at the
    // second s, and both tags are replaced.
    const std::pair<QString, QString> examples[] = {
        {"sstpc[123]: message", " message"},
        {"Dec 21 07:58:32 sstpc[11927]: Connected", "Dec 21 07:58:32 Connected"},
        {"a  sstpc[1]:  b", "a  b"},
        {"sstpc[]: no digits", "sstpc[]: no digits"},
        {"ssstpc[1]:x sstpc[2]:", "s x "},
    };
    // Shared by all the calls, so text left over from the line before would show up as a
    // difference.
    QString out;
    for (const auto &[line, expected] : examples) {
        TunnelPatterns::replacePidPrefix(line, out);
        EXPECT_EQ(out, expected) << line.toStdString();
    }
    // A fixed seed gives the same 20000 lines on each run, so a failure can be repeated.
    QRandomGenerator random(20261221);
    for (int i = 0; i < 20000; ++i) {
        const QString line = randomLine(random);
        TunnelPatterns::replacePidPrefix(line, out);
        ASSERT_EQ(out, QString(line).replace(re, " ")) << line.toStdString();
    }
}

TEST(TunnelPatternsTest, AddressCapturesMatchTheRegularExpressions)
{
    const QRegularExpression local(QString::fromUtf16(TunnelPatterns::localAddress));
    const QRegularExpression remote(QString::fromUtf16(TunnelPatterns::remoteAddress));
    // Keeps a line without a match, which gives no value, apart from a match whose first group is
    // empty.
    auto expected = [](const QRegularExpression &re, const QString &line) -> std::optional<QString> {
        const auto m = re.match(line);
        return m.hasMatch() ? std::optional(m.captured(1)) : std::nullopt;
    };
    EXPECT_EQ(TunnelPatterns::captureLocalAddress(u"local  IP address 10.0.0.2"), QString("10.0.0.2"));
    EXPECT_EQ(TunnelPatterns::captureRemoteAddress(u"remote IP address\t10.0.0.1 x"), QString("10.0.0.1"));
    EXPECT_EQ(TunnelPatterns::captureLocalAddress(u"Local IP address 10.0.0.2"), std::nullopt);
    QRandomGenerator random(7);
    for (int i = 0; i < 20000; ++i) {
        const QString line = randomLine(random);
        ASSERT_EQ(TunnelPatterns::captureLocalAddress(line), expected(local, line)) << line.toStdString();
        ASSERT_EQ(TunnelPatterns::captureRemoteAddress(line), expected(remote, line)) << line.toStdString();
    }
}

TEST(TunnelPatternsTest, LineFactsAgreeWithTheLowerCaseCopy)
{
    // The needles are in lower case because they are looked up in the lowered copy.
    const std::pair<LineFacts::Text, QString> texts[] = {
        {LineFacts::sorryTryAgain, "sorry, try again"},
        {LineFacts::connectionEstablished, "connection established"},
        {LineFacts::passwordRequired, "a password is required"},
        {LineFacts::terminalRequired, "a terminal is required"},
        {LineFacts::noPasswordProvided, "no password was provided"},
        {LineFacts::incorrectPassword, "incorrect password"},
    };
    QRandomGenerator random(42);
    for (int i = 0; i < 20000; ++i) {
        const QString line = randomLine(random);
        const QString lower = line.toLower();
        // Built from the line as it came, not from the copy, so ignoring case is left to LineFacts
        // itself.
        const LineFacts facts(line);
        ASSERT_EQ(facts.startsWithSudo(), lower.startsWith("sudo:")) << line.toStdString();
        for (const auto &[text, needle] : texts)
            ASSERT_EQ(facts.contains(text), lower.contains(needle)) << line.toStdString() << " / "
                                                                    << needle.toStdString();
        // These two keep their case and are compared with the line itself: the piece "ip address"
        // must not count as "IP address".
        ASSERT_EQ(facts.contains(LineFacts::clientTag), line.contains("sstpc[")) << line.toStdString();
        ASSERT_EQ(facts.contains(LineFacts::ipAddress), line.contains("IP address")) << line.toStdString();
    }
}

} // namespace
