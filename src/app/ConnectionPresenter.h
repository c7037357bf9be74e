#pragma once

#include "common/Marks.h"
#include "tunnel/AttemptTracker.h"
#include "tunnel/VPNController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

class AppModel;

// What the views show of the connection and its one action, decided here once for the tray menu,
// the window's Connection menu, the status window's buttons and the tray icon.
struct ConnectionPresentation
{
    QString stateTitle;
    zelvo::Tone stateTone = zelvo::Tone::neutral; // the state dot
    // The tray icon's: the state, and once disconnected what went wrong, if anything did.
    QString tooltip;

    // What the last attempt came to, when the user should hear of it: a failure, or a tunnel that
    // ended without being asked to; both empty otherwise. The hint may be empty on its own.
    QString outcomeHeadline;
    QString outcomeHint;
    bool outcomeFailed = false; // it never came up
    // While reconnecting: how the latest try failed, when one did; the headline is what ended the
    // tunnel.
    QString latestTry;

    // While a tunnel process is present, already while connecting, the action stops it.
    bool stops = false;
    QString actionTitle;
    zelvo::Symbol actionSymbol = zelvo::Symbol::power;
    // A stop already asked for cannot be asked again.
    bool actionEnabled = true;
    // The settings change only while no tunnel runs with them.
    bool editEnabled = true;
};

// A desktop notification: a short title the notification daemon will not cut, what happened in
// the message.
struct ConnectionNotice
{
    QString title;
    QString message; // may be empty
    bool critical = false;
    bool operator==(const ConnectionNotice &) const = default;
};

// A try Zelvo makes by itself after an end: at a time, or without one once the network is back.
struct ConnectionRetry
{
    std::optional<QDateTime> at;
};

class ConnectionPresenter
{
    Q_DECLARE_TR_FUNCTIONS(ConnectionPresenter)

public:
    static ConnectionPresentation present(VPNController::State state, bool hasProcess,
                                          const std::optional<ConnectionOutcome> &outcome = std::nullopt);
    static ConnectionPresentation present(const VPNController &vpn);
    // The controller's, or, while no tunnel of this run exists, a tunnel an earlier run left running
    // or a reconnect that is to come.
    static ConnectionPresentation present(const AppModel &model);

    // Whether the user is told of this outcome: a failure, or an end the user did not ask for. The
    // administrator password has its own sheet and needs no more words.
    static bool tells(const ConnectionOutcome &outcome);

    // The line under the card's title: how far an attempt has got (up to getting an address), with
    // the seconds it has waited once it stalls. Empty otherwise.
    static QString stageLine(VPNController::State state, ConnectionStage stage, std::chrono::seconds waited);
    static QString stageLine(const VPNController &vpn);

    // What the desktop is told of a change, which only a hidden status window needs: the state
    // going from `previous` to `state`, or (with `decided`) an attempt's outcome just decided, and
    // the next try when Zelvo makes one by itself.
    static std::optional<ConnectionNotice> notice(VPNController::State previous, VPNController::State state,
                                                  const std::optional<ConnectionOutcome> &decided,
                                                  const QString &server, bool windowShown,
                                                  const std::optional<ConnectionRetry> &retry = std::nullopt);

    // A try is to come by itself: the title says so, under what ended the tunnel.
    static ConnectionPresentation reconnecting(const AppModel &model);

    // The action: stops the tunnel process when there is one (or the one an earlier run left),
    // otherwise connects with no administrator password (the sheet asks for one when sudo needs it).
    static void run(AppModel &model);
};
