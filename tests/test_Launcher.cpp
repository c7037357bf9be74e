/*
 * Checks the tunnel launcher piece by piece. Command words become a connect request, a stop
 * request or a refusal; a request becomes the arguments and environment of sstpc; the password
 * arrives framed through a pipe and leaves as pppd options through a named one. Beside these stand
 * the record that finds a running tunnel again, the certificate file and the run folders with
 * their lock. Files live in a temporary folder, and the test's own user ID stands in for root's,
 * so the ownership rules can be tried without root. If ZELVO_TUNNEL_PATH is defined, the built
 * program is started too.
 */
#include "ThreadsInOpen.h"
#include "launcher/Certificate.h"
#include "launcher/CommandLine.h"
#include "launcher/Password.h"
#include "launcher/RunDirectory.h"
#include "launcher/TunnelRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace launcher;
using namespace std::chrono_literals;

namespace {

// The views borrow from the strings given, so those must live until the parser returns. Callers
// often pass a temporary, which lasts to the end of the full expression; the tests then read the
// Command afterwards, so it has to own its text.
std::vector<std::string_view> words(const std::vector<std::string> &args)
{
    return {args.begin(), args.end()};
}

// Starts from a form that is valid as it stands and appends the extra words, so a refusal can only
// come from what a case added.
std::vector<std::string> connectWith(std::vector<std::string> extra)
{
    std::vector<std::string> args{"--id", "work", "--server", "vpn.example.com", "--user", "alice"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A folder of its own for each test, removed with its contents at the end. If it could not be made
// the path stays empty, and the fixtures and tests that rely on it assert that it is not before
// using it.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-launcher.XXXXXX").string();
        // Replaces the X's in the string itself with a unique ending and makes the folder with
        // mode 0700.
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempDir()
    {
        // The form of remove_all that takes an error code does not throw for file system errors,
        // which a destructor must not let out.
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }
    void write(const std::string &name, const std::string &content) const
    {
        // The stream is a temporary, closed at the end of this statement, so the content is in the
        // file when the call returns. Binary mode keeps every byte, NULs included.
        std::ofstream(file(name), std::ios::binary) << content;
    }

private:
    std::string m_path;
};

// The mode of the entry itself, not of what a link points to, with the set-ID and sticky bits
// kept. A missing path gives 0, which matches none of the full modes that the tests compare with.
mode_t modeOf(const std::string &path)
{
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A link counts even if its target is gone, so a leftover name of any kind is noticed.
bool exists(const std::string &path)
{
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0;
}

// --- The command line ---

TEST(LauncherCommandLine, TakesTheConnectFormInAnyOrder)
{
    // The values lie at the edge of what is allowed: an ID that begins with a digit, an IPv6
    // address with a port, and 300, the longest echo interval, since 301 is refused further down.
    const std::vector<std::string> args{
        "--lcp-echo-failure",  "7",        "--user",         "bob@corp", "--ca-file",
        "/home/bob/ca.pem",    "--server", "[fe80::1]:4443", "--id",     "0office_2",
        "--lcp-echo-interval", "300"};
    const Command command = parseCommandLine(words(args));
    const auto *request = std::get_if<ConnectRequest>(&command);
    // The streamed text is evaluated only when the assertion fails, so asking for the Refusal does
    // no harm when a request was parsed.
    ASSERT_NE(request, nullptr) << std::get<Refusal>(command).reason;
    EXPECT_EQ(request->id, "0office_2");
    EXPECT_EQ(request->server, "[fe80::1]:4443");
    EXPECT_EQ(request->user, "bob@corp");
    EXPECT_EQ(request->caFile, "/home/bob/ca.pem");
    EXPECT_EQ(request->lcpEchoInterval, 300);
    EXPECT_EQ(request->lcpEchoFailure, 7);
}

TEST(LauncherCommandLine, DefaultsTheEchoSettingsAndTheCertificates)
{
    const Command command = parseCommandLine(words(connectWith({})));
    const auto *request = std::get_if<ConnectRequest>(&command);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->lcpEchoInterval, 10);
    EXPECT_EQ(request->lcpEchoFailure, 4);
    // No value at all, as opposed to an empty path: this is what later decides between the
    // system's certificates and a pinned one.
    EXPECT_FALSE(request->caFile);
}

TEST(LauncherCommandLine, TakesStopWithAnIdOnly)
{
    const std::vector<std::string> args{"--stop", "work-2"};
    const Command command = parseCommandLine(words(args));
    ASSERT_TRUE(std::holds_alternative<StopRequest>(command));
    EXPECT_EQ(std::get<StopRequest>(command).id, "work-2");
}

TEST(LauncherCommandLine, RefusesEverythingElseNamingWhy)
{
    // 250 letters and ".com" make 254 bytes, one more than a host name may have.
    const std::string longHost = std::string(250, 'a') + ".com";
    struct Case
    {
        std::vector<std::string> args;
        // How the reason begins, not all of it, so the longer explanations can change their
        // endings without touching the table.
        std::string reason;
    };
    // Each row has one thing wrong with it. Names that pppd would understand, such as plugin or
    // connect, are refused as unknown options, since no word is passed through. With nothing
    // given, the ID is the first to be reported missing. An escape character in an unknown word
    // comes back as '?', so that the message cannot steer a terminal. A value that begins with '-'
    // is still read as the value of the option before it and then refused for its dash.
    const std::vector<Case> cases{
        {{}, "--id is missing"},
        {connectWith({"plugin", "/tmp/x.so"}), "unknown option plugin"},
        {connectWith({"logfile", "/etc/passwd"}), "unknown option logfile"},
        {connectWith({"ip-up-script", "/tmp/x"}), "unknown option ip-up-script"},
        {connectWith({"connect", "/bin/sh"}), "unknown option connect"},
        {connectWith({"--", "plugin"}), "unknown option --"},
        {connectWith({"--ca-path", "/tmp"}), "unknown option --ca-path"},
        {connectWith({"--version"}), "unknown option --version"},
        {connectWith({"\x1b[31mred"}), "unknown option ?[31mred"},
        {{"--id=work", "--server", "vpn.example.com", "--user", "alice"},
         "--id takes its value as the next word, not after '='"},
        {connectWith({"--lcp-echo-interval=5"}), "--lcp-echo-interval takes its value as the next word"},
        {connectWith({"--id", "other"}), "--id is given twice"},
        {connectWith({"--ca-file", "/a", "--ca-file", "/b"}), "--ca-file is given twice"},
        {connectWith({"--ca-file"}), "--ca-file needs a value"},
        {{"--id", "work", "--user", "alice"}, "--server is missing"},
        {{"--id", "work", "--server", "vpn.example.com"}, "--user is missing"},
        {{"--server", "vpn.example.com", "--user", "alice"}, "--id is missing"},
        {{"--id", "work", "--server", "-x", "--user", "alice"}, "the server must not begin with '-'"},
        {{"--id", "work", "--server", "--version", "--user", "alice"}, "the server must not begin with '-'"},
        {{"--id", "work", "--server", "vpn.example.com", "--user", "-x"},
         "the user name must not begin with '-'"},
        {{"--id", "work", "--server", "vpn.example.com", "--user", "--version"},
         "the user name must not begin with '-'"},
        {{"--id", "work", "--server", longHost, "--user", "alice"},
         "the server name is longer than 253 bytes"},
        {{"--id", "work", "--server", "vpn.example.com", "--user", std::string(256, 'u')},
         "the user name is longer than 255 bytes"},
        {{"--id", "Work", "--server", "vpn.example.com", "--user", "alice"}, "the tunnel ID must be"},
        {{"--id", "-work", "--server", "vpn.example.com", "--user", "alice"}, "the tunnel ID must be"},
        {{"--id", "_work", "--server", "vpn.example.com", "--user", "alice"}, "the tunnel ID must be"},
        {{"--id", "a/b", "--server", "vpn.example.com", "--user", "alice"}, "the tunnel ID must be"},
        {{"--id", "a.b", "--server", "vpn.example.com", "--user", "alice"}, "the tunnel ID must be"},
        {{"--id", "", "--server", "vpn.example.com", "--user", "alice"}, "the tunnel ID must be"},
        {{"--id", std::string(65, 'a'), "--server", "vpn.example.com", "--user", "alice"},
         "the tunnel ID must be"},
        {connectWith({"--lcp-echo-interval", "0"}), "the LCP echo interval must be"},
        {connectWith({"--lcp-echo-interval", "301"}), "the LCP echo interval must be"},
        {connectWith({"--lcp-echo-interval", "+5"}), "the LCP echo interval must be"},
        {connectWith({"--lcp-echo-interval", "-5"}), "the LCP echo interval must be"},
        {connectWith({"--lcp-echo-interval", "5s"}), "the LCP echo interval must be"},
        {connectWith({"--lcp-echo-interval", "99999999999999999999"}), "the LCP echo interval must be"},
        {connectWith({"--lcp-echo-failure", "31"}), "the LCP echo failure count must be"},
        {connectWith({"--lcp-echo-failure", ""}), "the LCP echo failure count must be"},
        {connectWith({"--ca-file", "ca.pem"}), "the certificate file must be given by its absolute path"},
        {connectWith({"--ca-file", "/" + std::string(4096, 'c')}), "the certificate file's path is longer"},
        {{"--stop"}, "--stop takes the tunnel ID and nothing else"},
        {{"--stop", "work", "--id", "x"}, "--stop takes the tunnel ID and nothing else"},
        {{"--stop", "../x"}, "the tunnel ID must be"},
        {connectWith({"--stop", "work"}), "--stop goes alone with the tunnel ID"},
    };
    for (const Case &c : cases) {
        const Command command = parseCommandLine(words(c.args));
        const auto *refusal = std::get_if<Refusal>(&command);
        ASSERT_NE(refusal, nullptr) << "accepted: " << ::testing::PrintToString(c.args);
        EXPECT_EQ(refusal->code, exitUsage);
        // rfind with position 0 looks only at the start, so 0 means that the reason begins with
        // the expected text.
        EXPECT_EQ(refusal->reason.rfind(c.reason, 0), 0U) << refusal->reason << " for " << c.reason;
    }
}

TEST(LauncherCommandLine, ChecksTheServer)
{
    const std::string label63(63, 'a');
    // Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253 bytes, the
    // longest name that is taken. The last label has room to grow by a letter without breaking the
    // limit of 63, so the longer variant below fails for its total length alone.
    const std::string host253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    // The length limit covers the host without its port, as the longest name followed by :443
    // shows. An IPv6 address may stand without brackets only when no port follows.
    const std::vector<std::string> good{"vpn.example.com",
                                        "vpn",
                                        "my_host-1.example",
                                        "VPN.Example.COM:443",
                                        "192.0.2.1",
                                        "192.0.2.1:65535",
                                        "[2001:db8::1]",
                                        "[2001:db8::1]:443",
                                        "[::ffff:192.0.2.1]:1",
                                        "2001:db8::1",
                                        "::1",
                                        host253,
                                        host253 + ":443",
                                        label63 + ".com"};
    for (const std::string &server : good)
        EXPECT_EQ(checkServer(server), std::nullopt) << server;

    // Rows next to an accepted limit: a label of 64, a name of 254, and the ports 0 and 65536.
    // Brackets are for IPv6 addresses only, so a host name inside them is refused, and a port must
    // be plain digits, without a sign.
    const std::vector<std::string> bad{"",
                                       "-vpn",
                                       "vpn..example",
                                       ".vpn",
                                       "vpn.",
                                       "vpn example",
                                       "vpn\texample",
                                       "vpn.example.com\n",
                                       "vpn/x",
                                       "v\xc3\xa9pn",
                                       label63 + "a.com",
                                       host253 + "b",
                                       "vpn:0",
                                       "vpn:65536",
                                       "vpn:",
                                       "vpn:+443",
                                       "vpn:123456",
                                       "vpn:44a",
                                       "[2001:db8::1",
                                       "[2001:db8::1]443",
                                       "[2001:db8::1]:",
                                       "[vpn.example.com]",
                                       "[::g]",
                                       "[1:2]",
                                       "[" + std::string(46, '1') + "::]",
                                       "2001:db8::1]:443",
                                       "2001:db8::zz"};
    for (const std::string &server : bad) {
        const auto refusal = checkServer(server);
        ASSERT_TRUE(refusal) << server;
        EXPECT_EQ(refusal->code, exitUsage);
    }
    // Three different reasons, one for each kind of mistake: a character that can never occur, a
    // form that fits no kind of host, and a port outside its range.
    EXPECT_EQ(checkServer("vpn example")->reason, "the server holds a character that is not printable ASCII");
    EXPECT_EQ(checkServer("vpn..example")->reason,
              "the server must be a host name, an IPv4 address or an IPv6 "
              "address in brackets, optionally with :port");
    EXPECT_EQ(checkServer("vpn:0")->reason, "the server's port must be a number from 1 to 65535");
}

TEST(LauncherCommandLine, ChecksTheUserName)
{
    struct Case
    {
        std::string user;
        const char *reason; // nullptr: taken
    };
    // The limit counts bytes, not characters: 128 letters, one two-byte character and 126 letters
    // are 255 characters but 256 bytes, and are refused. The control characters include U+0085 and
    // U+009F, which are valid UTF-8 of two bytes. The invalid rows cover a character cut short,
    // overlong forms, a surrogate, a value past U+10FFFF and a continuation byte without a start.
    // A dash matters only in front.
    const std::vector<Case> cases{
        {"alice", nullptr},
        {"CORP\\alice", nullptr},
        {"J\xc3\xb6rg M\xc3\xbcller", nullptr},
        {"\xe6\x97\xa5\xe6\x9c\xac", nullptr},
        {"\xf0\x9f\x94\x91key", nullptr},
        {"a-b", nullptr},
        {std::string(255, 'u'), nullptr},
        {"", "the user name is empty"},
        {std::string(256, 'u'), "the user name is longer than 255 bytes"},
        {std::string(128, 'u') + std::string("\xc3\xa9", 2) + std::string(126, 'u'),
         "the user name is longer than 255 bytes"},
        {"-alice", "the user name must not begin with '-'"},
        {"ali\nce", "the user name holds a control character"},
        {"alice\r", "the user name holds a control character"},
        {std::string("ali\0ce", 6), "the user name holds a control character"},
        {"ali\x7f", "the user name holds a control character"},
        {"ali\xc2\x85", "the user name holds a control character"},
        {"ali\xc2\x9f", "the user name holds a control character"},
        {"\xc3", "the user name is not valid UTF-8"},
        {"\xc0\xaf", "the user name is not valid UTF-8"},
        {"\xe0\x80\xaf", "the user name is not valid UTF-8"},
        {"\xed\xa0\x80", "the user name is not valid UTF-8"},
        {"\xf4\x90\x80\x80", "the user name is not valid UTF-8"},
        {"\xff", "the user name is not valid UTF-8"},
        {"a\x80", "the user name is not valid UTF-8"},
    };
    for (const Case &c : cases) {
        const auto refusal = checkUser(c.user);
        if (c.reason == nullptr) {
            // The reason is read only if the check failed, and then the refusal holds a value.
            EXPECT_EQ(refusal, std::nullopt) << c.user << ": " << refusal->reason;
        } else {
            ASSERT_TRUE(refusal) << c.reason;
            EXPECT_EQ(refusal->reason, c.reason);
        }
    }
}

// Each route reaches the network scripts in the kernel's own spelling, or the command is refused:
// the scripts hand it to ip(8) as it is.
TEST(LauncherCommandLine, ChecksRoutesAndNameServerDomains)
{
    const struct
    {
        std::string flag;
        std::string value;
        std::string kept; // empty: refused
    } cases[] = {
        {"--route", "10.0.0.0/8", "10.0.0.0/8"},
        {"--route", "192.0.2.7", "192.0.2.7/32"},
        {"--route", "FD00:0:0::/8", "fd00::/8"},
        {"--route", "2001:db8::1", "2001:db8::1/128"},
        {"--route", "10.1.0.0/8", ""}, // bits past the length
        {"--route", "0.0.0.0/0", ""},  // everything is the default, not a route
        {"--route", "10.0.0.0/33", ""},
        {"--route", "10.0.0.0/", ""},
        {"--route", "10.0.0.0/08", "10.0.0.0/8"},
        {"--route", "10.0.0.0/0008", ""},
        {"--route", "127.0.0.0/8", ""},
        {"--route", "224.0.0.0/4", ""},
        {"--route", "fe80::/64", ""},
        {"--route", "::1", ""},
        {"--route", "10.0.0.0/8 dev lo", ""},
        {"--route", "-10.0.0.0/8", ""},
        {"--route", "010.0.0.0/8", ""},
        {"--dns-domain", "Corp.Example.", "corp.example"},
        {"--dns-domain", "intranet", "intranet"},
        {"--dns-domain", "~corp.example", ""},
        {"--dns-domain", "corp..example", ""},
        {"--dns-domain", "corp example", ""},
        {"--dns-domain", ".", ""},
    };
    for (const auto &c : cases) {
        // The value is added to a complete command, so a refusal here is about this value and not
        // about a missing option.
        const Command command = parseCommandLine(words(connectWith({c.flag, c.value})));
        const auto *request = std::get_if<ConnectRequest>(&command);
        if (c.kept.empty()) {
            EXPECT_TRUE(std::holds_alternative<Refusal>(command)) << c.value;
            continue;
        }
        ASSERT_NE(request, nullptr) << c.value;
        // Comparing the whole list also shows that one option gives exactly one entry.
        EXPECT_EQ(c.flag == "--route" ? request->routes : request->dnsDomains,
                  std::vector<std::string>{c.kept})
            << c.value;
    }
}

TEST(LauncherCommandLine, KeepsEachRouteOnceUpToTheLimitAndWritesThemForTheScripts)
{
    // The same route is given twice and a domain stands between the routes. The text for the
    // scripts has the route once, and the domains after all routes, whatever the order on the
    // command line.
    std::vector<std::string> extra{"--route", "10.0.0.0/8", "--dns-domain", "corp.example",
                                   "--route", "10.0.0.0/8", "--route",      "fd00::/8"};
    const Command command = parseCommandLine(words(connectWith(extra)));
    ASSERT_TRUE(std::holds_alternative<ConnectRequest>(command));
    const auto &request = std::get<ConnectRequest>(command);
    // Listing a route is what turns the tunnel from carrying all traffic into carrying the listed
    // networks; without one the text below says "traffic all".
    EXPECT_FALSE(request.allTraffic());
    EXPECT_EQ(networkText(request),
              "traffic listed\nroute 10.0.0.0/8\nroute fd00::/8\ndomain corp.example\n");
    EXPECT_EQ(networkText(std::get<ConnectRequest>(parseCommandLine(words(connectWith({}))))),
              "traffic all\n");
    EXPECT_EQ(networkText(std::get<ConnectRequest>(parseCommandLine(words(connectWith({"--block-ipv6"}))))),
              "traffic all\nblock-ipv6\n");
    // Blocking IPv6 belongs to a tunnel that takes all traffic, so it is refused together with a
    // route. As a switch without a value it may be given once, and not with '='.
    for (const std::vector<std::string> &bad :
         {std::vector<std::string>{"--block-ipv6", "--route", "10.0.0.0/8"},
          std::vector<std::string>{"--block-ipv6", "--block-ipv6"},
          std::vector<std::string>{"--block-ipv6=yes"}})
        EXPECT_TRUE(std::holds_alternative<Refusal>(parseCommandLine(words(connectWith(bad))))) << bad.back();

    extra.clear();
    for (std::size_t i = 0; i <= maxRoutes; ++i)
        extra.insert(extra.end(), {"--route", "10.0." + std::to_string(i) + ".0/24"});
    const Command tooMany = parseCommandLine(words(connectWith(extra)));
    ASSERT_TRUE(std::holds_alternative<Refusal>(tooMany));
    EXPECT_EQ(std::get<Refusal>(tooMany).reason, "--route is given more than 32 times");
    EXPECT_TRUE(std::holds_alternative<Refusal>(parseCommandLine(words(connectWith({"--route"})))));
}

TEST(LauncherCommandLine, ReadsSudoIdsAsPlainDecimals)
{
    EXPECT_EQ(parseId("0"), 0U);
    EXPECT_EQ(parseId("1000"), 1000U);
    // The largest ID that is taken. The next number, 4294967295, is -1 as an unsigned 32-bit ID,
    // which system calls such as chown read as "leave unchanged", so it names no user.
    EXPECT_EQ(parseId("4294967294"), 4294967294U);
    for (const char *bad : {"", "-1", "+1", " 1", "1 ", "0x10", "4294967295", "99999999999"})
        EXPECT_EQ(parseId(bad), std::nullopt) << bad;
}

// --- sstpc's arguments ---

const LauncherPaths testPaths{"/usr/sbin/sstpc", "/run/zelvo", "/etc/ssl/certs",
                              "/usr/libexec/zelvo/libzelvo-tls-guard.so", "/usr/libexec/zelvo"};

TEST(LauncherSstpcArguments, AreExactlyTheLaunchersOwn)
{
    const Command command = parseCommandLine(words(connectWith({})));
    // The whole list is compared, so one word more, less or elsewhere fails. The words before the
    // host name are for sstpc, and those after it are handed on to pppd. The user's ID and the
    // tunnel's ID together make the names, 1000.work here, so two users can each have a tunnel
    // called work. The password is in none of the words, since other users can often read a
    // command line; pppd finds it through the options file named last.
    const std::vector<std::string> expected{"/usr/sbin/sstpc",
                                            "--log-stderr",
                                            "--log-level",
                                            "4",
                                            "--ca-path",
                                            "/etc/ssl/certs",
                                            "--user",
                                            "alice",
                                            "vpn.example.com",
                                            "usepeerdns",
                                            "require-mschap-v2",
                                            "noauth",
                                            "noipdefault",
                                            "refuse-eap",
                                            "noccp",
                                            "lcp-echo-interval",
                                            "10",
                                            "lcp-echo-failure",
                                            "4",
                                            "+ipv6",
                                            "ipparam",
                                            "zelvo-1000.work",
                                            "ip-up-script",
                                            "/usr/libexec/zelvo/zelvo-ip-up",
                                            "ip-down-script",
                                            "/usr/libexec/zelvo/zelvo-ip-down",
                                            "file",
                                            "/run/zelvo/private/1000.work.options"};
    EXPECT_EQ(sstpcArguments(std::get<ConnectRequest>(command), testPaths, TunnelNames(1000, "work")),
              expected);
}

TEST(LauncherSstpcArguments, GiveAPinnedCertificateAsTheRootCopy)
{
    // The user's own path never reaches sstpc: only the copy the launcher made.
    const Command command = parseCommandLine(words(connectWith(
        {"--ca-file", "/home/alice/ca.pem", "--lcp-echo-interval", "30", "--lcp-echo-failure", "2"})));
    // Both echo values differ from the defaults of 10 and 4, so the check further down cannot pass
    // on defaults.
    const std::vector<std::string> argv =
        sstpcArguments(std::get<ConnectRequest>(command), testPaths, TunnelNames(1000, "work"));
    // With an empty folder as its authorities: the client adds the system's store without one.
    const std::vector<std::string> head(argv.begin(), argv.begin() + 11);
    // The first eleven words, up to and including the host. Compared with the list above, the
    // pinned certificate adds --ca-cert, and --ca-path changes from the system's folder to an
    // empty one.
    const std::vector<std::string> expected{"/usr/sbin/sstpc", "--log-stderr",
                                            "--log-level",     "4",
                                            "--ca-cert",       "/run/zelvo/private/1000.work.ca.pem",
                                            "--ca-path",       "/run/zelvo/private/no-authorities",
                                            "--user",          "alice",
                                            "vpn.example.com"};
    EXPECT_EQ(head, expected);
    // The position is searched for, because only the order of these four words matters here and
    // not what pppd options precede them.
    const auto echo = std::find(argv.begin(), argv.end(), "lcp-echo-interval");
    ASSERT_LE(echo + 4, argv.end());
    EXPECT_EQ(std::vector<std::string>(echo, echo + 4),
              (std::vector<std::string>{"lcp-echo-interval", "30", "lcp-echo-failure", "2"}));
    EXPECT_EQ(std::vector<std::string>(argv.end() - 2, argv.end()),
              (std::vector<std::string>{"file", "/run/zelvo/private/1000.work.options"}));
    for (const std::string &word : argv)
        EXPECT_EQ(word.find("/home/alice"), std::string::npos);
}

// The client runs with the TLS guard and what it is to expect, and nothing of the caller's
// environment; the host is the server's without port or brackets.
TEST(LauncherSstpcArguments, TheClientsEnvironmentCarriesTheGuardAndTheExpectedHost)
{
    const std::string guard = "LD_PRELOAD=/usr/libexec/zelvo/libzelvo-tls-guard.so";
    const struct
    {
        std::vector<std::string> extra;
        std::string server;
        // What follows the fixed entries. An address without brackets is kept whole: its last
        // colon is part of the address and does not begin a port. The pin appears only with a
        // certificate file, and names the launcher's copy instead of the path that the user gave.
        std::vector<std::string> environment;
    } rows[] = {
        {{}, "vpn.example.com:8443", {"ZELVO_TLS_HOST=vpn.example.com"}},
        {{}, "[2001:db8::1]:443", {"ZELVO_TLS_HOST=2001:db8::1"}},
        {{}, "2001:db8::1", {"ZELVO_TLS_HOST=2001:db8::1"}},
        {{"--ca-file", "/home/alice/pin.pem"},
         "192.0.2.1",
         {"ZELVO_TLS_HOST=192.0.2.1", "ZELVO_TLS_PIN=/run/zelvo/private/1000.work.ca.pem"}},
    };
    for (const auto &row : rows) {
        std::vector<std::string> args{"--id", "work", "--server", row.server, "--user", "alice"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const Command command = parseCommandLine(std::vector<std::string_view>(args.begin(), args.end()));
        ASSERT_TRUE(std::holds_alternative<ConnectRequest>(command)) << row.server;
        // PATH and LC_ALL have fixed values, so neither the lookup of programs nor the language of
        // messages depends on who called. The comparison below covers the order too, and any entry
        // that should not be there.
        std::vector<std::string> expected{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", guard};
        expected.insert(expected.end(), row.environment.begin(), row.environment.end());
        EXPECT_EQ(clientEnvironment(std::get<ConnectRequest>(command), testPaths, TunnelNames(1000, "work")),
                  expected);
    }
}

// --- The password ---

struct PasswordCase
{
    // The framing is a decimal count of bytes, a line feed, and then that many bytes.
    std::string input;
    std::optional<std::string> password; // nullopt: refused
    std::string reason;
};

// Passes the input through a real pipe, as the launcher would get it. Normally the writing end is
// closed first, so the reader sees the end right after the data, and the 10 s limit is only a
// backstop. With keepOpen the end never comes and the reader has to give up by itself, after 50
// ms.
std::optional<Refusal> readFromPipe(const std::string &input, Password &password, bool keepOpen = false)
{
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) != 0)
        return Refusal{-1, "no pipe"};
    // The whole input is written before anyone reads. That works because the inputs are a few
    // hundred bytes at most and fit into the pipe's buffer; a larger one could block here for
    // good.
    EXPECT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    if (!keepOpen)
        ::close(ends[1]);
    auto refusal = readPassword(ends[0], password, keepOpen ? 50ms : 10s);
    ::close(ends[0]);
    if (keepOpen)
        ::close(ends[1]);
    return refusal;
}

TEST(LauncherPassword, ReadsTheFramedPassword)
{
    const std::string longest(255, 'p');
    // The count decides what is read: "TAIL" after the sixth byte is left alone, and leading zeros
    // are harmless, so 007 is 7. The count is judged before the content, so 256 or 999 is refused
    // even if the bytes never come. Line breaks and NULs inside the counted bytes are refused,
    // because the password later has to stand within one line of options. An empty password, with
    // a count of 0, is taken.
    const std::vector<PasswordCase> cases{
        {"6\nsecret", "secret", ""},
        {"6\nsecretTAIL", "secret", ""},
        {"0\n", "", ""},
        {"007\nsesame!", "sesame!", ""},
        {"255\n" + longest, longest, ""},
        {"11\n \"quo\\ted\"#", " \"quo\\ted\"#", ""},
        {"4\n\xc3\xa4\xc3\xb6", "\xc3\xa4\xc3\xb6", ""},
        {"256\n" + longest + "p", std::nullopt, "the password is longer than 255 bytes"},
        {"999\n", std::nullopt, "the password is longer than 255 bytes"},
        {"1000\n", std::nullopt, "the password is longer than 255 bytes"},
        {"6\nsec\nret", std::nullopt, "the password holds a line break or a null character"},
        {"6\nsecre\r", std::nullopt, "the password holds a line break or a null character"},
        {std::string("6\nsec\0et", 8), std::nullopt, "the password holds a line break or a null character"},
        {"6\nsec", std::nullopt, "the password input ended early"},
        {"6", std::nullopt, "the password input ended early"},
        {"", std::nullopt, "the password input ended early"},
        {"\n", std::nullopt, "the password must come as its length"},
        {"six\nsecret", std::nullopt, "the password must come as its length"},
        {"+6\nsecret", std::nullopt, "the password must come as its length"},
        {" 6\nsecret", std::nullopt, "the password must come as its length"},
        {"6\r\nsecret", std::nullopt, "the password must come as its length"},
        {"secret\n", std::nullopt, "the password must come as its length"},
    };
    for (const PasswordCase &c : cases) {
        // A fresh object for each row, so that nothing left from an earlier password can hide or
        // cause a difference.
        Password password;
        const auto refusal = readFromPipe(c.input, password);
        if (c.password) {
            EXPECT_EQ(refusal, std::nullopt) << c.input << ": " << refusal->reason;
            EXPECT_EQ(password.view(), *c.password);
        } else {
            ASSERT_TRUE(refusal) << c.input;
            EXPECT_EQ(refusal->code, exitPassword);
            EXPECT_EQ(refusal->reason.rfind(c.reason, 0), 0U) << c.input << ": " << refusal->reason;
            EXPECT_EQ(password.size(), 0U);
            // Looks at the whole buffer and not just at the size: after a refusal, the bytes that
            // had already arrived must be overwritten as well.
            EXPECT_EQ(std::string_view(password.data(), Password::capacity()),
                      std::string(Password::capacity(), '\0'))
                << "not wiped after " << c.input;
        }
    }
}

TEST(LauncherPassword, GivesUpWhenTheRestDoesNotCome)
{
    Password password;
    // Three of six promised bytes come and the writer stays open, so only the time limit can end
    // the wait. The three that came are checked for being wiped too.
    const auto refusal = readFromPipe("6\nsec", password, true);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, exitPassword);
    EXPECT_EQ(refusal->reason, "the VPN password did not come in time");
    EXPECT_EQ(std::string_view(password.data(), 3), std::string(3, '\0'));
}

std::string repeated(std::string_view text, std::size_t times)
{
    std::string all;
    for (std::size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST(LauncherPassword, QuotesItForPppd)
{
    // Within the double quotes only the quote itself and the backslash get a backslash in front;
    // spaces, '#', '$' and single quotes are left as they are. The last row is the worst case: 255
    // quotes become 510 bytes, and with the words around them the text is 10 + 510 + 2 + 8 = 530
    // bytes, all of which the fixed buffer has to hold.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"secret", "secret"},
        {"", ""},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\\\"", "\\\\\\\""},
        {"pa ss #1 $x 'y'", "pa ss #1 $x 'y'"},
        // The longest text there can be.
        {std::string(255, '"'), repeated("\\\"", 255)},
    };
    for (const auto &[plain, quoted] : cases) {
        Password password;
        ASSERT_EQ(readFromPipe(std::to_string(plain.size()) + "\n" + plain, password), std::nullopt);
        OptionsText text;
        optionsText(password, text);
        // The second line tells pppd to send its log to descriptor 2, the standard error it
        // inherits.
        EXPECT_EQ(text.view(), "password \"" + quoted + "\"\nlogfd 2\n");
    }
}

// --- The tunnel record ---

TEST(LauncherRecord, ReadsBackWhatItWrites)
{
    // The start time is kept beside the pid because pids are used again: only the two together
    // name one process.
    const TunnelRecord record{1000, "work", 4242, 123456789012ULL, "[2001:db8::1]:443"};
    const std::string text = formatRecord(record);
    EXPECT_EQ(text, "uid=1000\nid=work\npid=4242\nstart=123456789012\nserver=[2001:db8::1]:443\n");
    const auto back = parseRecord(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uid, 1000U);
    EXPECT_EQ(back->id, "work");
    EXPECT_EQ(back->pid, 4242);
    EXPECT_EQ(back->start, 123456789012ULL);
    EXPECT_EQ(back->server, "[2001:db8::1]:443");
    // The lines may come in any order, and user 0 is a valid owner.
    EXPECT_TRUE(parseRecord("server=vpn\nstart=1\npid=2\nid=w\nuid=0\n"));
}

TEST(LauncherRecord, RefusesAnyOtherText)
{
    // Nearly every row is a good record with one change: the last line feed missing, a key
    // missing, repeated or unknown, an empty line, or a value out of range. Pids 0 and 1 are
    // refused, since 0 means the caller's own process group to kill() and 1 is the init process.
    // The ID and the server must pass the same kind of check as on the command line, so "Work" and
    // "-vpn" fail here too.
    const std::vector<std::string> bad{
        "",
        "garbage",
        "\177ELF\2\1",
        "uid=1000\nid=work\npid=4242\nstart=1\nserver=vpn",
        "uid=1000\nid=work\npid=4242\nstart=1\n",
        "uid=1000\nid=work\npid=4242\nstart=1\nserver=vpn\nuid=1000\n",
        "uid=1000\nid=work\npid=4242\nstart=1\nserver=vpn\nextra=1\n",
        "uid=1000\nid=work\npid=4242\nstart=1\nserver=vpn\n\n",
        "uid=-1\nid=work\npid=4242\nstart=1\nserver=vpn\n",
        "uid=1000\nid=Work\npid=4242\nstart=1\nserver=vpn\n",
        "uid=1000\nid=work\npid=1\nstart=1\nserver=vpn\n",
        "uid=1000\nid=work\npid=0\nstart=1\nserver=vpn\n",
        "uid=1000\nid=work\npid=99999999999\nstart=1\nserver=vpn\n",
        "uid=1000\nid=work\npid=42 \nstart=1\nserver=vpn\n",
        "uid=1000\nid=work\npid=4242\nstart=x\nserver=vpn\n",
        "uid=1000\nid=work\npid=4242\nstart=1\nserver=-vpn\n",
        "uid = 1000\nid=work\npid=4242\nstart=1\nserver=vpn\n",
    };
    for (const std::string &text : bad)
        EXPECT_FALSE(parseRecord(text)) << text;
}

TEST(LauncherRecord, FindsTheStartTimeAfterTheCommandName)
{
    // Builds fields 3 to 52, each holding its own number except field 22, the start time, which
    // holds 777. If the wrong field were read, the result would show which one.
    std::string fields;
    for (int field = 3; field <= 52; ++field)
        fields += " " + std::to_string(field == 22 ? 777 : field);
    EXPECT_EQ(startTimeFromStat("4242 (sstpc)" + fields + "\n"), 777U);
    // A name may hold spaces and parentheses of its own.
    EXPECT_EQ(startTimeFromStat("4242 (a) 1 2 3 (b)" + fields), 777U);
    // The name ends at the last closing parenthesis, not the first. Counting from the first would
    // take the 9s for fields and end two places off.
    EXPECT_EQ(startTimeFromStat("4242 (x) 9 9)" + fields), 777U);
    EXPECT_FALSE(startTimeFromStat("4242 (sstpc) S 1 2 3"));
    // Without parentheses there is no telling where the name ends, so nothing is returned, even
    // though the fields are there.
    EXPECT_FALSE(startTimeFromStat("4242 sstpc" + fields));
    EXPECT_FALSE(startTimeFromStat(""));
    EXPECT_TRUE(processStartTime("/proc", ::getpid()));
}

// Saves records in a folder and looks them up as user 1000 with the ID work. The real /proc is
// used, so a record counts only if it describes a process that truly runs.
class RunningTunnelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        tunnels.reset(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::array<char, PATH_MAX> self{};
        // readlink does not end the text with a NUL, so the length it returns is what bounds the
        // path.
        const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
        ASSERT_GT(length, 0);
        exe.assign(self.data(), static_cast<std::size_t>(length));
        const auto start = processStartTime("/proc", ::getpid());
        ASSERT_TRUE(start);
        // This test process stands for the recorded sstpc.
        record = {1000, "work", ::getpid(), *start, "vpn.example.com"};
    }

