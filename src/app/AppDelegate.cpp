#include "app/AppDelegate.h"

#include "tunnel/VPNController.h"

#include <QCoreApplication>
#include <QTimer>

AppDelegate::Options::Options() : terminate([] { QCoreApplication::exit(0); }) {}

AppDelegate::AppDelegate(VPNController *vpn, Options options, QObject *parent)
    : QObject(parent), m_vpn(vpn), m_options(std::move(options))
{
    if (!m_options.schedule) {
        m_options.schedule = [this](std::chrono::milliseconds delay, std::function<void()> job) {
            QTimer::singleShot(delay, this, std::move(job));
        };
    }
}

void AppDelegate::applicationDidFinishLaunching(bool startHidden)
{
    if (!startHidden) {
        m_activationPolicy = ActivationPolicy::regular;
        emit activateRequested();
        return;
    }
    m_activationPolicy = ActivationPolicy::accessory;
    emit closeWindowsRequested();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        emit showStatusWindowRequested();
    return true;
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
