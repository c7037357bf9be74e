// What the tunnel's output lines become: log text, state, addresses and the password flags.
#include "VPNControllerFixture.h"
#include "tunnel/TunnelOutputParser.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct OutputCase;
void PrintTo(const OutputCase &c, std::ostream *os);

// Each row is one whole run: the client writes the chunks and exits with the code, and the
// remaining fields are what must be seen once the attempt is over. The log is compared as a whole,
// so a line too many fails a row just as a lost one does.
struct OutputCase
{
    const char *name;
    // The pieces of output in the order they are written; a row may cut a line or a UTF-8
    // character between two of them. A piece with a NUL inside has to state its length, as the 54
    // bytes of TagInTheMiddleAndTrailingNul do, because a plain literal would end at the NUL.
    QList<QByteArray> chunks;
    // Empty means the attempt goes without an administrator password. The same sudo line then has
    // another effect: "a password is required" opens the question when this is empty and is
    // ignored when it is "pw".
    const char *admin;
    int exitCode;
    const char *logged; // between the "Connecting to" line and the end marker
    // Empty in the row where the missing administrator password ended the attempt: there the line
    // about the password is the last one, and no end marker follows it.
    const char *marker;
    const char *lastExit;
    const char *localIP;
    const char *remoteIP;
    // Counts the changes to connected, not the lines that could cause one. In
    // EstablishedThenTheAddressConnectsOnce two "Connection Established" lines stand around one
    // local address, and the count is 1.
    int timesConnected;
    bool needsAdmin;
};

