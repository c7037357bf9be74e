#pragma once

#include "components/SetupChecker.h"
#include "tunnel/OutcomeHistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class AppModel;

// The text a user hands to whoever helps them: the versions of Zelvo and of the Debian packages it
// drives, the kernel's PPP support, the components, the last outcomes and the end of the log, with
// the server, the user names, the home folder and every address replaced by placeholders and the
// password left out.
class DiagnosticReport
{
    Q_DECLARE_TR_FUNCTIONS(DiagnosticReport)

public:
    // What the report is made of, as found; text() redacts it.
    struct Facts
    {
        QDateTime created;
        QString version;
        // Each package with its installed version; empty when it is not installed.
        QList<std::pair<QString, QString>> packages;
        QString kernelRelease;
        bool kernelPpp = false;
        QList<SetupChecker::Item> components;
        QString state; // the state's title
        QString server;
        QString username;
        bool passwordSaved = false;
        QString password; // the open one, only to be found and left out; empty when not open
        QString home;     // this account's home folder and name, which paths and messages hold
        QString account;
        QString settingsProblem; // what the status card says is wrong with the settings; empty: nothing
        // Why the settings file, or the preferences file, could not be read; empty: it was, or none is.
        QString settingsFileProblem;
        QString preferencesFileProblem;
        QString lastResult;
        QString outcome;                       // the last outcome's word; empty when there is none
        QList<OutcomeHistory::Entry> outcomes; // oldest first
        QString log;
    };

    // The packages whose versions the report names.
    static QStringList packageNames();
    static Facts gather(const AppModel &model);
    static QString text(const Facts &facts);
    // gather, then text.
    static QString of(const AppModel &model);

    // The end of the log that the report keeps, in lines, and the most of one line it shows.
    static constexpr qsizetype logLines = 200;
    static constexpr qsizetype lineLimit = 2000;
};