    // The file name is chosen apart from the content, which lets a test store a record under a
    // name it does not match.
    void save(const std::string &name, const TunnelRecord &saved) const
    {
        ASSERT_EQ(writeFileReplacing(tunnels.get(), name, formatRecord(saved), 0644), 0);
    }

    // The test's own user ID is passed as the owner that the record file must have, in place of
    // root's.
    bool found(const std::string &exePath) const
    {
        return runningTunnel(tunnels.get(), 1000, "work", ::geteuid(), "/proc", exePath).has_value();
    }

    TempDir dir;
    UniqueFd tunnels;
    std::string exe;
    // A record that is right in every part; the tests copy it and change one field at a time.
    TunnelRecord record;
};

TEST_F(RunningTunnelTest, FindsOnlyTheUsersOwnLiveRecordedProcess)
{
    // The lookup that succeeds comes first. Each one after it differs in a single point, so that
    // point alone explains why nothing is found.
    save("1000.work", record);
    EXPECT_TRUE(found(exe));
    EXPECT_FALSE(found("/usr/sbin/sstpc")) << "another program under the recorded pid";
    EXPECT_FALSE(runningTunnel(tunnels.get(), 1001, "work", ::geteuid(), "/proc", exe)) << "another user";
    EXPECT_FALSE(runningTunnel(tunnels.get(), 1000, "home", ::geteuid(), "/proc", exe)) << "another ID";
    EXPECT_FALSE(runningTunnel(tunnels.get(), 1000, "work", ::geteuid() + 1, "/proc", exe))
        << "not root's file";

    struct Case
    {
        const char *what;
        TunnelRecord changed;
    };
    TunnelRecord otherUser = record;
    otherUser.uid = 1001;
    TunnelRecord otherId = record;
    otherId.id = "home";
    // The same pid with a start time one tick later is what a record looks like once its process
    // ended and the number was given to another.
    TunnelRecord later = record;
    later.start += 1;
    TunnelRecord gone = record;
    // Linux never hands out pids this high, so the process is certain not to exist.
    gone.pid = INT_MAX;
    for (const Case &c : {Case{"uid of another user", otherUser}, Case{"another ID inside", otherId},
                          Case{"a pid used again", later}, Case{"a process gone", gone}}) {
        // Replaces the same file each time, so no earlier record is left to be found.
        save("1000.work", c.changed);
        EXPECT_FALSE(found(exe)) << c.what;
    }
}

