#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace launcher {

// The launcher's exit codes (sysexits.h where one fits); main.cpp's header explains each.
enum ExitCode : int
{
    exitNothingToStop = 3,
    exitUsage = 64,
    exitPassword = 65,
    exitCertificate = 66,
    exitUnavailable = 69,
    exitInternal = 70,
    exitCannotPrepare = 73,
    exitBusy = 75,
    exitNotSudo = 77,
};

// What Zelvo reads of the launcher: every line of its own begins with messageTag, a refusal with
// refusedTag, and passwordPrompt is the line after which it reads the VPN password.
inline constexpr std::string_view messageTag = "zelvo-tunnel: ";
inline constexpr std::string_view refusedTag = "zelvo-tunnel: refused: ";
inline constexpr std::string_view passwordPrompt = "zelvo-tunnel: waiting for the VPN password";

// Why the launcher will not go on, and the code it exits with.
struct Refusal
{
    int code = exitInternal;
    std::string reason;
};

// The line Zelvo shows: the caller's mistakes are refusals; the system's own trouble is said as it is.
inline std::string messageLine(const Refusal &refusal)
{
    const bool refused = refusal.code != exitInternal && refusal.code != exitCannotPrepare;
    return std::string(refused ? refusedTag : messageTag) + refusal.reason;
}

// A value, or why there is none.
template <typename T> class Checked
{
public:
    Checked(T value) : m_value(std::move(value)) {}
    Checked(Refusal refusal) : m_value(std::move(refusal)) {}

    explicit operator bool() const { return std::holds_alternative<T>(m_value); }
    T &operator*() { return std::get<T>(m_value); }
    const T &operator*() const { return std::get<T>(m_value); }
    T *operator->() { return &std::get<T>(m_value); }
    const T *operator->() const { return &std::get<T>(m_value); }
    const Refusal &refusal() const { return std::get<Refusal>(m_value); }

private:
    std::variant<T, Refusal> m_value;
};

} // namespace launcher
