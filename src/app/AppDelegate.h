#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QWidget;
class VPNController;

// The application's life-cycle decisions: whether it shows itself at start or stays in the tray,
// what a reopen does, and how a running tunnel is stopped before the application ends.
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
        std::function<bool()> launchedAtLogin;
        // How long a quit waits for the tunnel to stop before the application ends anyway.
        std::chrono::milliseconds terminateDelay{2000};
        // Runs a job on the main thread after a delay; a timer owned by the delegate by default.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
        // Ends the application: QCoreApplication::exit(0) by default.
        std::function<void()> terminate;
    };

    // The delegate holds the model's controller from the start, so that every quit stops a tunnel.
    explicit AppDelegate(VPNController *vpn, Options options = Options(), QObject *parent = nullptr);

    VPNController *vpn() const { return m_vpn; }
    void setVpn(VPNController *vpn) { m_vpn = vpn; }

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }
    void setActivationPolicy(ActivationPolicy policy);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    TerminateReply applicationShouldTerminate();
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // The application ends now for a reason of its own (the session ends): stop the tunnel on the way.
    void applicationWillTerminate();

    // The one way to quit: both Quit items and the termination signals come here.
    void requestQuit();
    // Someone opened the application again (a second start).
    void reopen();

    // The application's top-level windows that are shown (menus and tooltips aside).
    static QList<QWidget *> visibleWindows();
    // Raises the shown windows and gives the main one the focus.
    static void activateApplication();

signals:
    void activationPolicyChanged();

private:
    QPointer<VPNController> m_vpn;
    Options m_options;
    ActivationPolicy m_activationPolicy = ActivationPolicy::regular;
    bool m_terminating = false; // a quit waits for the tunnel
    bool m_terminated = false;
};