TEST_F(RunningTunnelTest, IgnoresARecordThatIsNotAPlainFile)
{
    // The record is a valid one and only reached through a link, so the link is the sole reason to
    // ignore it.
    save("elsewhere", record);
    ASSERT_EQ(::symlinkat("elsewhere", tunnels.get(), "1000.work"), 0);
    EXPECT_FALSE(found(exe));
    ASSERT_EQ(::unlinkat(tunnels.get(), "1000.work", 0), 0);
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. The lookup
    // must therefore return without waiting, or the test would hang.
    ASSERT_EQ(::mkfifoat(tunnels.get(), "1000.work", 0600), 0);
    EXPECT_FALSE(found(exe));
    ASSERT_EQ(::unlinkat(tunnels.get(), "1000.work", 0), 0);
    dir.write("1000.work", "uid=1000\nid=work\npid=1\n");
    EXPECT_FALSE(found(exe));
}

// --- The certificate file ---

constexpr const char *pemBody = "MIIBszCCAVmgAwIBAgIUQ2Vy\ndGlmaWNhdGUgYm9keQ==\n";

// Wraps the same body in any label. Only the form is judged by the check, not whether a real
// certificate is inside: a body of just "MIIB" is accepted below.
std::string pemBlock(const std::string &kind = "CERTIFICATE")
{
    return "-----BEGIN " + kind + "-----\n" + pemBody + "-----END " + kind + "-----\n";
}

