#pragma once

#include "tunnel/AttemptTracker.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>

// The words for an attempt's stage and outcome, from the string table.
class AttemptTexts
{
    Q_DECLARE_TR_FUNCTIONS(AttemptTexts)

public:
    // "waiting for the server's SSTP answer"
    static QString stage(ConnectionStage stage);
    // "no answer for 20 s", once a stage has gone AttemptTracker::stallAfter without progress
    static QString stalled(std::chrono::seconds waited);
    // One line, e.g. "The server did not answer on port 443."
    static QString headline(const ConnectionOutcome &outcome);
    // What to do about it; empty where there is nothing to add.
    static QString hint(const ConnectionOutcome &outcome);
    // The "Last result" row: "Failed: the server did not answer on port 443 — Exited with code 255".
    static QString result(const ConnectionOutcome &outcome, const QString &exitText);
};
