#pragma once

#include "tunnel/AttemptTracker.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class VPNController;

// The last few attempts' ends of one controller, oldest first, for a report of what happened.
class OutcomeHistory : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        QDateTime at;
        ConnectionOutcome outcome;
        QString result; // the "Last result" line it left
    };

    explicit OutcomeHistory(const VPNController &vpn,
                            std::function<QDateTime()> clock = &QDateTime::currentDateTime,
                            QObject *parent = nullptr);

    const QList<Entry> &entries() const { return m_entries; }

    static constexpr qsizetype keep = 5;

private:
    QList<Entry> m_entries;
};
