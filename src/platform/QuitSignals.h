#pragma once

#include <QObject>

class QSocketNotifier;

// The termination signals (SIGTERM, SIGINT, SIGHUP) as a quit request on the main thread, so that
// a logout or a `kill` stops a running tunnel like Quit does. One instance at a time.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    // Puts the default handlers back.
    ~QuitSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void quitRequested(int signal);

private:
    QSocketNotifier *m_notifier = nullptr;
};
