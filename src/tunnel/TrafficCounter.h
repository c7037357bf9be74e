#pragma once

#include "platform/SystemPaths.h"

#include <QLocale>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Bytes through the tunnel's interface, in each direction.
struct TrafficTotals
{
    quint64 received = 0;
    quint64 sent = 0;

    bool operator==(const TrafficTotals &) const = default;
};

// Reads the kernel's counters of the tunnel's interface under <root>/sys/class/net/<interface>/
// statistics, only when asked: nothing here wakes up by itself. The rates come from the last two
// readings.
class TrafficCounter : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Readers that ask at their own pace get a new reading at most this often.
    static constexpr std::chrono::milliseconds freshness{1000};
    // Two readings further apart than this give no rate: an average over the minutes the window
    // was closed is no current rate.
    static constexpr std::chrono::milliseconds rateSpan{3000};

    explicit TrafficCounter(SystemPaths system, Clock clock = &std::chrono::steady_clock::now,
                            QObject *parent = nullptr);

    // A tunnel came up on the interface: the last one's counts are forgotten.
    void start(const QString &interfaceName);
    // Reads the counters now. False when there is no interface or its counters cannot be read (it
    // went with the tunnel); the last reading stays.
    bool sample();
    // Reads only when the last reading is older than `freshness`, so that a rate is never taken over
    // a sliver of time and asking often costs nothing.
    void sampleIfStale();
    // What pppd counted when the link ended; it raises the totals when the interface went before it
    // could be read a last time.
    void report(const TrafficTotals &counted);
    // The tunnel ended: one last reading, then the totals stay and nothing more is read.
    void finish();
    // A new attempt: nothing is known.
    void clear();

    bool isRunning() const { return !m_interface.isEmpty(); }
    // Absent before the first reading.
    const std::optional<TrafficTotals> &totals() const { return m_totals; }
    // Bytes per second; absent until two readings close enough together.
    const std::optional<TrafficTotals> &rates() const { return m_rates; }
    // The totals of a tunnel that has ended; absent while one runs.
    std::optional<TrafficTotals> endTotals() const { return isRunning() ? std::nullopt : m_totals; }

    // Decimal units, as network rates are counted: "999 B", "1.0 kB", "12.3 MB".
    static QString bytesText(quint64 bytes, const QLocale &locale = QLocale());
    // "1.1 MB/s"
    static QString rateText(quint64 bytesPerSecond, const QLocale &locale = QLocale());
    // "Received 12.3 MB, sent 1.1 MB"
    static QString totalsText(const TrafficTotals &totals, const QLocale &locale = QLocale());
    // The "Last result" line with the totals of the tunnel that ended after it.
    static QString withTotals(const QString &result, const std::optional<TrafficTotals> &totals,
                              const QLocale &locale = QLocale());

signals:
    // Emitted when a reading, a report, the end or a new attempt changed what is known.
    void changed();

private:
    std::optional<TrafficTotals> read() const;

    SystemPaths m_system;
    Clock m_clock;
    QString m_interface;
    std::optional<TrafficTotals> m_totals;
    std::optional<TrafficTotals> m_rates;
    std::optional<std::chrono::steady_clock::time_point> m_readAt;
};
