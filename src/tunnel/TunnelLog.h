#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

// The connection's log: text that grows at its end and keeps its last part past a limit. It tells
// what it appended and what it cut, so that a view follows it without comparing whole texts.
class TunnelLog : public QObject
{
    Q_OBJECT

public:
    // In code points: past limit the log keeps its last keep.
    static constexpr qsizetype limit = 200'000;
    static constexpr qsizetype keep = 150'000;

    using QObject::QObject;

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

    void append(QStringView text);
    // Replaces the whole (Clear Log gives the empty text).
    void setText(const QString &text);

    // What is appended while one lives is announced once, when the last one goes: the lines of a
    // read of the tunnel's output come in one piece.
    class Batch
    {
    public:
        explicit Batch(TunnelLog &log) : m_log(log) { ++m_log.m_batches; }
        ~Batch()
        {
            if (--m_log.m_batches == 0)
                m_log.announce();
        }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        TunnelLog &m_log;
    };

signals:
    // `text` went onto the end; the view is valid while the signal is delivered.
    void appended(QStringView text);
    // The first `units` UTF-16 units went, after what was appended before was announced.
    void trimmed(qsizetype units);
    // The whole text was replaced.
    void replaced();

private:
    void announce();
    void trim();

    QString m_text;
    qsizetype m_length = 0;    // in code points
    qsizetype m_announced = 0; // the units announced so far
    int m_batches = 0;
};
