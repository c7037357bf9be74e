#pragma once

#include <QCoreApplication>
#include <QString>

#include <concepts>

// The string table's formats use "%@" for a text and "%d" for an integer; translations keep them.
namespace zelvo {

namespace detail {
inline QString argText(const QString &value)
{
    return value;
}
inline QString argText(const char *value)
{
    return QString::fromUtf8(value);
}
inline QString argText(std::integral auto value)
{
    return QString::number(value);
}
QString fill(const QString &format, std::initializer_list<QString> args);
} // namespace detail

// Fills each "%@" or "%d" of a looked-up format with the next argument, in order.
template <typename... Args> QString fill(const QString &format, const Args &...args)
{
    return detail::fill(format, {detail::argText(args)...});
}

} // namespace zelvo
