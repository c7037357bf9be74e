/*
 * Checks how ExecTerminal picks a terminal program and starts a script in it, with a temporary
 * folder standing in for the file system root. The terminals are shell scripts that record the
 * words they were started with in a file, which the test reads back. Installed programs stay in
 * place, so each later step relies on the ones before it.
 */
#include "platform/Terminal.h"

#include "TestSupport.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

class TerminalTest : public ::testing::Test
{
protected:
    // A fake terminal that records its argument words, one per line.
    void install(const QString &fixed)
    {
        // The root starts out empty, so the parent folders of the fixed path have to be made
        // first.
        QDir().mkpath(QFileInfo(root(fixed)).path());
        test::writeScript(root(fixed),
                          QStringLiteral("printf '%s\\n' \"$0\" \"$@\" > '%1'").arg(dir.filePath(u"ran"_s)));
    }

    QString root(const QString &fixed = {}) const { return dir.filePath(u"root"_s) + fixed; }

    QTemporaryDir dir;
};

TEST_F(TerminalTest, FirstInstalledTerminalRunsTheScript)
{
    // One object serves the whole test, so a search remembered from an earlier call would miss the
    // programs installed later.
    ExecTerminal terminal{SystemPaths(root())};
    EXPECT_FALSE(terminal.command(u"/s"_s));
    const auto none = terminal.run(u"/s"_s);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(),
              u"No terminal program was found (x-terminal-emulator, gnome-terminal, konsole or xterm)."_s);

    // Installed one after another, each new one earlier in the order of preference.
    const std::pair<const char *, QStringList> steps[] = {
        {"/usr/bin/xterm", {root(u"/usr/bin/xterm"_s), u"-e"_s, u"/s"_s}},
        {"/bin/konsole", {root(u"/bin/konsole"_s), u"-e"_s, u"/s"_s}},
        {"/usr/local/bin/gnome-terminal", {root(u"/usr/local/bin/gnome-terminal"_s), u"--"_s, u"/s"_s}},
        {"/usr/bin/x-terminal-emulator", {root(u"/usr/bin/x-terminal-emulator"_s), u"-e"_s, u"/s"_s}},
    };
    for (const auto &[fixed, expected] : steps) {
        install(QLatin1String(fixed));
        EXPECT_EQ(terminal.command(u"/s"_s), expected) << fixed;
    }

    // A folder earlier in the list wins for the same program.
    install(u"/usr/local/bin/x-terminal-emulator"_s);
    // If the path were split at its space, the record would hold an extra line.
    const QString script = dir.filePath(u"my script.command"_s);
    const auto opened = terminal.run(script);
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    ASSERT_TRUE(test::waitUntil([this] { return QFile::exists(dir.filePath(u"ran"_s)); }));
    // The shell creates the file before printf fills it, so existence is not enough; the script's
    // path comes last and marks a complete record.
    ASSERT_TRUE(
        test::waitUntil([this] { return test::readFile(dir.filePath(u"ran"_s)).endsWith(".command\n"); }));
    EXPECT_EQ(QString::fromUtf8(test::readFile(dir.filePath(u"ran"_s))),
              root(u"/usr/local/bin/x-terminal-emulator"_s) + u"\n-e\n"_s + script + u"\n"_s);
}

} // namespace