TEST(LauncherCertificate, TakesOnlyPemCertificates)
{
    // Several blocks may follow each other with blank lines around them, the line ends may be CR
    // LF, and the last line feed may be missing.
    const std::vector<std::string> good{
        pemBlock(),
        pemBlock() + pemBlock() + pemBlock(),
        "\n  \n" + pemBlock() + "\n\t\n" + pemBlock() + "   \n",
        "-----BEGIN CERTIFICATE-----\r\nMIIB\r\n-----END CERTIFICATE-----\r\n",
        "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
    };
    for (const std::string &text : good)
        EXPECT_TRUE(isPemCertificates(text)) << text;

    // Nothing but certificates may be in the file: other text is refused before, between and after
    // the blocks, and so is a private key even beside a good certificate. Within a block there
    // must be at least one line of body, with no blank line, space or header.
    const std::vector<std::string> bad{
        "",
        " \n\n",
        pemBlock() + "junk\n",
        pemBlock() + "-----BEGIN CERTIFICATE-----\n",
        "junk\n" + pemBlock(),
        "subject=CN = Example\n" + pemBlock(),
        pemBlock("PRIVATE KEY"),
        pemBlock() + pemBlock("PRIVATE KEY"),
        pemBlock("RSA PRIVATE KEY") + pemBlock(),
        pemBlock("X509 CRL"),
        "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\nMIIB\n",
        "-----BEGIN CERTIFICATE-----\nMII B\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\nMIIB\n\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\nMIIB\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE----- \nMIIB\n-----END CERTIFICATE-----\n",
        std::string("-----BEGIN CERTIFICATE-----\nMIIB\0\n-----END CERTIFICATE-----\n", 58),
    };
    for (const std::string &text : bad)
        EXPECT_FALSE(isPemCertificates(text)) << text;
}

