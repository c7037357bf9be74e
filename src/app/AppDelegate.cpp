#include "app/AppDelegate.h"

#include "app/LaunchContext.h"
#include "tunnel/VPNController.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

// Main windows as opposed to dialogs, panels, menus and tooltips.
bool canBecomeMainWindow(const QWidget *widget)
{
    return widget->windowType() == Qt::Window;
}

} // namespace

AppDelegate::Options::Options()
    : launchedAtLogin([] { return LaunchContext::launchedAtLogin(); }),
      terminate([] { QCoreApplication::exit(0); })
{
}

AppDelegate::AppDelegate(VPNController *vpn, Options options, QObject *parent)
    : QObject(parent), m_vpn(vpn), m_options(std::move(options))
{
    if (!m_options.schedule) {
        m_options.schedule = [this](std::chrono::milliseconds delay, std::function<void()> job) {
            QTimer::singleShot(delay, this, std::move(job));
        };
    }
}

void AppDelegate::setActivationPolicy(ActivationPolicy policy)
{
    m_activationPolicy = policy;
    emit activationPolicyChanged();
}

QList<QWidget *> AppDelegate::visibleWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet))
            windows.append(widget);
    }
    return windows;
}

void AppDelegate::activateApplication()
{
    QWidget *main = nullptr;
    for (QWidget *window : visibleWindows()) {
        window->raise();
        if (!main && canBecomeMainWindow(window))
            main = window;
    }
    if (main)
        main->activateWindow();
}

void AppDelegate::applicationWillFinishLaunching()
{
    LaunchContext::startHidden = m_options.launchedAtLogin();
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (!LaunchContext::startHidden) {
        LaunchContext::startHidden = m_options.launchedAtLogin();
        if (!LaunchContext::startHidden) {
            setActivationPolicy(ActivationPolicy::regular);
            activateApplication();
            return;
        }
    }
    setActivationPolicy(ActivationPolicy::accessory);
    QList<QWidget *> closing;
    for (QWidget *window : visibleWindows()) {
        if (canBecomeMainWindow(window))
            closing.append(window);
    }
    for (QWidget *window : closing)
        window->close();
    // With no window shown yet, the status window closes itself when it first appears.
    if (!closing.isEmpty())
        LaunchContext::startHidden = false;
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows && LaunchContext::showStatusWindow)
        LaunchContext::showStatusWindow();
    return true;
}

void AppDelegate::reopen()
{
    applicationShouldHandleReopen(!visibleWindows().isEmpty());
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    if (m_vpn && m_vpn->hasProcess()) {
        m_terminating = true;
        m_vpn->disconnect();
        // The application ends after the delay whether or not the tunnel has ended by then.
        m_options.schedule(m_options.terminateDelay, [this] { replyToApplicationShouldTerminate(true); });
        return TerminateReply::terminateLater;
    }
    return TerminateReply::terminateNow;
}

void AppDelegate::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    m_terminating = false;
    if (!shouldTerminate || m_terminated)
        return;
    m_terminated = true;
    m_options.terminate();
}

void AppDelegate::requestQuit()
{
    // A second Quit while the tunnel is being stopped changes nothing.
    if (m_terminating || m_terminated)
        return;
    if (applicationShouldTerminate() == TerminateReply::terminateNow) {
        m_terminated = true;
        m_options.terminate();
    }
}

void AppDelegate::applicationWillTerminate()
{
    // A quit of ours has asked already; only an end from outside still has to.
    if (m_vpn && m_vpn->hasProcess() && m_vpn->state() != VPNController::State::disconnecting)
        m_vpn->disconnect();
}
