#include "platform/Terminal.h"

#include "TestSupport.h"

#include <QDir>

namespace {

class TerminalTest : public ::testing::Test
{
protected:
    // A fake terminal that records its argument words, one per line.
    void install(const QString &fixed)
    {
        QDir().mkpath(QFileInfo(root(fixed)).path());
        test::writeScript(root(fixed),
                          QStringLiteral("printf '%s\\n' \"$0\" \"$@\" > '%1'").arg(dir.filePath("ran")));
    }

    QString root(const QString &fixed = {}) const { return dir.filePath("root") + fixed; }

    QTemporaryDir dir;
};

TEST_F(TerminalTest, FirstInstalledTerminalRunsTheScript)
{
    ExecTerminal terminal{SystemPaths(root())};
    EXPECT_FALSE(terminal.command("/s"));
    const auto none = terminal.run("/s");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(),
              "No terminal program was found (x-terminal-emulator, gnome-terminal, konsole or xterm).");

    // Installed one after another, each new one earlier in the order of preference.
    const std::pair<const char *, QStringList> steps[] = {
        {"/usr/bin/xterm", {root("/usr/bin/xterm"), "-e", "/s"}},
        {"/bin/konsole", {root("/bin/konsole"), "-e", "/s"}},
        {"/usr/local/bin/gnome-terminal", {root("/usr/local/bin/gnome-terminal"), "--", "/s"}},
        {"/usr/bin/x-terminal-emulator", {root("/usr/bin/x-terminal-emulator"), "-e", "/s"}},
    };
    for (const auto &[fixed, expected] : steps) {
        install(QLatin1String(fixed));
        EXPECT_EQ(terminal.command("/s"), expected) << fixed;
    }

    // A folder earlier in the list wins for the same program.
    install("/usr/local/bin/x-terminal-emulator");
    const QString script = dir.filePath("my script.command");
    const auto opened = terminal.run(script);
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    ASSERT_TRUE(test::waitUntil([this] { return QFile::exists(dir.filePath("ran")); }));
    ASSERT_TRUE(
        test::waitUntil([this] { return test::readFile(dir.filePath("ran")).endsWith(".command\n"); }));
    EXPECT_EQ(QString::fromUtf8(test::readFile(dir.filePath("ran"))),
              root("/usr/local/bin/x-terminal-emulator") + "\n-e\n" + script + "\n");
}

} // namespace