TEST(LauncherCertificate, ReadsOnlyASmallRegularFileNotThroughALink)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("ca.pem", pemBlock());
    dir.write("empty.pem", "");
    // One byte over the limit, while the next file is exactly at it and must be read. Both are
    // just letters, since reading a file does not yet check whether it holds certificates.
    dir.write("large.pem", std::string(maxCertificateBytes + 1, 'A'));
    dir.write("largest.pem", std::string(maxCertificateBytes, 'A'));
    // Points to the good file, so it can be refused only for being a link.
    ASSERT_EQ(::symlink(dir.file("ca.pem").c_str(), dir.file("link.pem").c_str()), 0);
    // Has no writer, so the reader must find out what it is without waiting for one.
    ASSERT_EQ(::mkfifo(dir.file("fifo.pem").c_str(), 0600), 0);

    const auto ok = readCertificateFile(dir.file("ca.pem").c_str());
    ASSERT_TRUE(ok) << ok.refusal().reason;
    EXPECT_EQ(*ok, pemBlock());
    EXPECT_TRUE(readCertificateFile(dir.file("largest.pem").c_str()));

    // The empty name stands for the folder itself, which is refused with the same words as the
    // pipe. Each kind of refusal is compared in full, since the user sees this text.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"link.pem", "the certificate file is a symbolic link"},
        {"fifo.pem", "the certificate file is not a regular file"},
        {"", "the certificate file is not a regular file"},
        {"empty.pem", "the certificate file is empty"},
        {"large.pem", "the certificate file is larger than 64 KiB"},
        {"missing.pem", "the certificate file cannot be opened: No such file or directory"},
    };
    for (const auto &[name, reason] : refused) {
        const auto file = readCertificateFile(dir.file(name).c_str());
        ASSERT_FALSE(file) << name;
        EXPECT_EQ(file.refusal().code, exitCertificate);
        EXPECT_EQ(file.refusal().reason, reason);
    }
}

