#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class VPNController;

// The application's life-cycle decisions: whether it shows itself at start or stays in the tray,
// what a reopen does, and how a running tunnel is stopped before the application ends. It owns no
// window: what it decides for the windows it asks of the application through its signals.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // regular: windows shown and raised; accessory: only the tray item.
    enum class ActivationPolicy
    {
        regular,
        accessory
    };
    Q_ENUM(ActivationPolicy)
    enum class TerminateReply
    {
        terminateNow,
        terminateLater
    };
    Q_ENUM(TerminateReply)

    struct Options
    {
        Options();
        // How long a quit waits for the tunnel to stop before the application ends anyway.
        std::chrono::milliseconds terminateDelay{2000};
        // Runs a job on the main thread after a delay; a timer owned by the delegate by default.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
        // Ends the application: QCoreApplication::exit(0) by default.
        std::function<void()> terminate;
    };

    // The delegate holds the model's controller from the start, so that every quit stops a tunnel.
    explicit AppDelegate(VPNController *vpn, Options options = Options(), QObject *parent = nullptr);

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }

    // The windows shown at start are open now: bring them to the front, or, for a start at login,
    // keep only the tray item.
    void applicationDidFinishLaunching(bool startHidden);
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    TerminateReply applicationShouldTerminate();
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // The application ends now for a reason of its own (the session ends): stop the tunnel on the way.
    void applicationWillTerminate();

    // The one way to quit: both Quit items and the termination signals come here.
    void requestQuit();

signals:
    // Raise the shown windows and give the status window the focus.
    void activateRequested();
    // A start at login: close the windows shown at start before they are drawn.
    void closeWindowsRequested();
    // Open the status window and bring it to the front.
    void showStatusWindowRequested();

private:
    QPointer<VPNController> m_vpn;
    Options m_options;
    ActivationPolicy m_activationPolicy = ActivationPolicy::regular;
    bool m_terminating = false; // a quit waits for the tunnel
    bool m_terminated = false;
};
