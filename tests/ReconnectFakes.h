#pragma once

// The reconnect's time and the machine's news, as a test tells them.
#include "app/Reconnector.h"
#include "platform/SystemEvents.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

namespace test {

// Time stands still until the test moves it; a pause ends only when the test says so.
class FakeReconnectTimer : public ReconnectTimer
{
public:
    void start(std::chrono::seconds pause, std::function<void()> due) override
    {
        pending = pause;
        m_startedAt = clock;
        m_due = std::move(due);
    }
    void stop() override
    {
        pending.reset();
        m_due = nullptr;
    }
    std::chrono::steady_clock::time_point now() const override { return clock; }
    QDateTime wallNow() const override { return wall; }

    // Moves the clock to the end of the pause and lets it end; false when none was under way.
    bool fire()
    {
        if (!m_due)
            return false;
        clock = m_startedAt + *pending;
        pending.reset();
        std::exchange(m_due, nullptr)();
        return true;
    }

    std::chrono::steady_clock::time_point clock{};
    QDateTime wall = QDateTime(QDate(2027, 1, 4), QTime(14, 0), Qt::UTC);
    std::optional<std::chrono::seconds> pending; // the pause under way

private:
    std::chrono::steady_clock::time_point m_startedAt{};
    std::function<void()> m_due;
};

// Says what the test makes it say.
class ScriptedSystemEvents : public SystemEvents
{
public:
    void sleep() { emit aboutToSleep(); }
    void wake() { emit wokeUp(); }
    void networkBack() { emit networkUp(); }
    void networkGone() { emit networkDown(); }
};

} // namespace test
