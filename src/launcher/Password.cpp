/*
 * Receives a password over a descriptor as a length line followed by that many bytes, and builds
 * the quoted options text from it. readPassword draws both parts through one polling read helper
 * under a single deadline, so a slow sender gains no time by sending in pieces. optionsText relies
 * on the buffer's size, which is set only once every byte has arrived.
 */
#include "launcher/Password.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace launcher {

namespace {

using Clock = std::chrono::steady_clock;

enum class Got
{
    Some,
    End,
    Late,
    Error
};

// Reads what has come of the next size bytes, waiting until the deadline.
Got readBefore(int fd, char *buffer, std::size_t size, Clock::time_point deadline, std::size_t &got)
{
    while (true) {
        // Rounded up, so a remainder of 0.3 ms waits 1 ms instead of counting as late; worked out
        // again on each pass, so an interrupted poll does not extend the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Got::Late;
        pollfd wanted{fd, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return Got::Error;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, size);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Got::Some;
        }
        if (n == 0)
            return Got::End;
        if (errno != EINTR && errno != EAGAIN)
            return Got::Error;
    }
}

Refusal refusal(Got got)
{
    switch (got) {
    case Got::End:
        return {exitPassword, "the password input ended early"};
    case Got::Late:
        return {exitPassword, "the VPN password did not come in time"};
    default:
        return {exitPassword, "the password input cannot be read"};
    }
}

const Refusal tooLong{exitPassword, "the password is longer than 255 bytes"};
const Refusal badFrame{exitPassword,
                       "the password must come as its length in bytes on a line, then its bytes"};

} // namespace

std::optional<Refusal> readPassword(int fd, Password &password, std::chrono::milliseconds within)
{
    password.wipe();
    const Clock::time_point deadline = Clock::now() + within;
    std::size_t length = 0;
    std::size_t digits = 0;
    // The length byte by byte: the password's own bytes stay unread until their buffer takes them.
    while (true) {
        char c = 0;
        std::size_t got = 0;
        const Got status = readBefore(fd, &c, 1, deadline, got);
        if (status != Got::Some)
            return refusal(status);
        if (c == '\n' && digits > 0)
            break;
        if (c < '0' || c > '9')
            return badFrame;
        // Three digits at most keep the length at 999 or less, so the arithmetic below cannot
        // overflow. Leading zeros count too: 012 means 12, but 0012 is refused.
        if (++digits > 3)
            return tooLong;
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (length > maxPasswordBytes)
        return tooLong;

    std::size_t have = 0;
    while (have < length) {
        std::size_t got = 0;
        const Got status = readBefore(fd, password.data() + have, length - have, deadline, got);
        if (status != Got::Some) {
            password.wipe();
            return refusal(status);
        }
        have += got;
    }
    // The bytes went in through data(), which leaves the size at 0, so view() would be empty
    // without this.
    password.resize(length);
    for (const char &c : password.view()) {
        if (c == '\n' || c == '\r' || c == '\0') {
            password.wipe();
            return Refusal{exitPassword, "the password holds a line break or a null character"};
        }
    }
    return std::nullopt;
}

void optionsText(const Password &password, OptionsText &text)
{
    text.wipe();
    // pppd reads a quoted word with backslash escapes; the rest of the bytes stand for themselves.
    text.append("password \"");
    // The worst case is 255 bytes that all need a backslash: 510, plus 10 before and 10 after,
    // makes 530 of the 542 the buffer holds, so no append here can fail.
    const std::string_view bytes = password.view();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' || bytes[i] == '"')
            text.append("\\");
        text.append(bytes.substr(i, 1));
    }
    text.append("\"\nlogfd 2\n");
}

} // namespace launcher
