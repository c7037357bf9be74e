#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Installs Debian packages through the system's package service; the desktop asks for authorisation.
class PackageInstaller
{
public:
    struct Events
    {
        // One line of what the service reports: a package it works on, an error.
        std::function<void(const QString &line)> message;
        // The whole job's progress, 0 to 100.
        std::function<void(int percent)> progress;
        // Exactly once, on the main thread, also when the job cannot start.
        std::function<void(bool installed)> finished;
    };

    virtual ~PackageInstaller() = default;
    // False where the system has no package service: the user installs from a terminal instead.
    virtual bool available() const = 0;
    // Names already installed count as done; a name the service does not know ends the job.
    virtual void install(const QStringList &packages, Events events) = 0;
};

// For systems, and tests, without a package service.
class NoPackageInstaller final : public PackageInstaller
{
public:
    bool available() const override { return false; }
    void install(const QStringList &, Events events) override
    {
        if (events.finished)
            events.finished(false);
    }
};
