/*
 * Checks how a VPN state, the outcome of an attempt and the time waited become the words a user
 * sees: tooltip, card message, stage line and desktop notice. The presenter is called through
 * static functions that get their inputs as arguments, so the tests set up no shared object. Most
 * cases sit in tables that a loop walks; the telling of outcomes is a parameterized suite with one
 * test per row. Some expected texts are built from AttemptTexts and others are written out, so
 * both the joining of the parts and some of the wording are pinned.
 */
#include "app/ConnectionPresenter.h"

#include "tunnel/AttemptTexts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using State = VPNController::State;
using Cause = OutcomeCause;
using Stage = ConnectionStage;
using namespace std::chrono_literals;

namespace {

// Sets just the cause and the port and leaves the other fields at their defaults. With the port
// left out, the headline for noAnswer reads “The server did not answer on port 443.”
ConnectionOutcome outcome(Cause cause, int port = 443)
{
    ConnectionOutcome made;
    made.cause = cause;
    made.port = port;
    return made;
}

// What the tray's tooltip and the card's message say once an attempt is over.
struct TellCase
{
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char *name;
    Cause cause;
    bool told;
    // Read only when told is true; the rows with told false set it to false without its being
    // checked.
    bool failed;
};

class OutcomeTellingTest : public ::testing::TestWithParam<TellCase>
{
};

TEST_P(OutcomeTellingTest, TooltipAndMessageOnceDisconnected)
{
    const TellCase &c = GetParam();
    // 4433 rather than the default 443, so a headline that names the port must take it from this
    // outcome.
    const ConnectionOutcome ended = outcome(c.cause, 4433);
    const ConnectionPresentation shown = ConnectionPresenter::present(State::disconnected, false, ended);
    EXPECT_EQ(ConnectionPresenter::tells(ended), c.told);
    if (c.told) {
        // The tooltip joins the state's word and the headline, while the card gets headline and
        // hint apart. Taking both from AttemptTexts lets the wording change without touching this
        // test.
        EXPECT_EQ(shown.tooltip, u"Disconnected — "_s + AttemptTexts::headline(ended));
        EXPECT_EQ(shown.outcomeHeadline, AttemptTexts::headline(ended));
        EXPECT_EQ(shown.outcomeHint, AttemptTexts::hint(ended));
        EXPECT_EQ(shown.outcomeFailed, c.failed);
    } else {
        // An outcome that isn't told leaves no trace: the tooltip falls back to the bare state.
        EXPECT_EQ(shown.tooltip, u"Disconnected"_s);
        EXPECT_TRUE(shown.outcomeHeadline.isEmpty());
        EXPECT_TRUE(shown.outcomeHint.isEmpty());
    }
    EXPECT_EQ(shown.stateTitle, u"Disconnected"_s);
}

// The lambda names each test after its row, for example
// Causes/OutcomeTellingTest.TooltipAndMessageOnceDisconnected/linkLost. A new cause needs a row
// here to be covered.
INSTANTIATE_TEST_SUITE_P(Causes, OutcomeTellingTest,
                         ::testing::Values(
                             // What the user did, and the administrator password, which its sheet asks for.
                             TellCase{"endedByUser", Cause::endedByUser, false, false},
                             TellCase{"cancelled", Cause::cancelled, false, false},
                             TellCase{"adminPassword", Cause::adminPassword, false, false},
                             // Ends the user did not ask for.
                             TellCase{"endedByServer", Cause::endedByServer, true, false},
                             TellCase{"linkLost", Cause::linkLost, true, false},
                             TellCase{"ended", Cause::ended, true, false},
                             // Every failure.
                             TellCase{"nameNotFound", Cause::nameNotFound, true, true},
                             TellCase{"noAnswer", Cause::noAnswer, true, true},
                             TellCase{"notSstp", Cause::notSstp, true, true},
                             TellCase{"certificateRefused", Cause::certificateRefused, true, true},
                             TellCase{"tlsFailed", Cause::tlsFailed, true, true},
                             TellCase{"noKernelPpp", Cause::noKernelPpp, true, true},
                             TellCase{"authenticationRefused", Cause::authenticationRefused, true, true},
                             TellCase{"pppEnded", Cause::pppEnded, true, true},
                             TellCase{"serverAborted", Cause::serverAborted, true, true},
                             TellCase{"clientFailed", Cause::clientFailed, true, true}),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(ConnectionPresenterTest, TooltipNamesTheFailureWithItsPort)
{
    EXPECT_EQ(
        ConnectionPresenter::present(State::disconnected, false, outcome(Cause::noAnswer, 4433)).tooltip,
        u"Disconnected — The server did not answer on port 4433."_s);
    // Before any attempt, and while one runs, the state alone.
    EXPECT_EQ(ConnectionPresenter::present(State::disconnected, false).tooltip, u"Disconnected"_s);
    EXPECT_EQ(ConnectionPresenter::present(State::connecting, true).tooltip, u"Connecting…"_s);
    // An outcome that is somehow still there while a new process runs is not the running one's.
    const ConnectionPresentation running =
        ConnectionPresenter::present(State::connecting, true, outcome(Cause::noAnswer));
    // The state decides, not the presence of an outcome: while connecting, the noAnswer passed in
    // reaches neither the tooltip nor the headline.
    EXPECT_EQ(running.tooltip, u"Connecting…"_s);
    EXPECT_TRUE(running.outcomeHeadline.isEmpty());
}

TEST(ConnectionPresenterTest, StageLine)
{
    struct Case
    {
        State state;
        Stage stage;
        std::chrono::seconds waited;
        const char *line;
    } cases[] = {
        {State::connecting, Stage::waitingForClient, 0s, "starting the VPN client"},
        {State::connecting, Stage::sstpHandshake, 3s, "waiting for the server's SSTP answer"},
        // Just short of a stall, and at it.
        {State::connecting, Stage::sstpHandshake, AttemptTracker::stallAfter - 1s,
         "waiting for the server's SSTP answer"},
        {State::connecting, Stage::sstpHandshake, AttemptTracker::stallAfter,
         "waiting for the server's SSTP answer — no answer for 15 s"},
        {State::connecting, Stage::securing, 20s,
         "waiting for the server's secure answer — no answer for 20 s"},
        {State::connecting, Stage::authentication, 125s,
         "checking the user name and password — no answer for 125 s"},
        // The call is set up; the tunnel waits for pppd's address, and a stall there shows too.
        {State::connecting, Stage::addresses, 2s, "getting an address"},
        {State::connecting, Stage::addresses, 40s, "getting an address — no answer for 40 s"},
        {State::connected, Stage::connected, 40s, ""},
        {State::disconnecting, Stage::sstpHandshake, 40s, ""},
        {State::disconnected, Stage::sstpHandshake, 40s, ""},
    };
    // A stall starts at stallAfter itself: one second short of it the line is plain, and at it the
    // line gains “— no answer for 15 s”. That row also pins the value of stallAfter, as 15 s
    // stands in the text. The time stays in seconds past a minute, as in 125 s, and in the rows of
    // the other states there is no line even after 40 s.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ConnectionPresenter::stageLine(c.state, c.stage, c.waited), QString::fromUtf8(c.line));
    }
}

// The desktop hears only what a hidden window would have shown, and never what the user did.
TEST(ConnectionPresenterTest, NoticeOnlyWhileTheWindowIsHidden)
{
    const QString server = QStringLiteral("vpn.example.com");
    const std::optional<ConnectionOutcome> none;
    struct Case
    {
        const char *name;
        State previous, state;
        // An end is told when its outcome is decided, with previous and state still equal, and not
        // when the state later becomes disconnected. The row from connected to disconnected
        // without an outcome therefore expects nothing, so that one end doesn't give two notices.
        std::optional<ConnectionOutcome> decided;
        std::optional<ConnectionNotice> hidden; // the window shown gets none at all
    } cases[] = {
        {"connected", State::connecting, State::connected, none,
         ConnectionNotice{u"Zelvo: connected"_s, u"Connected to vpn.example.com."_s, false}},
        {"connecting", State::disconnected, State::connecting, none, std::nullopt},
        {"still connected", State::connected, State::connected, none, std::nullopt},
        {"disconnecting", State::connected, State::disconnecting, none, std::nullopt},
        {"ended by the server, then the state", State::connected, State::disconnected, none, std::nullopt},
        {"no answer", State::connecting, State::connecting, outcome(Cause::noAnswer),
         ConnectionNotice{u"Zelvo: could not connect"_s,
                          u"The server did not answer on port 443.\n"_s +
                              AttemptTexts::hint(outcome(Cause::noAnswer)),
                          true}},
        {"no PPP before the start", State::disconnected, State::disconnected, outcome(Cause::noKernelPpp),
         ConnectionNotice{u"Zelvo: could not connect"_s,
                          u"This system cannot run PPP: the kernel has no PPP support.\n"_s +
                              AttemptTexts::hint(outcome(Cause::noKernelPpp)),
                          true}},
        {"ended by the server", State::connected, State::connected, outcome(Cause::endedByServer),
         ConnectionNotice{
             u"Zelvo: disconnected"_s,
             u"The server ended the connection.\nConnect again when the server can be reached."_s, true}},
        {"link lost", State::connected, State::connected, outcome(Cause::linkLost),
         ConnectionNotice{u"Zelvo: disconnected"_s,
                          u"The link was lost.\n"_s + AttemptTexts::hint(outcome(Cause::linkLost)), true}},
        {"disconnected by the user", State::disconnecting, State::disconnecting, outcome(Cause::endedByUser),
         std::nullopt},
        {"cancelled", State::disconnecting, State::disconnecting, outcome(Cause::cancelled), std::nullopt},
        {"administrator password", State::connecting, State::connecting, outcome(Cause::adminPassword),
         std::nullopt},
    };
    // Each row runs twice: the last argument says whether the window is shown, and with true even
    // the rows that have a notice must give std::nullopt.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConnectionPresenter::notice(c.previous, c.state, c.decided, server, false), c.hidden);
        EXPECT_EQ(ConnectionPresenter::notice(c.previous, c.state, c.decided, server, true), std::nullopt);
    }
}

