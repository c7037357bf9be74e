#pragma once

#include <QObject>

// What the machine tells about itself that matters to a running tunnel: that it is about to sleep,
// that it has woken, and that the network has come back or gone. The Linux one listens to logind
// and NetworkManager on the system bus; a machine without them simply never says anything.
class SystemEvents : public QObject
{
    Q_OBJECT

public:
    ~SystemEvents() override = default;

signals:
    // The machine goes to sleep once its listeners have had their moment (logind's delay lock, when
    // the implementation holds one, is released after this signal's handlers return).
    void aboutToSleep();
    void wokeUp();
    // Full connectivity came back, or the last connection went away.
    void networkUp();
    void networkDown();

protected:
    explicit SystemEvents(QObject *parent = nullptr) : QObject(parent) {}
};
