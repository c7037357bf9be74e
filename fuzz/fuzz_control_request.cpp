// The control socket's request parser on arbitrary lines: a request is taken only as it is
// spelled when sent, so that what is taken is what a later start meant, and whatever a start
// sends is taken as it was sent.
#include "app/SingleInstance.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using Request = SingleInstance::Request;

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_control_request: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<Request> request = SingleInstance::parseRequest(line)) {
        require(line.size() <= SingleInstance::maxRequestBytes, "a request longer than the server reads");
        require(SingleInstance::requestLine(*request) == line, "a request taken in a spelling never sent");
        require(request->token.isEmpty() || request->command == RemoteCommand::start,
                "a token with a command");
        for (const char c : request->token)
            require(c > ' ' && c < 0x7f, "a token that is not a printable word");
    }
    // The input as the token of each request a start sends.
    for (const RemoteCommandRow &row : RemoteCommands::all()) {
        if (!row.word)
            continue;
        const QByteArray sent = SingleInstance::requestLine(Request{row.value, line});
        const std::optional<Request> taken = SingleInstance::parseRequest(sent);
        require(taken.has_value(), "a request sent is not taken");
        // A show is taken as the start it is sent as.
        require(taken->command == RemoteCommands::ofWord(row.word), "a request taken as another command");
        // The token travels whole, or (not a plain word) is left out.
        require(taken->token.isEmpty() || taken->token == line, "a token changed on the way");
    }
    return 0;
}
