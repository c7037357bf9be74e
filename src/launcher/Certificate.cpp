/*
 * Reads a certificate file into memory under a size limit, and separately judges whether a text is
 * nothing but PEM certificate blocks. The reader opens the path once and makes its checks on that
 * descriptor, so the file it checked is the file it reads. Neither public function calls the
 * other: a successful read says nothing about the content, and a caller that needs PEM has to pass
 * the text on to the second check.
 */
#include "launcher/Certificate.h"

#include "launcher/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace launcher {

namespace {

Refusal unusable(const std::string &why)
{
    return {exitCertificate, "the certificate file " + why};
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next line without its line break (a CR before it too), moving at past it.
std::string_view nextLine(std::string_view text, std::size_t &at)
{
    // For "ab\r\ncd" with at 0, end is 3, the line is "ab" and at becomes 4; a last line without a
    // break moves at to the size, which ends the callers' loops.
    const std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

Checked<std::string> readCertificateFile(const char *path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so fstat gets the
    // chance to refuse it. O_NOFOLLOW concerns the last part of the path only.
    UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP)
            return unusable("is a symbolic link");
        return unusable(std::string("cannot be opened: ") + std::strerror(errno));
    }
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0)
        return unusable(std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return unusable("is not a regular file");
    if (status.st_size == 0)
        return unusable("is empty");
    if (status.st_size > static_cast<off_t>(maxCertificateBytes))
        return unusable("is larger than 64 KiB");

    // Read to its end, which may have moved since fstat.
    std::string text(maxCertificateBytes + 1, '\0');
    std::size_t have = 0;
    // The buffer is one byte larger than the limit: a file that has grown past 65536 bytes reaches
    // 65537 here and is refused below, while one of exactly 65536 passes.
    while (have < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unusable(std::string("cannot be read: ") + std::strerror(errno));
        }
        have += static_cast<std::size_t>(n);
    }
    if (have == 0)
        return unusable("is empty");
    if (have > maxCertificateBytes)
        return unusable("is larger than 64 KiB");
    text.resize(have);
    return text;
}

bool isPemCertificates(std::string_view text)
{
    std::size_t at = 0;
    int blocks = 0;
    while (at < text.size()) {
        if (isSpace(text[at])) {
            ++at;
            continue;
        }
        if (nextLine(text, at) != "-----BEGIN CERTIFICATE-----")
            return false;
        int lines = 0;
        while (true) {
            // The text ended before the END line, so the block is incomplete.
            if (at >= text.size())
                return false;
            const std::string_view line = nextLine(text, at);
            if (line == "-----END CERTIFICATE-----")
                break;
            // White space is skipped between blocks only; inside one, a blank line or a "Name:
            // value" header refuses the whole text. The alphabet is checked here, the Base64 is
            // not decoded.
            if (line.empty() ||
                line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
                    std::string_view::npos)
                return false;
            ++lines;
        }
        if (lines == 0)
            return false;
        ++blocks;
    }
    return blocks > 0;
}

} // namespace launcher
