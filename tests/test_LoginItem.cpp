// GLib first: its headers use the word "signals", which Qt defines as a macro.
#include <gio/gdesktopappinfo.h>

#include "app/LoginItem.h"
#include "platform/AutostartService.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

namespace {

struct LogLine
{
    QtMsgType type;
    QString category;
    QString text;
};
std::vector<LogLine> logged;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    logged.push_back({type, QString::fromUtf8(context.category ? context.category : ""), text});
}

std::vector<LogLine> loginItemLines()
{
    std::vector<LogLine> out;
    for (const LogLine &line : logged)
        if (line.category == u"zelvo.loginitem")
            out.push_back(line);
    return out;
}

// Keeps one environment variable changed for the life of a test.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const std::optional<QString> &value)
        : m_name(name), m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    std::optional<QByteArray> m_old;
};

class XdgAutostartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        logged.clear();
        previousHandler = qInstallMessageHandler(capture);
    }
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString entry() const { return path(QStringLiteral("config/autostart/zelvo.desktop")); }
    // The user's config folder in the test's folder, or `config` when given.
    SystemPaths paths(const QString &config = {}) const
    {
        return SystemPaths({}, {config.isEmpty() ? path(QStringLiteral("config")) : config, {}, {}});
    }

    QTemporaryDir dir;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(XdgAutostartTest, EntryWrittenReadBackAndRemoved)
{
    const QString executable = test::writeScript(path(QStringLiteral("zelvo")), QStringLiteral("exit 0"));
    XdgAutostartService service({paths(), executable});
    EXPECT_EQ(service.entryPath(), entry());
    LoginItem item(service);
    QSignalSpy changes(&item, &LoginItem::isEnabledChanged);
    EXPECT_FALSE(item.isEnabled());

    item.setEnabled(true);
    EXPECT_TRUE(QFileInfo(entry()).isFile());
    EXPECT_EQ(service.status(), AutostartService::Status::enabled);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(changes.count(), 1);
    const QByteArray text = test::readFile(entry());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/env ZELVO_START_HIDDEN=1 \"" + QFile::encodeName(executable) +
                              "\"\n"));
    // Nothing else is left in the folder (the atomic write's temporary file is gone).
    EXPECT_EQ(QDir(path(QStringLiteral("config/autostart"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("zelvo.desktop")});

    // Enabling again rewrites the same entry.
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(test::readFile(entry()), text);

    item.setEnabled(false);
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_EQ(service.status(), AutostartService::Status::notRegistered);
    EXPECT_FALSE(item.isEnabled());
    // Disabling what is not there is no failure.
    item.setEnabled(false);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(changes.count(), 2) << "an equal value says nothing";
    EXPECT_TRUE(loginItemLines().empty());
}

// The user's own folders come from the environment: this is the one test that changes it.
TEST_F(XdgAutostartTest, WithoutConfigHomeUsesDotConfig)
{
    ScopedVariable home("HOME", path(QStringLiteral("home")));
    ScopedVariable unset("XDG_CONFIG_HOME", std::nullopt);
    const QString dotConfig = path(QStringLiteral("home/.config/autostart/zelvo.desktop"));
    EXPECT_EQ(XdgAutostartService({SystemPaths(), {}}).entryPath(), dotConfig);
    ScopedVariable relative("XDG_CONFIG_HOME", QStringLiteral("relative/config"));
    EXPECT_EQ(XdgAutostartService({SystemPaths(), {}}).entryPath(), dotConfig);
    ScopedVariable absolute("XDG_CONFIG_HOME", path(QStringLiteral("xdg")));
    EXPECT_EQ(XdgAutostartService({SystemPaths(), {}}).entryPath(),
              path(QStringLiteral("xdg/autostart/zelvo.desktop")));
    // A folder given outright wins over the environment.
    EXPECT_EQ(XdgAutostartService({paths(), {}}).entryPath(), entry());
}

TEST_F(XdgAutostartTest, EnabledWhileThereAndNotHidden)
{
    struct Case
    {
        const char *text;
        bool enabled;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/bin/true\n", true},
        {"[Desktop Entry]\nType=Application\nHidden=true\nExec=/bin/true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\n# Hidden=true\n", true},
        {"[Desktop Entry]\nX-Hidden=true\n", true},
        {"[Desktop Entry]\nExec=/bin/true\n[Desktop Action quiet]\nHidden=true\n", true},
        {"[Desktop Entry]\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\n[Desktop Action quiet]\nX-GNOME-Autostart-enabled=false\n", true},
    };
    QDir().mkpath(path(QStringLiteral("config/autostart")));
    XdgAutostartService service({paths(), {}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QFile file(entry());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        EXPECT_EQ(service.status() == AutostartService::Status::enabled, c.enabled);
        EXPECT_EQ(LoginItem(service).isEnabled(), c.enabled);
    }
    // A FIFO in the entry's place is not waited on, and is no entry.
    ASSERT_TRUE(QFile::remove(entry()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry()).constData(), 0600), 0);
    EXPECT_EQ(service.status(), AutostartService::Status::notRegistered);
    ASSERT_TRUE(QFile::remove(entry()));

    // Enabling over a hidden entry replaces it.
    QFile hidden(entry());
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hidden.write("[Desktop Entry]\nHidden=true\n");
    hidden.close();
    XdgAutostartService writer({paths(), QStringLiteral("/usr/bin/zelvo")});
    LoginItem item(writer);
    EXPECT_FALSE(item.isEnabled());
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
}

// Quoting first (\ " ` $ escaped inside double quotes), then the string escapes over it, so a
// literal backslash is four in the file and a dollar sign two and a '$'; '%' is doubled.
TEST(XdgAutostartExecTest, QuotedByTheDesktopEntryRules)
{
    const QString prefix = QStringLiteral("/usr/bin/env ZELVO_START_HIDDEN=1 ");
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/usr/bin/zelvo"), QStringLiteral("\"/usr/bin/zelvo\"")},
        {QStringLiteral("/opt/my apps/zelvo"), QStringLiteral("\"/opt/my apps/zelvo\"")},
        {QStringLiteral("/a\"b"), QStringLiteral("\"/a\\\\\"b\"")},
        {QStringLiteral("/a$b"), QStringLiteral("\"/a\\\\$b\"")},
        {QStringLiteral("/a`b"), QStringLiteral("\"/a\\\\`b\"")},
        {QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},
        {QStringLiteral("/a%ub"), QStringLiteral("\"/a%%ub\"")},
        {QStringLiteral("/a\nb\tc"), QStringLiteral("\"/a\\nb\\tc\"")},
        {QStringLiteral("/a'b;c&d"), QStringLiteral("\"/a'b;c&d\"")},
        {QStringLiteral("/a=b/zelvo"),
         QStringLiteral("/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" \"/a=b/zelvo\"")},
    };
    for (const auto &[executable, expected] : cases)
        EXPECT_EQ(XdgAutostartService::execValue(executable), prefix + expected) << executable.toStdString();
}