// GoogleTest finds this through the namespace of its argument, so a failing row is reported by its
// name instead of as a dump of the struct's bytes.
void PrintTo(const OutputCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class OutputTest : public VPNControllerTest, public ::testing::WithParamInterface<OutputCase>
{
};

TEST_P(OutputTest, LinesBecomeLogStateAndFlags)
{
    const OutputCase &c = GetParam();
    start(client(c.chunks, c.exitCode), QString::fromUtf8(c.admin));
    waitForEnd();
    EXPECT_EQ(vpn->log(), connecting + QString::fromUtf8(c.logged) + QString::fromUtf8(c.marker));
    EXPECT_EQ(vpn->lastExit(), QString::fromUtf8(c.lastExit));
    // The addresses are compared with what the fixture noted during the run, since the
    // controller's own values are empty again by now, as the last check of this test requires.
    EXPECT_EQ(seenLocalIP, QString::fromUtf8(c.localIP));
    EXPECT_EQ(seenRemoteIP, QString::fromUtf8(c.remoteIP));
    EXPECT_EQ(std::count(states.begin(), states.end(), State::connected), c.timesConnected);
    EXPECT_EQ(sawConnectedSince, c.timesConnected > 0);
    EXPECT_EQ(vpn->needsAdminPassword(), c.needsAdmin);
    EXPECT_EQ(vpn->state(), State::disconnected);
    // The end of an attempt has to clear all three values together, also in the rows where the
    // tunnel was up; an address left here would be shown for a tunnel that is gone.
    EXPECT_FALSE(vpn->localIP() || vpn->remoteIP() || vpn->connectedSince());
}

const char *ended0 = OWN_TIME "[Connection ended]\n\n";
// The exit code is part of the marker only when it is not 0. OWN_TIME is a string literal joined
// on by the compiler, so it has to stay directly in front of the text.
const char *ended1 = OWN_TIME "[Connection ended, code 1]\n\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rules, OutputTest,
    ::testing::Values(
        OutputCase{"TagAtStart", {"sstpc[123]: Resolved vpn to 10.1.1.1\n"}, "", 0,
                   "Resolved vpn to 10.1.1.1\n", ended0, "Exited", "", "", 0, false},
        OutputCase{"TagInTheMiddleAndTrailingNul",
                   {QByteArray("Dec 21 07:58:32 sstpc[11927]: Connected to 127.0.0.1\0\n", 54)}, "", 1,
                   "Dec 21 07:58:32 Connected to 127.0.0.1\n", ended1, "Exited with code 1", "", "", 0,
                   false},
        OutputCase{"BlanksTrimmedEmptyLineKeptCrLfEnds",
                   {" \tsome text\t \n\nwindows\r\n\xc2\xa0no-break\xc2\xa0\n"}, "", 0,
                   "some text\n\nwindows\nno-break\n", ended0, "Exited", "", "", 0, false},
        OutputCase{"AddressesAndLinkUp", {"local  IP address 10.0.0.2\nremote IP address 10.0.0.1\n"}, "",
                   0, "local  IP address 10.0.0.2\nremote IP address 10.0.0.1\n", ended0, "Exited",
                   "10.0.0.2", "10.0.0.1", 1, false},
        OutputCase{"AddressPatternIsCaseSensitive", {"Local IP address 10.0.0.2\n"}, "", 0,
                   "Local IP address 10.0.0.2\n", ended0, "Exited", "", "", 0, false},
        // The call is set up, but without its address the tunnel never came up.
        OutputCase{"EstablishedWithoutAnAddressIsNotConnected",
                   {"CONNECTION ESTABLISHED\nconnection established\n"}, "", 0,
                   "CONNECTION ESTABLISHED\nconnection established\n", ended0, "Exited", "", "", 0, false},
        OutputCase{"EstablishedThenTheAddressConnectsOnce",
                   {"Connection Established\nlocal  IP address 10.0.0.2\nConnection Established\n"}, "", 0,
                   "Connection Established\nlocal  IP address 10.0.0.2\nConnection Established\n", ended0,
                   "Exited", "10.0.0.2", "", 1, false},
        OutputCase{"PasswordNeededWithoutAdministratorPassword",
                   {"sudo: a terminal is required to read the password\nsudo: a password is required\n"}, "",
                   1, OWN_TIME "Administrator password needed.\n", "", "Administrator password required", "", "", 0,
                   true},
        OutputCase{"PasswordLinesIgnoredWithAdministratorPassword",
                   {"sudo: a password is required\nsudo: no password was provided\n"}, "pw", 1, "", ended1,
                   "Exited with code 1", "", "", 0, false},
        // sudo asks again after the password it was given: the sheet does too.
        OutputCase{"WrongAdministratorPassword", {"Sorry, try again.\n\nsudo: 1 incorrect password attempt\n"},
                   "pw", 1, OWN_TIME "Wrong administrator password.\n\n", ended1, "Exited with code 1", "", "", 0,
                   true},
        OutputCase{"LineSplitAcrossChunks", {"hel", "lo\n"}, "", 0, "hello\n", ended0, "Exited", "", "", 0,
                   false},
        OutputCase{"CharacterSplitAcrossChunks", {"caf\xc3", "\xa9\n"}, "", 0, "caf\xc3\xa9\n", ended0,
                   "Exited", "", "", 0, false},
        OutputCase{"InvalidBytesBecomeReplacementCharacters", {"a\xff b\n"}, "", 0, "a\xef\xbf\xbd b\n",
                   ended0, "Exited", "", "", 0, false},
        OutputCase{"UnterminatedLastLineComesBeforeTheMarker", {"first\n", "last words"}, "", 1,
                   "first\nlast words\n", ended1, "Exited with code 1", "", "", 0, false}),
    [](const auto &testCase) { return std::string(testCase.param.name); });
// clang-format on

// One line of tunnel output, fed to a controller whose tunnel is up but silent, and what it gives.
struct LineCase
{
    // What the line says about the administrator password, without regard to whether one was
    // given; whether to ask the user is decided later by the controller.
    enum Reaction
    {
        none,
        passwordNeeded,
        wrongPassword
    };