// --- /run/zelvo ---

class RunDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    // A path that does not exist yet: making it is the work of the code being checked.
    std::string run() const { return dir.file("zelvo"); }

    TempDir dir;
};

TEST_F(RunDirectoryTest, MakesTheFoldersWithTheirModes)
{
    // With this mask a plain mkdir for 0755 would give 0755 & ~077 = 0700. The modes below
    // therefore hold only if they are set apart from the caller's mask. The mask belongs to the
    // whole process, so it is put back before any assertion can leave the test.
    const mode_t before = ::umask(077);
    auto dirs = prepareRunDirectories(run(), ::geteuid());
    ::umask(before);
    ASSERT_TRUE(dirs) << dirs.refusal().reason;
    EXPECT_EQ(modeOf(run()), 0755U);
    EXPECT_EQ(modeOf(run() + "/tunnels"), 0755U);
    EXPECT_EQ(modeOf(run() + "/private"), 0700U);
    EXPECT_TRUE(prepareRunDirectories(run(), ::geteuid())) << "made once, taken again";
    EXPECT_TRUE(openRunDirectories(run(), ::geteuid()));
}

TEST_F(RunDirectoryTest, OpensWithoutMaking)
{
    // Opening is for looking at what is there: it fails on a missing folder and leaves nothing
    // behind.
    EXPECT_FALSE(openRunDirectories(run(), ::geteuid()));
    EXPECT_FALSE(exists(run()));
}

// What root loads into the client counts only as root's own, unchangeable file.
TEST_F(RunDirectoryTest, TheGuardCountsOnlyAsAFileNobodyElseCanChange)
{
    namespace fs = std::filesystem;
    const struct
    {
        const char *what;
        // Gets the folder of a correctly installed guard and damages it in one way, or not at all.
        std::function<void(const std::string &)> spoil;
        // Giving a file to another user takes root, so instead the expected owner is changed, to
        // the test's user ID plus one.
        bool othersOwn;
        bool refused;
    } cases[] = {
        {"as installed", [](const std::string &) {}, false, false},
        {"another's", [](const std::string &) {}, true, true},
        {"group-writable", [](const std::string &f) { fs::permissions(f + "/guard.so", fs::perms(0664)); },
         false, true},
        {"in a folder others may write", [](const std::string &f) { fs::permissions(f, fs::perms(01777)); },
         false, true},
        {"a link",
         [](const std::string &f) {
             // The real file keeps its right owner and mode and is merely reached through a link,
             // so the link itself is what counts against it.
             fs::rename(f + "/guard.so", f + "/real.so");
             fs::create_symlink(f + "/real.so", f + "/guard.so");
         },
         false, true},
        {"missing", [](const std::string &f) { fs::remove(f + "/guard.so"); }, false, true},
    };
    for (const auto &c : cases) {
        const std::string folder = run() + "-guard";
        // Every row starts from a newly built folder, as the damage done by the row before would
        // otherwise stay.
        fs::remove_all(folder);
        fs::create_directory(folder);
        // Set explicitly here and for the file, because the modes given at creation depend on the
        // mask under which the tests run.
        fs::permissions(folder, fs::perms(0755));
        std::ofstream(folder + "/guard.so") << "x";
        fs::permissions(folder + "/guard.so", fs::perms(0644));
        c.spoil(folder);
        const auto refusal =
            checkOwnedFile(folder + "/guard.so", "the TLS guard", ::geteuid() + (c.othersOwn ? 1 : 0));
        EXPECT_EQ(refusal.has_value(), c.refused) << c.what;
        if (refusal) {
            EXPECT_EQ(refusal->code, exitUnavailable);
            // One wording for every cause, with the full path, so the message names the file but
            // not which rule it broke.
            EXPECT_EQ(refusal->reason,
                      "the TLS guard is not installed as root's own file (" + folder + "/guard.so)");
        }
        fs::remove_all(folder);
    }
}