// The session reads the entry with the desktop-entry rules: GLib's reader launches it here the
// way a desktop would, and the fake application records how it was started.
TEST_F(XdgAutostartTest, SessionStartsThisExecutableHidden)
{
    const QString names[] = {
        QStringLiteral("plain"),
        QStringLiteral("with space"),
        QStringLiteral("q\"u'o`t$e\\s \\\\n $HOME ${X} %u %% ;&|<>*?#~()"),
        QStringLiteral("tab\tand\nnewline"),
        QStringLiteral("a=b"),
        QStringLiteral("Zelvo \u00fcber \u2713"),
    };
    const QString record = path(QStringLiteral("record"));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = path(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString executable = test::writeScript(
            folder + QStringLiteral("/zelvo"),
            QStringLiteral("printf '%s|%s' \"$ZELVO_START_HIDDEN\" \"$0\" > '") + record + u'\'');
        QFile::remove(record);

        XdgAutostartService service({paths(), executable});
        ASSERT_TRUE(service.registerItem());

        GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(entry()).constData());
        ASSERT_NE(info, nullptr) << "not a valid desktop entry:\n" << test::readFile(entry()).toStdString();
        GError *error = nullptr;
        const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        EXPECT_TRUE(launched) << (error ? error->message : "");
        if (error)
            g_error_free(error);
        g_object_unref(info);
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(record).size() > 0; }));
        test::spin(20);
        EXPECT_EQ(QString::fromUtf8(test::readFile(record)), QStringLiteral("1|") + executable);
    }
}

