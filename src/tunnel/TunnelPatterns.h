#pragma once

#include <QString>

#include <optional>

// The tunnel output's three patterns, matched by hand with exactly the regular expressions' meaning
// (PCRE's ASCII \s, \S and \d): they are tried on every line, and the regular expressions cost more
// than all the other rules together.
namespace TunnelPatterns {

// The tunnel client's tag before its messages.
inline constexpr auto pidPrefix = u"\\s*sstpc\\[\\d+\\]:\\s?";
inline constexpr auto localAddress = u"local\\s+IP address\\s+(\\S+)";
inline constexpr auto remoteAddress = u"remote\\s+IP address\\s+(\\S+)";

// `line` with every match of pidPrefix replaced by one space, left to right, written to `out`.
void replacePidPrefix(QStringView line, QString &out);

// The capture of the first match of localAddress / remoteAddress, if any.
std::optional<QString> captureLocalAddress(QStringView line);
std::optional<QString> captureRemoteAddress(QStringView line);

} // namespace TunnelPatterns
