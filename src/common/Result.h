#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace zelvo {

// A value, or the error that kept it from being made. Failures are values here: nothing throws
// through the event loop. value() is for ok() results only, error() for the others.
template <typename T, typename E> class [[nodiscard]] Result
{
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

// An operation with no result of its own: success, or its error.
template <typename E> class [[nodiscard]] Result<void, E>
{
public:
    Result() = default;
    Result(E error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }

    const E &error() const { return *m_error; }

private:
    std::optional<E> m_error;
};

} // namespace zelvo