TEST_F(RunDirectoryTest, RefusesFoldersOthersCouldChange)
{
    struct Case
    {
        const char *what;
        std::function<void(const std::string &)> spoil;
        // What follows the run folder's path in the message; for the run folder itself it begins
        // with the colon.
        std::string reason;
    };
    namespace fs = std::filesystem;
    const std::vector<Case> cases{
        {"private a link",
         [](const std::string &r) {
             // Needs remove_all because the folder holds no-authorities; the folders removed
             // singly in the other rows are empty.
             fs::remove_all(r + "/private");
             fs::create_directory_symlink("/tmp", r + "/private");
         },
         "/private: it is not a directory"},
        {"the empty authorities folder a link",
         [](const std::string &r) {
             fs::remove(r + "/private/no-authorities");
             fs::create_directory_symlink("/etc/ssl/certs", r + "/private/no-authorities");
         },
         "/private/no-authorities: it is not a directory"},
        {"tunnels a file",
         [](const std::string &r) {
             fs::remove(r + "/tunnels");
             std::ofstream(r + "/tunnels") << "x";
         },
         "/tunnels: it is not a directory"},
        {"tunnels group-writable",
         [](const std::string &r) { fs::permissions(r + "/tunnels", fs::perms(0775)); },
         "/tunnels: it is open to other users"},
        {"run world-writable", [](const std::string &r) { fs::permissions(r, fs::perms(01777)); },
         ": it is open to other users"},
        {"private readable", [](const std::string &r) { fs::permissions(r + "/private", fs::perms(0750)); },
         "/private: it is open to other users"},
    };
    for (const Case &c : cases) {
        // remove_all deletes a link and never follows it. This matters here, as earlier rows leave
        // links to /tmp and /etc/ssl/certs inside the tree.
        std::filesystem::remove_all(run());
        ASSERT_TRUE(prepareRunDirectories(run(), ::geteuid()));
        c.spoil(run());
        // The folders already exist and one of them is spoiled. It must be refused as found,
        // neither mended nor replaced, and opening without making has to refuse it as well.
        const auto dirs = prepareRunDirectories(run(), ::geteuid());
        ASSERT_FALSE(dirs) << c.what;
        EXPECT_EQ(dirs.refusal().code, exitCannotPrepare);
        EXPECT_EQ(dirs.refusal().reason, "cannot prepare " + run() + c.reason) << c.what;
        EXPECT_FALSE(openRunDirectories(run(), ::geteuid())) << c.what;
    }

    fs::remove_all(run());
    // The target is a folder of the test's own user, so only the link at the top can be the
    // reason.
    fs::create_directory_symlink(dir.path(), run());
    EXPECT_FALSE(prepareRunDirectories(run(), ::geteuid())) << "the run folder itself a link";

    // Removes the link alone, so the next call makes a real folder. That one belongs to the test's
    // user, while user ID plus one is asked for, and the owner is refused.
    fs::remove(run());
    const auto foreign = prepareRunDirectories(run(), ::geteuid() + 1);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.refusal().reason, "cannot prepare " + run() + ": it is not owned by root");
}

TEST_F(RunDirectoryTest, HoldsOneTunnelAtATime)
{
    auto dirs = prepareRunDirectories(run(), ::geteuid());
    ASSERT_TRUE(dirs);
    auto first = takeTunnelLock(dirs->run.get());
    ASSERT_TRUE(first) << first.refusal().reason;
    EXPECT_EQ(modeOf(run() + "/tunnel.lock") & 077, 0U);
    // Asked for in the same process and still refused. A POSIX record lock would be granted again
    // to the process that holds it, so the lock has to belong to the open file instead.
    const auto second = takeTunnelLock(dirs->run.get());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.refusal().code, exitBusy);
    EXPECT_EQ(messageLine(second.refusal()),
              "zelvo-tunnel: refused: another Zelvo tunnel is already running on this machine");
    // Closing the descriptor is what lets the lock go; the lock file may stay where it is.
    first->reset();
    EXPECT_TRUE(takeTunnelLock(dirs->run.get())) << "free again once the holder went";
}