    const char *name;
    QByteArray line;    // without its line feed
    const char *logged; // nullptr: kept out of the log
    // A dash stands for no address at all, which keeps that apart from an address that is present
    // but empty.
    const char *localIP = "-";
    const char *remoteIP = "-";
    // Expected to be true exactly when the line carries a local address; a remote address alone,
    // as in RemoteAddressInATaggedLine, leaves it false.
    bool linkUp = false;
    Reaction reaction = none;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

LineCase line(const char *name, QByteArray text, const char *logged, const char *localIP = "-",
              const char *remoteIP = "-", bool linkUp = false, LineCase::Reaction reaction = LineCase::none)
{
    return {name, std::move(text), logged, localIP, remoteIP, linkUp, reaction};
}

// Saves the password rows from spelling out the two dashes and the link flag that stand before the
// reaction in line(). A logged of nullptr still means that the line is kept out of the log.
LineCase sudoLine(const char *name, QByteArray text, const char *logged, LineCase::Reaction reaction)
{
    return line(name, std::move(text), logged, "-", "-", false, reaction);
}

// A literal's bytes, the NULs inside it included.
template <qsizetype N> QByteArray withNuls(const char (&text)[N])
{
    // N counts the literal's closing NUL, which is left off here. Without the explicit length the
    // bytes would end at the first NUL inside, and "Connected\0 to\0" would lose its " to".
    return QByteArray(text, N - 1);
}

class LineTest : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LineTest, LineGivesItsFacts)
{
    const LineCase &c = GetParam();
    // The line goes to read() in the form it has there: decoded and without NULs. Taking them out
    // here is part of the test, as read() is called directly and feed() is not involved.
    const QString line = QString::fromUtf8(c.line).remove(QChar(0));
    const TunnelLine facts = TunnelOutputParser::read(line, false);

    // A nullptr in the row is the one sign of a line that stays out of the log, so the flag and
    // the text are checked against the same field.
    EXPECT_EQ(facts.fromSudo, c.logged == nullptr);
    EXPECT_EQ(facts.logged, c.logged ? QString::fromUtf8(c.logged) : QString());
    EXPECT_EQ(facts.localIP.value_or(u"-"_s), QString::fromUtf8(c.localIP));
    EXPECT_EQ(facts.remoteIP.value_or(u"-"_s), QString::fromUtf8(c.remoteIP));
    EXPECT_EQ(facts.localIP.has_value(), c.linkUp);
    // Translates the row's own names into the parser's, value by value; a new kind of reaction
    // needs a branch here, or it would be expected as none.
    const TunnelLine::Password password =
        c.reaction == LineCase::passwordNeeded  ? TunnelLine::Password::needed
        : c.reaction == LineCase::wrongPassword ? TunnelLine::Password::incorrect
                                                : TunnelLine::Password::none;
    EXPECT_EQ(facts.password, password);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        line("TagAtStart", "sstpc[123]: Resolved vpn to 10.1.1.1", "Resolved vpn to 10.1.1.1"),
        line("TagAfterTheTimeAndNuls", withNuls("Dec 21 07:58:32 sstpc[11927]: Connected\0 to\0"),
             "Dec 21 07:58:32 Connected to"),
        line("BlanksAroundATagBecomeOneSpace", "a  sstpc[1]:  b\t\vsstpc[2]:\tc", "a  b c"),
        line("EveryTagGoesEvenAfterALetter", "ssstpc[1]:x sstpc[2]:", "s x"),
        line("NoDigitsNoTag", "sstpc[]: x sstpc[1a]: y", "sstpc[]: x sstpc[1a]: y"),
        line("NoBreakSpacesAtTheEndsAreTrimmed", "\xc2\xa0 a\xc2\xa0" "b \t", "a\xc2\xa0" "b"),
        line("OnlyBlanksGiveAnEmptyLine", " \t ", ""),
        line("LocalAddressBringsTheLinkUp", "local  IP address 10.0.0.2", "local  IP address 10.0.0.2",
             "10.0.0.2", "-", true),
        line("RemoteAddressInATaggedLine", "sstpc[5]: remote IP address\t10.0.0.1 peer",
             "remote IP address\t10.0.0.1 peer", "-", "10.0.0.1"),
        line("BothAddressesInOneLine", "local IP address 1.1.1.1 remote IP address 2.2.2.2",
             "local IP address 1.1.1.1 remote IP address 2.2.2.2", "1.1.1.1", "2.2.2.2", true),
        line("AddressWordsAreCaseSensitive", "Local IP address 10.0.0.2 remote ip address 3.3.3.3",
             "Local IP address 10.0.0.2 remote ip address 3.3.3.3"),
        line("AddressNeedsWhiteSpaceOnBothSides", "localIP address 1.1.1.1 remote IP address2.2.2.2",
             "localIP address 1.1.1.1 remote IP address2.2.2.2"),
        line("AddressWordMayEndAnotherWord", "xlocal IP address 10.0.0.9", "xlocal IP address 10.0.0.9",
             "10.0.0.9", "-", true),
        line("AddressEndsAtAsciiWhiteSpaceOnly", "local IP address 10.0.0.2\xc2\xa0x y",
             "local IP address 10.0.0.2\xc2\xa0x y", "10.0.0.2\xc2\xa0x", "-", true),
        // The call is set up; the tunnel waits for its address.
        line("EstablishedInCapitals", "CONNECTION ESTABLISHED", "CONNECTION ESTABLISHED"),
        sudoLine("SudoLinesStayOutOfTheLog", "SUDO: a password is required", nullptr, LineCase::passwordNeeded),
        sudoLine("SudoOnlyAtTheVeryStart", " sudo: A Terminal Is Required", "sudo: A Terminal Is Required",
                 LineCase::passwordNeeded),
        sudoLine("RetryPromptStaysOutOfTheLog", "Sorry, TRY again.", nullptr, LineCase::none),
        sudoLine("IncorrectPasswordAnywhere", "1 Incorrect Password attempt", "1 Incorrect Password attempt",
                 LineCase::wrongPassword),
        sudoLine("NeedingAPasswordOutranksAWrongOne", "sudo: incorrect password; no password was provided",
                 nullptr, LineCase::passwordNeeded),
        // The texts are sought in the lower-case copy, where a long s stays itself.
        line("LongSIsNoS", "\xc5\xbforry, try again", "\xc5\xbforry, try again")),
    [](const auto &testCase) { return std::string(testCase.param.name); });