// A loss Zelvo mends by itself says when it tries again, instead of asking the user to connect.
TEST(ConnectionPresenterTest, ANoticeOfALossThatIsRetriedSaysWhen)
{
    // Fixed, so that the message can be written out; of this value only the time, 14:05:10,
    // appears there, not the day.
    const QDateTime at(QDate(2027, 1, 4), QTime(14, 5, 10));
    struct Case
    {
        const char *name;
        Cause cause;
        // Three cases in one value: a retry with a time, a retry without one, which waits for the
        // network, and std::nullopt for no retry, where the usual hint stands in the second line.
        std::optional<ConnectionRetry> retry;
        const char *message;
    } cases[] = {
        {"at a time", Cause::endedByServer, ConnectionRetry{at},
         "The server ended the connection.\nZelvo will try again at 14:05:10."},
        {"once the network is back", Cause::linkLost, ConnectionRetry{},
         "The link was lost.\nZelvo will try again when the network is back."},
        {"a failed try with another to come", Cause::noAnswer, ConnectionRetry{at},
         "The server did not answer on port 443.\nZelvo will try again at 14:05:10."},
        {"no try", Cause::endedByServer, std::nullopt,
         "The server ended the connection.\nConnect again when the server can be reached."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both states are connected in each row, so the differences in the text come from the
        // outcome and the retry alone.
        const std::optional<ConnectionNotice> notice =
            ConnectionPresenter::notice(State::connected, State::connected, outcome(c.cause),
                                        QStringLiteral("vpn.example.com"), false, c.retry);
        // ASSERT, since the lines below dereference the optional and an empty one must end the
        // test first.
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->message, QString::fromUtf8(c.message));
        EXPECT_TRUE(notice->critical);
    }
}

} // namespace