TEST_F(RunDirectoryTest, ReplacesAFileWhole)
{
    const UniqueFd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    dir.write("record", "old");
    // A strict mask again, so that the 0644 expected below shows the mode being set explicitly.
    const mode_t before = ::umask(077);
    EXPECT_EQ(writeFileReplacing(fd.get(), "record", "new text\n", 0644), 0);
    ::umask(before);
    std::ifstream in(dir.file("record"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new text\n");
    EXPECT_EQ(modeOf(dir.file("record")), 0644U);
    // The new content goes through a second name first and takes the old one's place when
    // complete, so a reader never meets half a file. That second name must not be left over.
    EXPECT_FALSE(exists(dir.file(".record.new")));
}

// --- Handing pppd its options ---

class OptionsHandoffTest : public RunDirectoryTest
{
protected:
    void SetUp() override
    {
        RunDirectoryTest::SetUp();
        secret.reset(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
        // A regular file already sits under the pipe's name, and making the pipe has to replace
        // it, not fail or write into it.
        dir.write("1000.work.options", "stale");
        ASSERT_EQ(makeOptionsPipe(secret.get(), "1000.work.options"), 0);
        Password password;
        // Five bytes with a quote in the middle, so the text handed over also shows the escaping.
        ASSERT_EQ(readFromPipe("5\nse\"et", password), std::nullopt);
        optionsText(password, text);
    }

    std::string pipePath() const { return dir.file("1000.work.options"); }
    // The size must be 0 and every byte of the buffer zero, since the text contains the password.
    bool textWiped() const
    {
        return text.size() == 0 && std::string_view(text.data(), OptionsText::capacity()) ==
                                       std::string(OptionsText::capacity(), '\0');
    }

    UniqueFd secret;
    // Kept by the fixture, outside the handoff, so that the wipe can still be checked when the
    // handoff is gone.
    OptionsText text;
};

TEST_F(OptionsHandoffTest, WritesOnceTheReaderCameAndLeavesNothing)
{
    struct stat status = {};
    ASSERT_EQ(::lstat(pipePath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the stale file was replaced";
    EXPECT_EQ(status.st_mode & 0777, 0600U);

    OptionsHandoff handoff(secret.get(), "1000.work.options", text);
    ASSERT_TRUE(handoff.start());
    // A step without a reader changes nothing: there is no descriptor to write to, and the pipe
    // keeps its name so that pppd can still find it.
    handoff.step();
    EXPECT_FALSE(handoff.done()) << "no reader yet";
    EXPECT_EQ(handoff.writeFd(), -1);
    EXPECT_TRUE(exists(pipePath()));
    // Nothing to do until the reader comes: a thread waits for it in the pipe's open, and says so.
    for (int i = 0; i < 200 && test::threadsInOpen() == 0; ++i)
        ::usleep(10'000);
    // The loop above gives the thread up to 200 times 10 ms, two seconds, to reach its blocking
    // open; the test checks it there before going on.
    EXPECT_EQ(test::threadsInOpen(), 1);
    // Becomes readable once the thread's open has returned, so a caller can wait for pppd together
    // with other events. With a timeout of 0, poll only asks, and the answer is still no.
    pollfd ready{handoff.readyFd(), POLLIN, 0};
    ASSERT_GE(ready.fd, 0);
    EXPECT_EQ(::poll(&ready, 1, 0), 0);

    // pppd opening its options file: one wait without a timeout, then one step.
    const UniqueFd reader(::open(pipePath().c_str(), O_RDONLY | O_NONBLOCK));
    // Opening the reading end releases the thread, whose open for writing was waiting for it.
    // O_NONBLOCK lets this open return at once, whether or not a writer is there yet.
    ASSERT_TRUE(reader);
    EXPECT_EQ(::poll(&ready, 1, -1), 1);
    // This single step does everything: it writes the text, removes the pipe's name and wipes the
    // buffer.
    handoff.step();
    EXPECT_EQ(test::threadsInOpen(), 0);
    EXPECT_TRUE(handoff.done());
    EXPECT_TRUE(handoff.delivered());
    EXPECT_FALSE(exists(pipePath()));
    EXPECT_TRUE(textWiped());

    std::array<char, 128> got{};
    // The text is still there to read, although the writer is done and the name is gone: the pipe
    // lives on as long as the reader holds it.
    const ssize_t n = ::read(reader.get(), got.data(), got.size());
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string_view(got.data(), static_cast<std::size_t>(n)), "password \"se\\\"et\"\nlogfd 2\n");
    // Reading 0 bytes means that every writing end is closed. With one still open, this
    // non-blocking read would return -1, and pppd would keep waiting for more options.
    EXPECT_EQ(::read(reader.get(), got.data(), got.size()), 0) << "the end of the options";
}

// Every tunnel's pipe but none of the other files: with the lock held, no pipe can be in use.
TEST_F(OptionsHandoffTest, LeftoverPipesGoBeforeTheNextTunnel)
{
    // A second pipe, of another user's tunnel, besides the one made by the fixture. Only one
    // tunnel can run on the machine, so the clearing does not stop at the caller's own.
    ASSERT_EQ(makeOptionsPipe(secret.get(), "1001.other.options"), 0);
    dir.write("1000.work.ca.pem", "certificate");
    dir.write("1000.work.network", "traffic all");
    // Ends like a pipe's name but is a regular file, which shows that the kind of the entry
    // decides as well as the name.
    dir.write("notes.options", "a file, not a pipe");
    removeLeftoverPipes(secret.get());
    EXPECT_FALSE(exists(pipePath()));
    EXPECT_FALSE(exists(dir.file("1001.other.options")));
    EXPECT_TRUE(exists(dir.file("1000.work.ca.pem")));
    EXPECT_TRUE(exists(dir.file("1000.work.network")));
    EXPECT_TRUE(exists(dir.file("notes.options")));
}

TEST_F(OptionsHandoffTest, LeavesNothingWhenNoReaderCame)
{
    // The first round uses the pipe and text made by the fixture. Its handoff removes the one and
    // wipes the other, so the second round has to make both again.
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "waiting" : "not started");
        if (started) {
            ASSERT_EQ(makeOptionsPipe(secret.get(), "1000.work.options"), 0);
            Password password;
            ASSERT_EQ(readFromPipe("5\nse\"et", password), std::nullopt);
            optionsText(password, text);
        }
        {
            // The inner block ends the handoff's life before the checks, since it is the
            // destructor that cleans up here.
            OptionsHandoff handoff(secret.get(), "1000.work.options", text);
            if (started) {
                ASSERT_TRUE(handoff.start());
                for (int i = 0; i < 200 && test::threadsInOpen() == 0; ++i)
                    ::usleep(10'000);
                // The thread is truly blocked in its open at this point, so the destructor has to
                // free it without a reader ever coming.
                EXPECT_EQ(test::threadsInOpen(), 1);
            }
            handoff.step();
            EXPECT_FALSE(handoff.done());
        }
        // The wait let go and over, the pipe's name gone.
        EXPECT_EQ(test::threadsInOpen(), 0);
        // Holds for both rounds: a handoff that was never started also takes the pipe and the
        // password with it.
        EXPECT_FALSE(exists(pipePath()));
        EXPECT_TRUE(textWiped());
    }
}

// --- The program itself, without root ---

#ifdef ZELVO_TUNNEL_PATH
struct Outcome
{
    // The exit code if the program ended by itself. It stays -1 if nothing could be started, and
    // keeps the raw wait status if a signal ended the program.
    int status = -1;
    std::string error;
};

// Runs the built program, behind a prefix command if one is given, and collects its standard error
// until it ends. The environment is exactly what the case lists plus the sanitizer settings, so
// SUDO variables from the caller cannot slip in.
Outcome runLauncher(const std::vector<std::string> &prefix, const std::vector<std::string> &args,
                    const std::vector<std::string> &environment)
{
    std::vector<std::string> all = prefix;
    all.push_back(ZELVO_TUNNEL_PATH);
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of the list above, which must not change any more from
    // here until the program is started. The array ends with a null pointer, as exec requires.
    std::vector<char *> argv;
    argv.reserve(all.size() + 1);
    for (std::string &word : all)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The sanitizers' settings of the suite, and nothing else but what the case gives.
    std::vector<std::string> envCopy = environment;
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char *value = std::getenv(name))
            envCopy.push_back(std::string(name) + "=" + value);
    std::vector<char *> envp;
    envp.reserve(envCopy.size() + 1);
    for (std::string &entry : envCopy)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::array<int, 2> ends{};
    Outcome run;
    if (::pipe(ends.data()) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input, so the program can never sit waiting for a password from the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // The parent has closed its own writing end by now. If it were still open, the loop would
    // never read the end and would hang after the program is gone.
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    while (spawned == 0 && (n = ::read(ends[0], buffer.data(), buffer.size())) > 0)
        run.error.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(ends[0]);
    // Waits only after all output was read; the other way round, a program with more output than
    // the pipe holds would block and never end.
    if (spawned == 0 && ::waitpid(pid, &run.status, 0) == pid && WIFEXITED(run.status))
        run.status = WEXITSTATUS(run.status);
    return run;
}

TEST(LauncherProgram, RefusesWithoutSudoAndRoot)
{
    const std::vector<std::string> connect{"--id", "work", "--server", "vpn.example.com", "--user", "alice"};
    std::vector<std::string> asUser;
    // The refusals for a plain user have to be tried as one, so a suite running as root drops to
    // nobody through setpriv, or skips if that is not possible.
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0 || ::getpwnam("nobody") == nullptr)
            GTEST_SKIP() << "no setpriv or no user nobody to drop to";
        asUser = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    }
    // Says sudo was used, by root. For a process without root's rights these variables must not be
    // enough.
    const std::vector<std::string> sudoEnv{"SUDO_UID=0", "SUDO_GID=0"};
    const std::string notSudo = "zelvo-tunnel: refused: zelvo-tunnel is run by sudo\n";

    Outcome run = runLauncher(asUser, connect, sudoEnv);
    EXPECT_EQ(run.status, exitNotSudo) << run.error;
    EXPECT_EQ(run.error, notSudo);
    run = runLauncher(asUser, {"--stop", "work"}, sudoEnv);
    EXPECT_EQ(run.status, exitNotSudo) << run.error;
    EXPECT_EQ(run.error, notSudo);
    // The command line is judged first, with nothing touched.
    run = runLauncher(asUser, {"--id", "work", "plugin", "/tmp/x.so"}, sudoEnv);
    EXPECT_EQ(run.status, exitUsage);
    EXPECT_EQ(run.error, "zelvo-tunnel: refused: unknown option plugin\n");

    // The remaining cases need root itself, and for a plain user the test ends here as passed.
    if (::geteuid() != 0)
        return;
    // Root, but not through sudo.
    run = runLauncher({}, connect, {});
    EXPECT_EQ(run.status, exitNotSudo) << run.error;
    EXPECT_EQ(run.error, notSudo);
    // Root through sudo for nobody, who has no tunnel: nothing found, nothing signalled.
    const passwd *nobody = ::getpwnam("nobody");
    // The user nobody is known to exist here: as root, the test would have been skipped at the top
    // without it.
    run = runLauncher(
        {}, {"--stop", "zelvo-test-none"},
        {"SUDO_UID=" + std::to_string(nobody->pw_uid), "SUDO_GID=" + std::to_string(nobody->pw_gid)});
    EXPECT_EQ(run.status, exitNothingToStop) << run.error;
    EXPECT_EQ(run.error, "zelvo-tunnel: refused: no tunnel zelvo-test-none of yours is running\n");
}
#endif

} // namespace
