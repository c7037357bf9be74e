#pragma once

#include "launcher/Refusal.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace launcher {

// `--id ID --server SERVER --user USER [--ca-file PATH] [--lcp-echo-interval N] [--lcp-echo-failure N]
//  [--route PREFIX]... [--dns-domain NAME]... [--block-ipv6]`
struct ConnectRequest
{
    std::string id;
    std::string server;
    std::string user;
    std::optional<std::string> caFile;
    int lcpEchoInterval = 10;
    int lcpEchoFailure = 4;
    // Only these networks go through the tunnel, in the kernel's own spelling ("10.0.0.0/8",
    // "fd00::/8"); none: all traffic does.
    std::vector<std::string> routes;
    // The names the VPN's name servers answer for, lower case without a final dot.
    std::vector<std::string> dnsDomains;
    // With all traffic: IPv6 that the tunnel does not carry goes nowhere while it is up.
    bool blockIpv6 = false;

    bool allTraffic() const { return routes.empty(); }
};

inline constexpr std::size_t maxRoutes = 32;
inline constexpr std::size_t maxDnsDomains = 16;

// `--stop ID`
struct StopRequest
{
    std::string id;
};

using Command = std::variant<ConnectRequest, StopRequest, Refusal>;

// The words after the program's name; every field checked.
Command parseCommandLine(const std::vector<std::string_view> &args);

// Each field's check; a refusal names the field.
std::optional<Refusal> checkId(std::string_view id);
std::optional<Refusal> checkServer(std::string_view server);
std::optional<Refusal> checkUser(std::string_view user);
std::optional<Refusal> checkCaFile(std::string_view path);
// An IPv4 or IPv6 network as ADDRESS/LENGTH (a bare address is one host) whose address is its
// first, not a loopback or multicast one, and not everything: in the kernel's own spelling.
Checked<std::string> checkedRoute(std::string_view prefix);
// A domain name of letters, digits, '-' and '_' labels: lower case, without a final dot.
Checked<std::string> checkedDnsDomain(std::string_view name);

// A user or group ID as sudo gives it: decimal digits only.
std::optional<std::uint32_t> parseId(std::string_view text);

// Where the launcher's files are; main.cpp has the fixed ones, the tests their own.
struct LauncherPaths
{
    std::string sstpc;
    std::string runDir;
    std::string systemCertificates;
    // The library preloaded into the client, which checks what Zelvo checked (guard/TlsGuard.cpp).
    std::string tlsGuard;
    // The folder of pppd's scripts for routes and name servers (networkHooks) and of networkScript,
    // which they run and which tidies what a tunnel left.
    std::string networkHooks;
};

// pppd's script options and the file each names in LauncherPaths::networkHooks. (For IPv6 pppd 2.4.9
// runs /etc/ppp/ipv6-up whatever it is told; the package's hook there passes Zelvo's links on.)
struct NetworkHook
{
    std::string_view option;
    std::string_view file;
};
inline constexpr std::array<NetworkHook, 2> networkHooks{
    {{"ip-up-script", "zelvo-ip-up"}, {"ip-down-script", "zelvo-ip-down"}}};
inline constexpr std::string_view networkScript = "zelvo-network";

// The names of one tunnel's files: the record in tunnels/, the options pipe and the certificate
// copy in private/. The uid keeps users' tunnels of the same ID apart.
struct TunnelNames
{
    TunnelNames(uid_t uid, std::string_view id);
    std::string record;
    std::string optionsPipe;
    std::string caCopy;
    // What the network scripts are to set up, in private/: the routes and name-server domains.
    std::string network;
};

// pppd's ipparam for a tunnel, by which the network scripts know it as Zelvo's: "zelvo-UID.ID".
std::string linkParameter(const TunnelNames &names);
// The file the network scripts read: "traffic all" or "traffic listed", then a "route PREFIX" and a
// "domain NAME" line for each, and "block-ipv6".
std::string networkText(const ConnectRequest &request);

// What sstpc is started with: where it is, what it trusts, the account and server, pppd's
// keep-alive, and the options file that carries the password.
struct ClientWords
{
    std::string sstpc;
    // The certificate file the client trusts; empty: the system's store at systemCertificates.
    std::string caCert;
    std::string systemCertificates;
    // With caCert: an empty folder as the client's authorities, so that the file is its only trust
    // (without --ca-path the client adds the system's store). Empty: none is given.
    std::string noAuthorities;
    std::string user;
    std::string server;
    int lcpEchoInterval = 10;
    int lcpEchoFailure = 4;
    std::string optionsFile;
    // The folder of pppd's network scripts and the tunnel's ipparam for them; empty: none are
    // given, and pppd adds a default route only where the machine has none.
    std::string networkHooks;
    std::string linkParameter;
};

// The client's whole environment: a fixed PATH and locale, and the TLS guard with what it is to
// expect (the server's host, the pinned certificate's copy when there is one).
std::vector<std::string> clientEnvironment(const ConnectRequest &request, const LauncherPaths &paths,
                                           const TunnelNames &names);

// The host of a checked server word: without the port, an IPv6 address without its brackets.
std::string hostOf(std::string_view server);
// The client's whole argument vector, argv[0] included, each value a word of its own, with pppd's
// options: the one place they are written, for the launcher and for sudo running the client itself.
std::vector<std::string> clientArguments(const ClientWords &words);

// sstpc's whole argument vector for a checked request: nothing from the caller but its fields.
std::vector<std::string> sstpcArguments(const ConnectRequest &request, const LauncherPaths &paths,
                                        const TunnelNames &names);

} // namespace launcher