// clang-format on

// What a line means for a controller whose tunnel is up but silent: the log's own lines, the link,
// and the password sheet only for an attempt that went without the administrator password.
TEST_F(VPNControllerTest, PasswordLinesAreAnsweredByTheController)
{
    struct Row
    {
        QByteArray line;
        const char *admin;
        const char *said; // the own line after the line, if any
        // True in the first row alone. A line that asks for a password counts only if none was
        // given, and one about a wrong password only if one was: with an empty admin the third row
        // gets its own log line, but no question.
        bool needsAdmin;
    };
    const Row rows[] = {
        {"sudo: a password is required", "", "Administrator password needed.", true},
        {"sudo: a password is required", "pw", nullptr, false},
        {"1 incorrect password attempt", "", "Wrong administrator password.", false},
        {"local  IP address 10.0.0.2", "", nullptr, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        // The last row's log, flags and addresses go with its controller, so nothing of them can
        // satisfy this row's checks.
        vpn.reset();
        start(sleepingClient(), QString::fromUtf8(row.admin));
        ASSERT_TRUE(vpn->hasProcess()) << vpn->log().toStdString();
        const QString before = vpn->log();
        // The client itself is silent, so whatever the log gains after `before` comes from this
        // call. The line feed is needed: without it the text would wait in the parser as an
        // unfinished line.
        vpn->feed(row.line + '\n');
        const TunnelLine facts = TunnelOutputParser::read(QString::fromUtf8(row.line), false);
        QString expected = before;
        // The expected text is built from the parser's facts, so this test holds the controller to
        // them and leaves the parsing rules to LineTest. A line of sudo's adds nothing, but the
        // controller's own line may still follow.
        if (!facts.fromSudo)
            expected += facts.logged + u'\n';
        if (row.said)
            expected += own + QString::fromUtf8(row.said) + u'\n';
        EXPECT_EQ(vpn->log(), expected);
        EXPECT_EQ(vpn->needsAdminPassword(), row.needsAdmin);
        EXPECT_EQ(vpn->state(), facts.localIP ? State::connected : State::connecting);
        // The sleeping client does not end by itself; the row's attempt has to be over before the
        // next one resets the controller.
        vpn->disconnect();
        waitForEnd();
    }
}

// The lines of the whole output, each as the log keeps it.
QString loggedLines(TunnelOutputParser &parser, const QList<QByteArrayView> &reads)
{
    QString logged;
    // Takes the same two steps for each line as the test of the controller does: read it, and keep
    // it unless it is sudo's. The parser calls this during feed() and finish(), so `logged` fills
    // in the order of the lines.
    const auto keep = [&logged](QStringView line) {
        const TunnelLine facts = TunnelOutputParser::read(line, false);
        if (!facts.fromSudo)
            logged += facts.logged + u'\n';
    };
    for (QByteArrayView read : reads)
        parser.feed(read, keep);
    // Hands over a last line that had no line feed. In the last case "three" is such a line, and
    // it comes out as "three\n" like the others.
    parser.finish(keep);
    return logged;
}

// However the output is cut into reads, the lines are those of the whole output; a character cut
// short and then broken off in the next read keeps what follows it (Qt's own decoder lost it).
TEST(TunnelOutputParserTest, OutputCutAnywhereGivesTheLinesOfTheWhole)
{
    // Each byte of a broken character gives one replacement character: e5 aa followed by "e" gives
    // two and keeps the "e", and f0 9f 99 before "x" gives three. The first literal is split
    // because "\xaae" would be read as a single, longer escape.
    const std::pair<QByteArray, QString> cases[] = {
        {"a\xe5\xaa"
         "e\n",
         QStringLiteral("a\uFFFD\uFFFDe\n")},
        {"\xf0\x9f\x99x\n", QStringLiteral("\uFFFD\uFFFD\uFFFDx\n")},
        {"caf\xc3\xa9 \xf0\x9f\x99\x82\n", QStringLiteral("caf\u00e9 \U0001F642\n")},
        {"\xc3\n\xe2\x82\xac\n", QStringLiteral("\uFFFD\n\u20AC\n")},
        {QByteArray("one\0\r\ntwo\r\n\nthree", 17), QStringLiteral("one\ntwo\n\nthree\n")},
    };
    for (const auto &[bytes, logged] : cases) {
        // Both ends are included, so an empty first read and an empty second one are tried as
        // well: the five bytes of the first case make six cuts.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            // A parser keeps unfinished bytes between reads, so each cut gets a new one.
            TunnelOutputParser parser;
            EXPECT_EQ(
                loggedLines(parser, {QByteArrayView(bytes).first(cut), QByteArrayView(bytes).sliced(cut)}),
                logged)
                << bytes.toHex(' ').toStdString() << " cut at " << cut;
        }
    }
}