TEST_F(XdgAutostartTest, FailedChangeWritesOneLogLine)
{
    // The config folder is a file: nothing can be created below it.
    const QString blocker = path(QStringLiteral("blocker"));
    QFile(blocker).open(QIODevice::WriteOnly);
    {
        XdgAutostartService service({paths(blocker), QStringLiteral("/usr/bin/zelvo")});
        LoginItem item(service);
        item.setEnabled(true);
        EXPECT_FALSE(item.isEnabled());
        const auto lines = loginItemLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].type, QtWarningMsg);
        EXPECT_EQ(lines[0].text, QStringLiteral("Zelvo: login item change failed: Can't create the folder ") +
                                     blocker + QStringLiteral("/autostart"));
    }

    // The entry is a folder with something in it: it cannot be removed.
    logged.clear();
    QDir().mkpath(entry() + QStringLiteral("/inside"));
    XdgAutostartService service({paths(), {}});
    LoginItem item(service);
    item.setEnabled(false);
    EXPECT_TRUE(QFileInfo(entry()).isDir());
    EXPECT_FALSE(item.isEnabled());
    const auto lines = loginItemLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].text.startsWith(QStringLiteral("Zelvo: login item change failed: Can't remove ") +
                                         entry() + QStringLiteral(": ")))
        << lines[0].text.toStdString();
}

// A service that needs the user's approval, as other platforms have.
class ApprovalService : public AutostartService
{
public:
    Status now = Status::notRegistered;
    Status afterRegister = Status::requiresApproval;
    bool fail = false;
    int settingsOpened = 0;

    zelvo::Result<void, QString> registerItem() override
    {
        now = afterRegister;
        return unregisterItem();
    }
    zelvo::Result<void, QString> unregisterItem() override
    {
        if (fail)
            return QStringLiteral("Operation not permitted %1 %2");
        return {};
    }
    Status status() const override { return now; }
    void openSystemSettingsLoginItems() override { ++settingsOpened; }
};

TEST_F(XdgAutostartTest, ApprovalAndFailuresOfTheService)
{
    ApprovalService service;
    LoginItem item(service);

    item.setEnabled(true);
    EXPECT_EQ(service.settingsOpened, 1);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(loginItemLines().empty());

    // A failed registration still opens the page when approval is pending, and logs the error as is.
    service.fail = true;
    item.setEnabled(true);
    EXPECT_EQ(service.settingsOpened, 2);
    ASSERT_EQ(loginItemLines().size(), 1u);
    EXPECT_EQ(loginItemLines()[0].text, u"Zelvo: login item change failed: Operation not permitted %1 %2");

    // Disabling never opens it, even when it fails; the flag shows the service's status.
    logged.clear();
    service.now = AutostartService::Status::enabled;
    item.setEnabled(false);
    EXPECT_EQ(service.settingsOpened, 2);
    EXPECT_EQ(loginItemLines().size(), 1u);
    EXPECT_TRUE(item.isEnabled());

    // The menu's refresh picks up a change made elsewhere.
    service.now = AutostartService::Status::notRegistered;
    item.refresh();
    EXPECT_FALSE(item.isEnabled());
}

} // namespace
