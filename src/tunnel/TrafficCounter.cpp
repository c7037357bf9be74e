/*
 * Turns the byte counters the kernel keeps for one interface into totals, rates and text for the
 * user. start names the interface; sample, also reached through sampleIfStale, replaces the totals
 * and derives the rates from the reading before. finish takes a last sample and empties the name,
 * which stops sample and report, so a report has to come before finish. The totals outlive finish
 * until start or clear.
 */
#include "tunnel/TrafficCounter.h"

#include <QFile>

#include <array>

namespace {

std::optional<quint64> readCounter(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // A quint64 has at most 20 digits, so 32 bytes hold the number and its line feed; empty or
    // other text leaves ok false.
    const quint64 value = file.read(32).trimmed().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Bytes per second between two counts; a counter that went back (a new interface of the same
// name) has no rate to tell.
quint64 rate(quint64 before, quint64 after, std::chrono::milliseconds elapsed)
{
    if (after < before || elapsed.count() <= 0)
        return 0;
    // Floating point keeps the product with 1000 from overflowing, and the half rounds to nearest:
    // 1500 bytes in 1001 ms are 1498.5015, so 1499.
    return quint64(static_cast<long double>(after - before) * 1000 / elapsed.count() + 0.5L);
}

} // namespace

TrafficCounter::TrafficCounter(SystemPaths system, Clock clock, QObject *parent)
    : QObject(parent), m_system(std::move(system)), m_clock(std::move(clock))
{
}

void TrafficCounter::start(const QString &interfaceName)
{
    m_interface = interfaceName;
    m_totals.reset();
    m_rates.reset();
    m_readAt.reset();
    emit changed();
}

std::optional<TrafficTotals> TrafficCounter::read() const
{
    const QString folder =
        m_system.at(QStringLiteral("/sys/class/net/") + m_interface + QStringLiteral("/statistics/"));
    const std::optional<quint64> received = readCounter(folder + QStringLiteral("rx_bytes"));
    const std::optional<quint64> sent = readCounter(folder + QStringLiteral("tx_bytes"));
    if (!received || !sent)
        return std::nullopt;
    return TrafficTotals{*received, *sent};
}

bool TrafficCounter::sample()
{
    if (!isRunning())
        return false;
    const std::optional<TrafficTotals> now = read();
    if (!now)
        return false;
    const auto at = m_clock();
    // Old rates go even when no new ones follow; a failed read has returned above and leaves them
    // in place.
    m_rates.reset();
    if (m_totals && m_readAt) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(at - *m_readAt);
        if (elapsed <= rateSpan)
            m_rates = TrafficTotals{rate(m_totals->received, now->received, elapsed),
                                    rate(m_totals->sent, now->sent, elapsed)};
    }
    m_totals = now;
    m_readAt = at;
    emit changed();
    return true;
}

void TrafficCounter::sampleIfStale()
{
    // A failed sample does not move m_readAt, so the next call tries again at once.
    if (!m_readAt || m_clock() - *m_readAt >= freshness)
        sample();
}

void TrafficCounter::report(const TrafficTotals &counted)
{
    if (!isRunning())
        return;
    // Each direction is raised on its own and never lowered; with no reading yet, even a report of
    // zeros makes the totals known.
    const TrafficTotals known = m_totals.value_or(TrafficTotals{});
    const TrafficTotals raised{std::max(known.received, counted.received),
                               std::max(known.sent, counted.sent)};
    if (m_totals == raised)
        return;
    m_totals = raised;
    emit changed();
}

void TrafficCounter::finish()
{
    if (!isRunning())
        return;
    // Must run before the name is cleared, as sample does nothing without one; if it fails, the
    // earlier totals stand.
    sample();
    m_interface.clear();
    m_rates.reset();
    emit changed();
}

void TrafficCounter::clear()
{
    m_interface.clear();
    m_totals.reset();
    m_rates.reset();
    m_readAt.reset();
    emit changed();
}

QString TrafficCounter::bytesText(quint64 bytes, const QLocale &locale)
{
    if (bytes < 1000)
        return locale.toString(bytes) + QStringLiteral(" B");
    static constexpr std::array units = {"kB", "MB", "GB", "TB", "PB", "EB"};
    // 12,345,678 bytes become 12345.678 kB, then 12.345678 MB, which reads "12.3 MB". The largest
    // quint64 is about 18.4 EB, so the units suffice.
    long double value = bytes;
    size_t unit = 0;
    for (value /= 1000; unit + 1 < units.size(); ++unit, value /= 1000) {
        // 999.96 kB reads "1.0 MB", not "1000.0 kB".
        if (value < 999.95L)
            break;
    }
    return locale.toString(double(value), 'f', 1) + u' ' + QLatin1String(units[unit]);
}

QString TrafficCounter::rateText(quint64 bytesPerSecond, const QLocale &locale)
{
    return bytesText(bytesPerSecond, locale) + QStringLiteral("/s");
}

QString TrafficCounter::totalsText(const TrafficTotals &totals, const QLocale &locale)
{
    return tr("Received %1, sent %2").arg(bytesText(totals.received, locale), bytesText(totals.sent, locale));
}

QString TrafficCounter::withTotals(const QString &result, const std::optional<TrafficTotals> &totals,
                                   const QLocale &locale)
{
    if (!totals)
        return result;
    if (result.isEmpty())
        return totalsText(*totals, locale);
    // Both texts go in with one arg call, so a "%2" inside the result is not taken for a
    // placeholder.
    return tr("%1 — %2", "the last result, then the traffic's totals")
        .arg(result, totalsText(*totals, locale));
}
