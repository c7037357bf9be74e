#pragma once

#include <array>
#include <cstddef>
#include <string.h>
#include <string_view>
#include <sys/mman.h>

namespace launcher {

// A fixed buffer for the password and the text that carries it: never reallocated (no copy left
// behind on the heap), kept out of swap where the system allows it, and wiped when it goes.
template <std::size_t Capacity> class SecretBuffer
{
public:
    // The pages stay locked until the process ends: locks do not nest, so unlocking one buffer
    // would unlock a neighbour on the same page.
    SecretBuffer() { ::mlock(m_bytes.data(), Capacity); }
    ~SecretBuffer() { wipe(); }
    SecretBuffer(const SecretBuffer &) = delete;
    SecretBuffer &operator=(const SecretBuffer &) = delete;

    static constexpr std::size_t capacity() { return Capacity; }
    char *data() { return m_bytes.data(); }
    const char *data() const { return m_bytes.data(); }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return {m_bytes.data(), m_size}; }

    // False when it would not fit.
    bool append(std::string_view text)
    {
        if (text.size() > Capacity - m_size)
            return false;
        text.copy(m_bytes.data() + m_size, text.size());
        m_size += text.size();
        return true;
    }
    void resize(std::size_t size) { m_size = size < Capacity ? size : Capacity; }
    void wipe()
    {
        ::explicit_bzero(m_bytes.data(), Capacity);
        m_size = 0;
    }

private:
    std::array<char, Capacity> m_bytes{};
    std::size_t m_size = 0;
};

// pppd takes a password of at most 255 bytes.
constexpr std::size_t maxPasswordBytes = 255;
using Password = SecretBuffer<maxPasswordBytes>;
// `password "…"` with every byte escaped, and `logfd 2`.
using OptionsText = SecretBuffer<2 * maxPasswordBytes + 32>;

} // namespace launcher
