#pragma once

#include "tunnel/VPNController.h"
#include "ui/Style.h"

#include <QCoreApplication>
#include <QString>

class AppModel;

// What the views show of the connection and its one action, decided here once for the tray menu,
// the window's Connection menu, the status window's buttons and the tray icon.
struct ConnectionPresentation
{
    QString stateTitle;                           // also the tray icon's tooltip
    zelvo::Tone stateTone = zelvo::Tone::neutral; // the state dot

    // While a tunnel process is present, already while connecting, the action stops it.
    bool stops = false;
    QString actionTitle;
    zelvo::Symbol actionSymbol = zelvo::Symbol::power;
    // A stop already asked for cannot be asked again.
    bool actionEnabled = true;
    // The settings change only while no tunnel runs with them.
    bool editEnabled = true;
};

class ConnectionPresenter
{
    Q_DECLARE_TR_FUNCTIONS(ConnectionPresenter)

public:
    static ConnectionPresentation present(VPNController::State state, bool hasProcess);
    static ConnectionPresentation present(const VPNController &vpn);

    // The action: stops the tunnel process when there is one, otherwise connects with no
    // administrator password (the sheet asks for one when sudo needs it).
    static void run(AppModel &model);
};
