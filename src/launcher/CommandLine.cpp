/*
 * Turns the program's words into a checked connect or stop request, or a refusal, and turns a
 * checked request into the file names, script text, arguments and environment for the client.
 * parseCommandLine gathers the single-valued options first and checks them once all are known,
 * while repeatable ones are checked as they come. The functions after it mostly copy fields into
 * place without checking them again, so they rely on a request that has been through the parser.
 * TunnelNames supplies the names that the arguments and the environment must agree on.
 */
#include "launcher/CommandLine.h"

#include "launcher/RunDirectory.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstring>

namespace launcher {

namespace {

Refusal usage(std::string reason)
{
    return {exitUsage, std::move(reason)};
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAlnum(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The test for empty matters because all_of is true for no characters, and an empty word would
// then be read as the number 0.
bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// Digits only, no sign; the length cap keeps the sum far from overflow.
std::optional<long> boundedNumber(std::string_view text, long low, long high)
{
    // Five digits give at most 99999. Leading zeros count towards the cap: "00080" is 80, "000080"
    // is refused.
    if (!allDigits(text) || text.size() > 5)
        return std::nullopt;
    long value = 0;
    for (const char c : text)
        value = value * 10 + (c - '0');
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// A caller's word in a message: printable ASCII only (Zelvo shows the line), and not too long.
std::string shown(std::string_view word)
{
    constexpr std::size_t most = 64;
    std::string text;
    for (const char c : word.substr(0, most))
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (word.size() > most)
        text += "...";
    return text;
}

// Looks at length, colons and characters only, not at whether the groups form a valid address. 45
// is INET6_ADDRSTRLEN less its final null.
bool isIPv6Text(std::string_view text)
{
    return text.size() <= 45 && std::count(text.begin(), text.end(), ':') >= 2 &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

// Takes the name label by label. "a..b" and "a." both come to an empty label and are refused, so a
// caller that accepts a final dot must remove it first.
bool isHostName(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63 || !std::all_of(label.begin(), label.end(), [](char c) {
                return isAlnum(c) || c == '-' || c == '_';
            }))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

// The code point at text[at], advancing at past it; -1 for bytes that are not UTF-8, overlong
// forms, surrogates and values past U+10FFFF included.
long nextCodePoint(std::string_view text, std::size_t &at)
{
    // A plain char may be signed; without the cast the byte 0xC3 would be negative and pass the
    // test for ASCII below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    long point = 0;
    // The smallest code point that needs this many bytes. The bytes C0 AF decode to 0x2F, which is
    // below 0x80, so this overlong '/' is refused.
    long least = 0;
    if (first < 0x80) {
        ++at;
        return first;
    }
    if ((first & 0xe0) == 0xc0) {
        length = 2;
        point = first & 0x1f;
        least = 0x80;
    } else if ((first & 0xf0) == 0xe0) {
        length = 3;
        point = first & 0x0f;
        least = 0x800;
    } else if ((first & 0xf8) == 0xf0) {
        length = 4;
        point = first & 0x07;
        least = 0x10000;
    } else {
        return -1;
    }
    // Callers pass at below the size, so the subtraction cannot wrap; a sequence cut off by the
    // end of the text is refused before its bytes are read.
    if (text.size() - at < length)
        return -1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return -1;
        // Each continuation byte adds six bits: C3 A9 starts as 3, and 3 << 6 | 0x29 gives 0xE9.
        point = (point << 6) | (byte(at + i) & 0x3f);
    }
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return -1;
    at += length;
    return point;
}

} // namespace

// The ID becomes part of file names in TunnelNames. With no '/' it cannot leave its folder, and
// with no '.' the dots that TunnelNames adds remain the only ones.
std::optional<Refusal> checkId(std::string_view id)
{
    const bool ok = !id.empty() && id.size() <= 64 && (isDigit(id[0]) || (id[0] >= 'a' && id[0] <= 'z')) &&
                    std::all_of(id.begin(), id.end(), [](char c) {
                        return isDigit(c) || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
                    });
    if (ok)
        return std::nullopt;
    return usage("the tunnel ID must be 1 to 64 of a-z, 0-9, '_' and '-', starting with a letter or digit");
}

std::optional<Refusal> checkServer(std::string_view server)
{
    const std::string form = "the server must be a host name, an IPv4 address or an IPv6 address in "
                             "brackets, optionally with :port";
    if (server.empty())
        return usage(form);
    // The server is a word of its own in the client's arguments, where a leading '-' would make it
    // look like an option.
    if (server.front() == '-')
        return usage("the server must not begin with '-'");
    if (!std::all_of(server.begin(), server.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        return usage("the server holds a character that is not printable ASCII");

    // Unset means no port was written. "host:" sets it to an empty text instead, which
    // boundedNumber refuses.
    std::optional<std::string_view> port;
    if (server.front() == '[') {
        // For "[fd00::1]:443" close is 8, the address is the 7 characters "fd00::1", and rest is
        // ":443". Anything but a colon after the bracket is refused.
        const std::size_t close = server.find(']');
        if (close == std::string_view::npos || !isIPv6Text(server.substr(1, close - 1)))
            return usage(form);
        const std::string_view rest = server.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return usage(form);
            port = rest.substr(1);
        }
    } else if (std::count(server.begin(), server.end(), ':') >= 2) {
        // A bare IPv6 address: its last group could not be told from a port.
        if (!isIPv6Text(server))
            return usage(form);
    } else {
        const std::size_t colon = server.find(':');
        // Without a colon the position is npos, and substr then takes the whole word as the host.
        const std::string_view host = server.substr(0, colon);
        // isHostName has the same limit, but would lead to the general message; testing it first
        // names the real reason.
        if (host.size() > 253)
            return usage("the server name is longer than 253 bytes");
        if (!isHostName(host))
            return usage(form);
        if (colon != std::string_view::npos)
            port = server.substr(colon + 1);
    }
    if (port && !boundedNumber(*port, 1, 65535))
        return usage("the server's port must be a number from 1 to 65535");
    return std::nullopt;
}

std::optional<Refusal> checkUser(std::string_view user)
{
    if (user.empty())
        return usage("the user name is empty");
    if (user.size() > 255)
        return usage("the user name is longer than 255 bytes");
    if (user.front() == '-')
        return usage("the user name must not begin with '-'");
    // nextCodePoint moves at forward itself, and a failure returns at once, so the loop cannot
    // stall.
    for (std::size_t at = 0; at < user.size();) {
        const long point = nextCodePoint(user, at);
        if (point < 0)
            return usage("the user name is not valid UTF-8");
        // Tested on code points rather than bytes, since bytes from 0x80 to 0x9F also occur as
        // continuation bytes of ordinary letters.
        if (point < 0x20 || (point >= 0x7f && point <= 0x9f))
            return usage("the user name holds a control character");
    }
    return std::nullopt;
}

// Judges the text of the path only; nothing is opened here, so a file that does not exist passes.
std::optional<Refusal> checkCaFile(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return usage("the certificate file must be given by its absolute path");
    if (path.size() > 4096)
        return usage("the certificate file's path is longer than 4096 bytes");
    return std::nullopt;
}

Checked<std::string> checkedRoute(std::string_view prefix)
{
    const std::string form =
        "a route must be an IPv4 or IPv6 network as ADDRESS/LENGTH, not " + shown(prefix);
    const std::size_t slash = prefix.find('/');
    const std::string address(prefix.substr(0, slash));
    const int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
    const int bits = family == AF_INET ? 32 : 128;
    std::array<unsigned char, 16> bytes{};
    if (address.size() > 45 || ::inet_pton(family, address.c_str(), bytes.data()) != 1)
        return usage(form);
    long length = bits;
    if (slash != std::string_view::npos) {
        const auto given = boundedNumber(prefix.substr(slash + 1), 0, bits);
        // boundedNumber would let five digits through, as in "/00024"; three are enough for the
        // largest length, 128.
        if (!given || prefix.size() - slash - 1 > 3)
            return usage(form);
        length = *given;
    }
    if (length == 0)
        return usage("a route of length 0 is all traffic, which is the default: give no routes");
    for (long bit = length; bit < bits; ++bit)
        if (bytes[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8)))
            return usage("the route " + shown(prefix) + " has bits set past its length");
    // The host bits are known to be clear by now. For IPv4 the first byte decides; for IPv6 it is
    // the single address ::1, hence the test for length 128.
    const bool loopback = family == AF_INET ? bytes[0] == 127
                                            : length == 128 &&
                                                  std::all_of(bytes.begin(), bytes.end() - 1,
                                                              [](unsigned char b) { return b == 0; }) &&
                                                  bytes[15] == 1;
    // The mask keeps the high four bits, so IPv4 first bytes from 224 to 239 match.
    const bool multicast = family == AF_INET ? (bytes[0] & 0xf0) == 0xe0 : bytes[0] == 0xff;
    const bool linkLocal = family == AF_INET6 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
    if (loopback || multicast || linkLocal)
        return usage("the route " + shown(prefix) + " is not a network a tunnel can reach");
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (::inet_ntop(family, bytes.data(), text.data(), text.size()) == nullptr)
        return usage(form);
    return std::string(text.data()) + "/" + std::to_string(length);
}

Checked<std::string> checkedDnsDomain(std::string_view name)
{
    // Removes one dot only: "example.org." passes, while "example.org.." still ends in a dot and
    // isHostName refuses it.
    if (name.ends_with('.'))
        name.remove_suffix(1);
    if (!isHostName(name))
        return usage("a name-server domain must be a domain name, not " + shown(name));
    std::string lower(name);
    // isHostName has left only ASCII here, so plain arithmetic is enough and the locale plays no
    // part. One case also lets the parser recognise a repeated name.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

std::optional<std::uint32_t> parseId(std::string_view text)
{
    // Ten digits can reach 9999999999, more than 32 bits hold, so the sum is kept in 64 bits and
    // compared before it is narrowed.
    if (!allDigits(text) || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // (uid_t)-1 means "no change" to setresuid.
    if (value >= 0xffffffffU)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

Command parseCommandLine(const std::vector<std::string_view> &args)
{
    // Recognised only as the first word; further on, the option loop refuses it with a message of
    // its own.
    if (!args.empty() && args[0] == "--stop") {
        if (args.size() != 2)
            return usage("--stop takes the tunnel ID and nothing else");
        if (auto refusal = checkId(args[1]))
            return *refusal;
        return StopRequest{std::string(args[1])};
    }

    struct Option
    {
        std::string_view name;
        // Unset until the option is seen, which is how both a second use and a missing option are
        // found.
        std::optional<std::string_view> value;
    };
    // The order is fixed: the code after the loop picks values by index, 0 to 2 being the required
    // ones.
    std::array<Option, 6> options{{{"--id", {}},
                                   {"--server", {}},
                                   {"--user", {}},
                                   {"--ca-file", {}},
                                   {"--lcp-echo-interval", {}},
                                   {"--lcp-echo-failure", {}}}};
    const auto find = [&](std::string_view name) {
        return std::find_if(options.begin(), options.end(), [&](const Option &o) { return o.name == name; });
    };
    ConnectRequest request;
    // The options that may be given more than once, each value checked as it comes.
    struct Repeated
    {
        std::string_view name;
        // Refers to the vector inside request, so accepted values go straight into the result.
        std::vector<std::string> &values;
        std::size_t most;
        // Returns the value in its normal form, and that form is what gets compared and stored.
        Checked<std::string> (*check)(std::string_view);
    };
    const std::array<Repeated, 2> repeated{
        {{"--route", request.routes, maxRoutes, checkedRoute},
         {"--dns-domain", request.dnsDomains, maxDnsDomains, checkedDnsDomain}}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        const auto many =
            std::find_if(repeated.begin(), repeated.end(), [&](const Repeated &r) { return r.name == word; });
        if (many != repeated.end()) {
            if (i + 1 == args.size())
                return usage(std::string(word) + " needs a value");
            // The next word is taken as the value even if it looks like an option. "--route
            // --user" hands "--user" to checkedRoute, which refuses it.
            auto value = many->check(args[++i]);
            if (!value)
                return value.refusal();
            // Comes before the search for duplicates: below the limit a repeated value is dropped
            // and does not count, but once the list is full even a repeat is refused.
            if (many->values.size() == many->most)
                return usage(std::string(word) + " is given more than " + std::to_string(many->most) +
                             " times");
            if (std::find(many->values.begin(), many->values.end(), *value) == many->values.end())
                many->values.push_back(std::move(*value));
            continue;
        }
        if (word == "--block-ipv6") {
            if (request.blockIpv6)
                return usage("--block-ipv6 is given twice");
            request.blockIpv6 = true;
            continue;
        }
        const auto option = find(word);
        if (option == options.end()) {
            // For "--user=ann" the name is "--user", which is known, so the message can say what
            // to change. Without '=' the name equals the word and this is passed over.
            const std::string_view name = word.substr(0, word.find('='));
            if (name != word && find(name) != options.end())
                return usage(std::string(name) + " takes its value as the next word, not after '='");
            if (word == "--stop")
                return usage("--stop goes alone with the tunnel ID");
            return usage("unknown option " + shown(word));
        }
        if (option->value)
            return usage(std::string(word) + " is given twice");
        if (i + 1 == args.size())
            return usage(std::string(word) + " needs a value");
        // As with the repeated options, the next word is the value whatever it looks like: "--user
        // --server" gives the user name "--server", which checkUser refuses for its '-'.
        option->value = args[++i];
    }
    // Must come before the checks below, which read these three values without asking whether they
    // are set.
    for (const Option &option : std::array{options[0], options[1], options[2]})
        if (!option.value)
            return usage(std::string(option.name) + " is missing");

    // Can be judged only after the loop, since --route may follow --block-ipv6.
    if (request.blockIpv6 && !request.allTraffic())
        return usage("--block-ipv6 goes with all traffic, not with --route");
    // All three checks run while the list is built; the first refusal in the order ID, server,
    // user is the one returned.
    for (auto refusal :
         {checkId(*options[0].value), checkServer(*options[1].value), checkUser(*options[2].value)})
        if (refusal)
            return *refusal;
    // Assigning to a string copies the characters, so the request does not depend on the caller's
    // words staying alive.
    request.id = *options[0].value;
    request.server = *options[1].value;
    request.user = *options[2].value;
    if (options[3].value) {
        if (auto refusal = checkCaFile(*options[3].value))
            return *refusal;
        request.caFile = std::string(*options[3].value);
    }
    // Left out, this option and the next keep the defaults that ConnectRequest gives them.
    if (options[4].value) {
        const auto interval = boundedNumber(*options[4].value, 1, 300);
        if (!interval)
            return usage("the LCP echo interval must be a whole number of seconds from 1 to 300");
        request.lcpEchoInterval = static_cast<int>(*interval);
    }
    if (options[5].value) {
        const auto failure = boundedNumber(*options[5].value, 1, 30);
        if (!failure)
            return usage("the LCP echo failure count must be a whole number from 1 to 30");
        request.lcpEchoFailure = static_cast<int>(*failure);
    }
    return request;
}

// The other names are built from record, which works because it is declared first in the class and
// members are initialised in that order. For uid 1000 and ID "office" they are "1000.office",
// "1000.office.options", "1000.office.ca.pem" and "1000.office.network".
TunnelNames::TunnelNames(uid_t uid, std::string_view id)
    : record(std::to_string(uid) + "." + std::string(id)), optionsPipe(record + ".options"),
      caCopy(record + ".ca.pem"), network(record + ".network")
{
}

std::string linkParameter(const TunnelNames &names)
{
    return "zelvo-" + names.record;
}

// Nothing is escaped: the checks on routes and domains let no space or line break through, so each
// value stays within its own line.
std::string networkText(const ConnectRequest &request)
{
    std::string text = request.allTraffic() ? "traffic all\n" : "traffic listed\n";
    for (const std::string &route : request.routes)
        text += "route " + route + "\n";
    for (const std::string &domain : request.dnsDomains)
        text += "domain " + domain + "\n";
    if (request.blockIpv6)
        text += "block-ipv6\n";
    return text;
}

// The order carries meaning: the client's own options come first, then the server, then the words
// meant for pppd. Each value is a separate element, so spaces in a user name need no quoting.
std::vector<std::string> clientArguments(const ClientWords &words)
{
    std::vector<std::string> argv{words.sstpc, "--log-stderr", "--log-level", "4"};
    // The client checks the chain against exactly what Zelvo's own check trusted.
    if (!words.caCert.empty()) {
        argv.insert(argv.end(), {"--ca-cert", words.caCert});
        if (!words.noAuthorities.empty())
            argv.insert(argv.end(), {"--ca-path", words.noAuthorities});
    } else {
        argv.insert(argv.end(), {"--ca-path", words.systemCertificates});
    }
    argv.insert(argv.end(), {"--user", words.user, words.server});
    // pppd's options, which the client hands on; the password comes from the file. A link that
    // stops answering ends after the unanswered echoes (Debian's own options wait two minutes).
    argv.insert(argv.end(), {"usepeerdns", "require-mschap-v2", "noauth", "noipdefault"});
    // With hooks the default route is left to the scripts, so pppd is not told to add one.
    if (words.networkHooks.empty())
        argv.emplace_back("defaultroute");
    // pppd sends an echo at each interval and gives up after the set number go unanswered: with 10
    // and 4, a dead link ends after about 40 seconds.
    argv.insert(argv.end(),
                {"refuse-eap", "noccp", "lcp-echo-interval", std::to_string(words.lcpEchoInterval),
                 "lcp-echo-failure", std::to_string(words.lcpEchoFailure)});
    if (!words.networkHooks.empty()) {
        // The routes and name servers are the scripts' (run instead of /etc/ppp/ip-up and the
        // hooks of every other PPP link), and the tunnel carries IPv6 when the server offers it.
        argv.insert(argv.end(), {"+ipv6", "ipparam", words.linkParameter});
        // Adds two words for each hook, the option and the script's full path, such as
        // "ip-up-script" and the folder followed by "/zelvo-ip-up".
        for (const NetworkHook &hook : networkHooks)
            argv.insert(argv.end(),
                        {std::string(hook.option), words.networkHooks + "/" + std::string(hook.file)});
    }
    argv.insert(argv.end(), {"file", words.optionsFile});
    return argv;
}

std::vector<std::string> sstpcArguments(const ConnectRequest &request, const LauncherPaths &paths,
                                        const TunnelNames &names)
{
    // The client is given the copy in private/, not the path the user named; the request's caFile
    // decides only whether there is a copy to use. clientEnvironment builds the same path for the
    // guard, so the two must change together.
    const std::string privateDir = paths.runDir + "/private/";
    return clientArguments({.sstpc = paths.sstpc,
                            .caCert = request.caFile ? privateDir + names.caCopy : std::string(),
                            .systemCertificates = paths.systemCertificates,
                            .noAuthorities = paths.runDir + "/" + noAuthoritiesFolder,
                            .user = request.user,
                            .server = request.server,
                            .lcpEchoInterval = request.lcpEchoInterval,
                            .lcpEchoFailure = request.lcpEchoFailure,
                            .optionsFile = privateDir + names.optionsPipe,
                            .networkHooks = paths.networkHooks,
                            .linkParameter = linkParameter(names)});
}

std::vector<std::string> clientEnvironment(const ConnectRequest &request, const LauncherPaths &paths,
                                           const TunnelNames &names)
{
    // The list is built from scratch, so nothing of the launcher's own environment is in it. The
    // guard gets the host without port or brackets: "vpn.example.org:443" becomes
    // "vpn.example.org".
    std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C",
                                         "LD_PRELOAD=" + paths.tlsGuard,
                                         "ZELVO_TLS_HOST=" + hostOf(request.server)};
    if (request.caFile)
        environment.push_back("ZELVO_TLS_PIN=" + paths.runDir + "/private/" + names.caCopy);
    return environment;
}

// Relies on checkServer having accepted the word, and so does not judge its form. "[fd00::1]:443"
// gives "fd00::1".
std::string hostOf(std::string_view server)
{
    if (server.starts_with('[')) {
        const std::size_t close = server.find(']');
        return std::string(
            server.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    // A bare IPv6 address has more than one colon and no port.
    const std::size_t colon = server.find(':');
    // A single colon marks a port and is cut off with it. In "fd00::1" a second colon follows the
    // first, so the whole word is the host.
    if (colon != std::string_view::npos && server.find(':', colon + 1) == std::string_view::npos)
        return std::string(server.substr(0, colon));
    return std::string(server);
}

} // namespace launcher