// sudo's prompt ends no line: only an unfinished line that ends in one is taken, and only once.
TEST(TunnelOutputParserTest, APromptIsTakenOnlyAtTheEndOfTheUnfinishedLine)
{
    const auto none = [](QStringView) {};
    struct Row
    {
        QByteArray read;
        bool taken;
        // What must still be pending after the prompt is taken. Text before the prompt stays, down
        // to its trailing space in "note "; a prompt with more text behind it is not taken and
        // stays whole.
        const char *left;
    };
    const Row rows[] = {
        {"[zelvo] sudo password:", true, ""},
        {"note [zelvo] sudo password:", true, "note "},
        {"[sudo] password for alice: ", true, ""},
        {"Password:", true, ""},
        {"[zelvo] sudo password: and more", false, "[zelvo] sudo password: and more"},
        {"[zelvo] sudo password:\n", false, ""},
        {"no prompt here", false, "no prompt here"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.read.toStdString());
        TunnelOutputParser parser;
        parser.feed(row.read, none);
        EXPECT_EQ(parser.takePrompt(), row.taken);
        EXPECT_EQ(parser.pending(), QString::fromUtf8(row.left));
        if (row.taken) {
            // Taking the prompt also removes it from the pending text, so a second call finds
            // nothing. Otherwise one prompt could be answered twice.
            EXPECT_FALSE(parser.takePrompt()) << "taken twice";
        }
    }
}

} // namespace
