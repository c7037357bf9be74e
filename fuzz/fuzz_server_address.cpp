// The checks of the server and user name on arbitrary text, each taken as both. What Zelvo's editor
// lets through must be what the root-side launcher takes too, with the same host and port: else
// a setting the editor accepted is refused at every connect, or sstpc is given another host than
// the one whose certificate Zelvo checked. An address, the host or the whole text, is written in a
// form that reads back as itself.
#include "common/ConnectionInput.h"
#include "common/IpAddress.h"
#include "common/ServerAddress.h"
#include "launcher/CommandLine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition, const char *what, const std::string &text)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_server_address: %s: \"%s\"\n", what, text.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::string utf8 = text.toStdString();

    const ServerAddress address = ServerAddress::parse(text);
    require(address.port >= 1 && address.port <= 65535, "a port out of range", utf8);
    // A host that is an address reads back as the same from the form it is written in.
    for (const QString &host : {text, address.host}) {
        const IpAddress literal = IpAddress::parse(host);
        require(literal.isNull() == literal.toString().isEmpty(), "an address written as nothing", utf8);
        require(IpAddress::parse(literal.toString()) == literal, "an address reads back as another", utf8);
    }
    if (!ConnectionInput::serverProblem(text)) {
        require(!launcher::checkServer(utf8), "the launcher refuses a server the editor takes", utf8);
        require(!address.host.isEmpty() && !address.host.startsWith(u'-'), "no host, or an option", utf8);
        require(launcher::hostOf(utf8) == address.host.toStdString(), "the launcher's host differs", utf8);
        // The port as written, or 443.
        const qsizetype colon = text.lastIndexOf(u':');
        const bool ported =
            colon > 0 && (text.startsWith(u'[') ? text[colon - 1] == u']' : text.count(u':') == 1);
        require(address.port == (ported ? text.sliced(colon + 1).toInt() : 443), "another port", utf8);
    }
    // The launcher also takes no empty name and none beyond 255 bytes, which the editor says apart.
    if (!ConnectionInput::usernameProblem(text) && !utf8.empty() && utf8.size() <= 255)
        require(!launcher::checkUser(utf8), "the launcher refuses a user name the editor takes", utf8);
    return 0;
}
