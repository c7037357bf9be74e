#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <utility>

class AppModel;
class QLabel;
class QPushButton;
class VPNController;

// The status window's card: a dot and the title of the connection state, the running duration,
// the stage of an attempt under them, the server, user name, the tunnel's addresses and traffic while
// it is up, the last result, and a message line. It follows the model by itself, and reads the
// traffic once a second only while it is on screen.
class StatusCard : public QWidget
{
    Q_OBJECT

public:
    StatusCard(AppModel &model, QWidget *parent);

    // The details grid, which always gets its full width; the window measures it.
    QWidget *details() const { return m_details; }

    // What the card adds around the grid on each side.
    static constexpr int horizontalInset = 12 + 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void refreshDuration();
    void updateDurationTimer();
    void refreshTraffic();
    void refreshNetwork(bool connected);
    void refreshStage();
    void updateStageTimer();
    // While a reconnect waits: what it waits for, or an empty text.
    QString reconnectLine() const;
    void updateCountdownTimer();

    AppModel &m_model;
    VPNController &m_vpn;

    class StateDot *m_dot = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_duration = nullptr;
    QLabel *m_stage = nullptr;
    QWidget *m_details = nullptr;
    QLabel *m_server = nullptr;
    QLabel *m_username = nullptr;
    // Label and value of each row shown while connected.
    std::pair<QLabel *, QLabel *> m_localAddress;
    std::pair<QLabel *, QLabel *> m_remoteAddress;
    std::pair<QLabel *, QLabel *> m_interface;
    std::pair<QLabel *, QLabel *> m_received;
    std::pair<QLabel *, QLabel *> m_sent;
    // What goes through the tunnel and who answers names, as the kernel and resolver have it now,
    // and what differs from the choice.
    std::pair<QLabel *, QLabel *> m_routes;
    std::pair<QLabel *, QLabel *> m_nameServers;
    QLabel *m_networkWarning = nullptr;
    // The routes and resolver are read again at most every few seconds (the resolver may be asked
    // over the system bus), at once for another interface.
    QElapsedTimer m_networkRead;
    QString m_networkInterface;
    QLabel *m_lastResultLabel = nullptr;
    QLabel *m_lastResult = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_copyCommand = nullptr;
    QPushButton *m_cancelReconnect = nullptr;

    // Also reads the traffic at each tick: one wake-up a second serves both.
    QTimer m_durationTimer{this};
    // Counts the seconds of a stalled stage.
    QTimer m_stageTimer{this};
    // Counts a reconnect's pause down.
    QTimer m_countdownTimer{this};
};
