#pragma once

// A checker over a fake system in a folder of its own: fake programs and files at their fixed paths.

#include "Fakes.h"
#include "TestSupport.h"
#include "components/SetupChecker.h"
#include "platform/Biometrics.h"
#include "platform/Terminal.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Readable failure messages (texts have theirs in TestSupport.h).
inline void PrintTo(const SetupChecker::Item &item, std::ostream *os)
{
    *os << '{' << SetupChecker::rawValue(item.kind).toStdString() << ", \"" << item.name.toStdString()
        << "\", \"" << item.detail.toStdString() << "\", " << int(item.status) << ", " << item.required
        << '}';
}

using Kind = SetupChecker::Kind;
using Status = SetupChecker::Status;
using Item = SetupChecker::Item;

using test::FakeBiometrics;
using test::FakePackageInstaller;
using test::FakeTerminal;

// Opens the runner to the tests; everything else is the checker itself.
class Checker : public SetupChecker
{
public:
    using SetupChecker::run;
    using SetupChecker::SetupChecker;
};

// The line pam-auth-update writes for fprintd.
inline const QString pamLine =
    QStringLiteral("auth\t[success=2 default=ignore]\tpam_fprintd.so max-tries=1 timeout=10\n");

// A system in a folder of its own: fake programs and files at their fixed paths under it, and the
// user's caches folder where the test says.
class FakeSystem
{
public:
    FakeSystem(QString rootFolder, QString cacheFolder)
        : root(std::move(rootFolder)), cache(std::move(cacheFolder))
    {
        QDir().mkpath(root);
    }

    QString at(const QString &fixed) const { return root + fixed; }

    QString program(const QString &fixed, const QString &body = QStringLiteral("exit 0")) const
    {
        QDir().mkpath(QFileInfo(at(fixed)).path());
        return test::writeScript(at(fixed), body);
    }

    void file(const QString &fixed, const QByteArray &content,
              QFile::Permissions mode = QFile::ReadOwner) const
    {
        QDir().mkpath(QFileInfo(at(fixed)).path());
        QFile out(at(fixed));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();
        out.setPermissions(mode | QFile::WriteOwner);
    }

    std::unique_ptr<Checker> checker(bool hasSensor = false)
    {
        auto fakeBiometrics = std::make_unique<FakeBiometrics>(hasSensor);
        biometrics = fakeBiometrics.get();
        auto fakeTerminal = std::make_unique<FakeTerminal>();
        terminal = fakeTerminal.get();
        auto fakePackages = std::make_unique<FakePackageInstaller>();
        packages = fakePackages.get();
        return std::make_unique<Checker>(SystemPaths(root, {{}, cache, {}}), std::move(fakeBiometrics),
                                         std::move(fakeTerminal), std::move(fakePackages));
    }

    QString root;
    QString cache;
    FakeBiometrics *biometrics = nullptr;
    FakeTerminal *terminal = nullptr;
    FakePackageInstaller *packages = nullptr;
};

class SetupCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override
    {
        // Finished programs delete themselves from the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    FakeSystem &system()
    {
        if (!fake)
            fake = std::make_unique<FakeSystem>(dir.filePath(u"root"_s), path(u"cache"_s));
        return *fake;
    }

    // A fresh system for each row of a table.
    FakeSystem freshSystem()
    {
        return FakeSystem(dir.filePath(QStringLiteral("row%1").arg(++systems)), path(u"cache"_s));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<FakeSystem> fake;
    int systems = 0;
};
