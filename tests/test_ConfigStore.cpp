/*
 * Checks how the connection settings are found, read and written as a JSON file, working on real
 * files in a temporary folder. Each test gets its own configuration home and a fixed umask, and
 * the expected results cover bytes, permission modes and leftover temporary files as well as
 * values. Reading must never change the file, and a save must either replace it completely or
 * leave the old one in place, even when the process is killed halfway. Helpers that go around
 * ConfigStore put damaged files in place and read results back, so a mistake shared by its reading
 * and writing cannot hide. The last part covers the search for the sstpc program.
 */
#include "settings/ConfigStore.h"

#include "TestSupport.h"
#include "platform/SystemPaths.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the permission bits including set-user-ID, set-group-ID and sticky, so an unexpected
// special bit fails a comparison too. -1 means that stat failed and equals no real mode.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Puts any bytes in place without ConfigStore, making the folders on the way and replacing earlier
// content. It is how the tests create files that a save would not produce.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The four values as any JSON reader finds them, whatever the settings editor would make of them.
ConnectionConfig valuesIn(const QString &path)
{
    // A missing key, a value that is not a string or a file that is not JSON all come out as empty
    // strings here. Nothing is refused, so this can read back records that load() would turn down.
    const QJsonObject object = QJsonDocument::fromJson(test::readFile(path)).object();
    return {object.value(u"server"_s).toString(), object.value(u"username"_s).toString(),
            object.value(u"passwordEncrypted"_s).toString(), object.value(u"sstpcPath"_s).toString()};
}

// A record that both save() and load() accept. The store treats the sealed password as plain text
// and does not try to open it.
const ConnectionConfig sample{QStringLiteral("vpn.example.org"), QStringLiteral("alice"),
                              QStringLiteral("c2VhbGVk"), QStringLiteral("/usr/sbin/sstpc")};

// Points SystemPaths at a folder in a temporary directory that does not exist yet, so tests can
// also see which folders are created and which are not.
class ConfigStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        configHome = dir.filePath(QStringLiteral("config"));
        paths = SystemPaths({}, {configHome, {}, {}});
        // umask belongs to the whole process. A fixed 022 makes the modes below the same on any
        // machine, and TearDown() puts the old value back.
        savedUmask = ::umask(022);
    }
    void TearDown() override { ::umask(savedUmask); }

    QString folder() const { return configHome + QStringLiteral("/Zelvo"); }
    QString file() const { return folder() + QStringLiteral("/config.json"); }
    // What an interrupted or failed save would leave behind. The names begin with a dot, so
    // without QDir::Hidden the list would always be empty and the checks would prove nothing.
    QStringList temporaries() const
    {
        return QDir(folder()).entryList({QStringLiteral(".config.json.*")},
                                        QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir;
    QString configHome;
    SystemPaths paths;
    mode_t savedUmask = 022;
};

} // namespace

TEST_F(ConfigStoreTest, FileLivesInTheConfigFolder)
{
    EXPECT_EQ(ConfigStore::filePath(paths), configHome + QStringLiteral("/Zelvo/config.json"));

    // Without a folder of its own: the XDG rules.
    qunsetenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset the folder falls back to .config under HOME, so HOME is pointed
    // into the temporary directory to keep the real one out of the test.
    qputenv("HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(ConfigStore::filePath(SystemPaths()),
              dir.path() + QStringLiteral("/.config/Zelvo/config.json"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/.config"))) << "asking creates nothing";
}

// Fixes the format byte by byte: keys in alphabetical order, two spaces of indent, a space on both
// sides of the colon, slashes escaped, and no line break after the last brace.
TEST_F(ConfigStoreTest, SaveWritesTheExactFormat)
{
    const ConnectionConfig config{QStringLiteral("vpn.exämple.org/ö 🔑"),
                                  QStringLiteral("CORP\\jürgen \"J\"\t\x01"), QStringLiteral("ab+/cd=="),
                                  QStringLiteral("/opt/homebrew/sbin/sstpc")};
    ASSERT_TRUE(ConfigStore::save(config, paths).ok());
    const QByteArray expected = R"({
  "passwordEncrypted" : "ab+\/cd==",
  "server" : "vpn.exämple.org\/ö 🔑",
  "sstpcPath" : "\/opt\/homebrew\/sbin\/sstpc",
  "username" : "CORP\\jürgen \"J\"\t\u0001"
})";
    EXPECT_EQ(test::readFile(file()), expected);
    // Read with valuesIn() and not load(), because load() refuses the control characters that this
    // user name holds.
    EXPECT_EQ(valuesIn(file()), config);

    // The other short escapes and the remaining control characters.
    const ConnectionConfig controls{QStringLiteral("\b\f\n\r\x1f\x7f"), QString(), QString(), QString()};
    ASSERT_TRUE(ConfigStore::save(controls, paths).ok());
    EXPECT_EQ(test::readFile(file()), QByteArray(R"({
  "passwordEncrypted" : "",
  "server" : "\b\f\n\r\u001f)"
                                                 "\x7f"
                                                 R"(",
  "sstpcPath" : "",
  "username" : ""
})"));
    EXPECT_EQ(valuesIn(file()), controls);
}

// A JSON object followed by white space up to the size.
static QByteArray padded(const QByteArray &object, qsizetype size)
{
    // The object must come without its closing brace and be shorter than size. The spaces go
    // before the brace: the 67-byte record padded to 1 MiB gets 1048576 - 67 - 1 = 1048508 of
    // them, and the brace is the last byte.
    return object + QByteArray(size - object.size() - 1, ' ') + '}';
}

// Runs a table of file contents through read() and load(). Each row gives either the record
// expected or the beginning of the reason, and each file must be left untouched whichever it is.
TEST_F(ConfigStoreTest, LoadTakesOnlyAnObjectWithTheFourStringsAsTheEditorWouldAndSaysWhyNot)
{
    const ConnectionConfig expected{QStringLiteral("h.example"), QStringLiteral("u"), QStringLiteral("p"),
                                    QStringLiteral("/s")};
    const ConnectionConfig emptyPath{QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"),
                                     QString()};
    // Left without its closing brace, so a row can close it, pad it, add text after it or use it
    // as a file that was cut short. It is 67 bytes long, which puts the x of the trailing text row
    // at byte 69.
    const QByteArray record = R"({"server":"h","username":"u","passwordEncrypted":"p","sstpcPath":"")";
    // A value with the key's JSON text in the record's place.
    const auto with = [](const char *key, const QByteArray &json) {
        // Starts from a valid object and swaps one value in the text: with("username", "7") turns
        // "username":"u" into "username":7. Working on the text lets a row choose its own escapes,
        // or a value that is not a string.
        QJsonObject object{{u"server"_s, u"h"_s},
                           {u"username"_s, u"u"_s},
                           {u"passwordEncrypted"_s, u"p"_s},
                           {u"sstpcPath"_s, u"/s"_s}};
        QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
        return bytes.replace(QByteArray("\"") + key + "\":\"" +
                                 object.value(QString::fromUtf8(key)).toString().toUtf8() + '"',
                             QByteArray("\"") + key + "\":" + json);
    };
    // The bytes, and the record or the words of the reason read gives instead.
    const std::tuple<const char *, QByteArray, std::optional<ConnectionConfig>, QString> cases[] = {
        {"any order, spacing and escaping",
         R"({"username":"u","sstpcPath":"\/s", "server":"\u0068.example","passwordEncrypted":"p"})",
         expected,
         {}},
        {"an extra key",
         R"({"server":"h.example","username":"u","passwordEncrypted":"p","sstpcPath":"/s","x":[1]})",
         expected,
         {}},
        {"empty sstpcPath", record + '}', emptyPath, {}},
        {"missing key",
         R"({"server":"h","username":"u","passwordEncrypted":"p"})",
         {},
         u"“sstpcPath” is missing"_s},
        {"null", with("passwordEncrypted", "null"), {}, u"“passwordEncrypted” is not a text"_s},
        {"number", with("username", "7"), {}, u"“username” is not a text"_s},
        {"array top level", '[' + record + "}]", {}, u"it is not a JSON object"_s},
        {"string top level", R"("server")", {}, u"it is not valid JSON ("_s},
        {"not JSON", "server = h", {}, u"it is not valid JSON (illegal value at byte 1)"_s},
        {"cut short", record, {}, u"it is not valid JSON ("_s},
        {"trailing text",
         record + "} x",
         {},
         u"it is not valid JSON (garbage at the end of the document at byte 69)"_s},
        {"empty file", "", {}, u"it is empty"_s},
        {"white space only", " \n", {}, u"it is empty"_s},
        {"random bytes", QByteArray::fromHex("8f03ff00c3a9e2"), {}, u"it is not valid JSON"_s},
        {"deeply nested",
         QByteArray(100000, '[') + QByteArray(100000, ']'),
         {},
         u"it is not valid JSON (too deeply nested document"_s},
        // Values the editor refuses, named by their key alone.
        {"a line break in the server",
         with("server", R"("h\nState: Connected")"),
         {},
         u"“server” is refused: The server must not contain control characters."_s},
        {"a 70,000-character server",
         with("server", '"' + QByteArray(70000, 'a') + '"'),
         {},
         u"“server” is refused: The server must be a host name, an IPv4 address or an IPv6 address in "
         "brackets, optionally followed by “:port”."_s},
        {"a server not in ASCII",
         with("server", R"("vpn.ex\u00e4mple.org")"),
         {},
         u"“server” is refused: Write the server in ASCII: an international name in its “xn--” form."_s},
        {"an option for a server",
         with("server", R"("--ca-cert=\/etc\/shadow")"),
         {},
         u"“server” is refused: The server must not begin with “-”."_s},
        {"a control character in the user name",
         with("username", R"("al\u0000ice")"),
         {},
         u"“username” is refused: The username must not contain control characters."_s},
        {"an absurd user name",
         with("username", '"' + QByteArray(70000, 'u') + '"'),
         {},
         u"“username” is refused: The username must not be longer than 256 characters."_s},
        {"a line break in the client's path",
         with("sstpcPath", R"("\/usr\/sbin\/sstpc\n")"),
         {},
         u"“sstpcPath” holds control characters"_s},
        {"a line break in the sealed password",
         with("passwordEncrypted", R"("c2Vh\nbGVk")"),
         {},
         u"“passwordEncrypted” holds control characters"_s},
        // Past 1 MiB a file is unreadable, however valid: a huge one held up the start.
        {"1 MiB", padded(record, 1 << 20), emptyPath, {}},
        {"1 MiB and a byte", padded(record, (1 << 20) + 1), {}, u"it is larger than 1 MiB"_s},
        {"100 MiB", padded(record, 100 << 20), {}, u"it is larger than 1 MiB"_s},
    };
    for (const auto &[name, bytes, result, reason] : cases) {
        writeBytes(file(), bytes);
        ::chmod(QFile::encodeName(file()).constData(), 0640);
        // Taken after the chmod and before the read. The odd mode 0640 is neither what a save
        // gives nor what writing the file gave, so any rewrite would be noticed.
        const QDateTime written = QFileInfo(file()).lastModified();
        const auto read = ConfigStore::read(paths);
        if (result) {
            EXPECT_TRUE(read && read.value() == result)
                << name << ": " << (read ? "" : read.error().toStdString());
        } else {
            ASSERT_FALSE(read) << name;
            // Rows give just the beginning, as some reasons go on with the parser's own words and
            // a position.
            EXPECT_TRUE(read.error().startsWith(reason)) << name << ": " << read.error().toStdString();
            // The long values have 70,000 characters, so a reason under 200 cannot have quoted
            // one. It also has to stay on one line, even for values with a line break in them.
            EXPECT_LT(read.error().size(), 200) << name << ": the reason never repeats the value";
            EXPECT_FALSE(read.error().contains(u'\n')) << name;
        }
        // load() gives the same record as read() but drops the reason: whatever is wrong, the
        // caller gets no value.
        EXPECT_EQ(ConfigStore::load(paths), result) << name;
        // Never touched, whatever it holds.
        EXPECT_EQ(test::readFile(file()), bytes) << name;
        EXPECT_EQ(modeOf(file()), 0640) << name;
        EXPECT_EQ(QFileInfo(file()).lastModified(), written) << name;
        EXPECT_TRUE(temporaries().isEmpty()) << name;
    }
}

TEST_F(ConfigStoreTest, LoadWithoutAFileGivesNothingAndCreatesNothing)
{
    EXPECT_EQ(ConfigStore::load(paths), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(configHome));

    // Makes a folder called config.json, so the path exists but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(file()));
    EXPECT_EQ(ConfigStore::load(paths), std::nullopt) << "a folder in the file's place";
}

// The copy's name carries a time with a resolution of one second. The test passes the same time
// twice to force two copies onto one name.
TEST_F(ConfigStoreTest, KeepingTheUnreadableFileNeverOverwritesAnEarlierCopy)
{
    // A fixed moment, so the name is known in advance: 4 January 2027, 16:45:00 becomes
    // 20270104-164500.
    const QDateTime at(QDate(2027, 1, 4), QTime(16, 45, 0));
    const QString copy = file() + QStringLiteral(".unreadable-20270104-164500");
    // Nothing there: nothing to keep.
    auto kept = ConfigStore::keepUnreadable(paths, at);
    ASSERT_TRUE(kept);
    // An empty name means that there was no file and so no copy. That counts as success, so a
    // first save is not held up.
    EXPECT_TRUE(kept.value().isEmpty());

    writeBytes(file(), "first");
    kept = ConfigStore::keepUnreadable(paths, at);
    ASSERT_TRUE(kept) << kept.error().errorDescription().toStdString();
    EXPECT_EQ(kept.value(), copy);
    EXPECT_EQ(test::readFile(file()), "first") << "the file stays until a save replaces it";
    // Replaces the original. The copy must keep its content, so it cannot share its data with a
    // file that is written in place.
    ASSERT_TRUE(ConfigStore::save(sample, paths));
    EXPECT_EQ(test::readFile(copy), "first");

    writeBytes(file(), "second");
    kept = ConfigStore::keepUnreadable(paths, at);
    ASSERT_TRUE(kept);
    // The first name is taken, so the second copy gets “-2” after it and the earlier one is left
    // alone.
    EXPECT_EQ(kept.value(), copy + QStringLiteral("-2"));
    EXPECT_EQ(test::readFile(copy), "first");
    EXPECT_EQ(test::readFile(copy + QStringLiteral("-2")), "second");
}

// A save writes the four values it knows and nothing else. An extra key does not stop the file
// from loading, but it is gone after the next save.
TEST_F(ConfigStoreTest, SaveDropsUnknownKeys)
{
    writeBytes(file(),
               R"({"server":"h","username":"u","passwordEncrypted":"p","sstpcPath":"/s","extra":"x"})");
    const auto loaded = ConfigStore::load(paths);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(ConfigStore::save(*loaded, paths).ok());
    EXPECT_FALSE(test::readFile(file()).contains("extra"));
    EXPECT_EQ(ConfigStore::load(paths), loaded);
}

TEST_F(ConfigStoreTest, SaveMakesAPrivateFolderAndFileWhateverTheUmask)
{
    // The modes must be set explicitly. Under 0377 a file asked for as 0600 would come out as 0400
    // and a folder asked for as 0700 would too, in which nothing could be created.
    for (const mode_t mask : {0000, 0077, 0377}) {
        const QString home = dir.filePath(QStringLiteral("umask%1/xdg").arg(mask, 0, 8));
        // Made while the umask is still 022, so this outer folder gets 0777 less 022, which is
        // 0755. It stands for a folder that was there before the save.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home).path()));
        const SystemPaths under({}, {home, {}, {}});
        ::umask(mask);
        ASSERT_TRUE(ConfigStore::save(sample, under).ok()) << mask;
        ::umask(022);
        // Every folder the save made is 0700; the one that was there keeps its mode.
        EXPECT_EQ(modeOf(home + QStringLiteral("/Zelvo")), 0700) << mask;
        // The configuration home itself did not exist, so the save had to make this level too, and
        // it must be as private as the one inside it.
        EXPECT_EQ(modeOf(home), 0700) << mask;
        EXPECT_EQ(modeOf(QFileInfo(home).path()), 0755) << mask;
        EXPECT_EQ(modeOf(home + QStringLiteral("/Zelvo/config.json")), 0600) << mask;
        EXPECT_EQ(ConfigStore::load(under), sample);
    }
}

// A folder the user already has is not tightened, but the file is: its 0644 is not carried over to
// the new one.
TEST_F(ConfigStoreTest, AnExistingFolderKeepsItsModeAndTheFileBecomesPrivate)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    writeBytes(file(), "old");
    ::chmod(QFile::encodeName(file()).constData(), 0644);

    ASSERT_TRUE(ConfigStore::save(sample, paths).ok());
    EXPECT_EQ(modeOf(folder()), 0755);
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(ConfigStore::load(paths), sample);
    EXPECT_TRUE(temporaries().isEmpty());
}

// Makes a save fail at four different stages. The first two compare with the old file, so they
// must come before the third, which removes it.
TEST_F(ConfigStoreTest, AFailedSaveLeavesTheOldFileAsItWas)
{
    ASSERT_TRUE(ConfigStore::save(sample, paths).ok());
    const QByteArray old = test::readFile(file());
    ConnectionConfig bigger = sample;
    // Makes the JSON well over 5000 bytes, so that it cannot fit under the limit of 1024 set
    // below.
    bigger.username = QString(5000, u'u');

    {
        SCOPED_TRACE("the write fails");
        // A file size limit makes the write fail even for root; the signal it raises is ignored.
        struct rlimit saved
        {
        };
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the
        // old value to be set again without privileges.
        struct rlimit small = saved;
        small.rlim_cur = 1024;
        // By default this signal ends the process. When it is ignored, the write fails with EFBIG
        // instead and the save can report it.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Nothing is asserted until the limit and the signal handler are back, since a failed
        // ASSERT would leave the function here and the limit would apply to the rest of the run.
        const auto saved_ = ConfigStore::save(bigger, paths);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_FALSE(saved_.ok());
        EXPECT_EQ(
            saved_.error().errorDescription(),
            QStringLiteral("Could not write %1: %2").arg(file(), QString::fromLocal8Bit(strerror(EFBIG))));
        EXPECT_EQ(test::readFile(file()), old);
        EXPECT_TRUE(temporaries().isEmpty());
    }
    {
        SCOPED_TRACE("the text cannot be encoded");
        ConnectionConfig broken = sample;
        // Half of a surrogate pair, which has no valid UTF-8 form. The save must stop there and
        // not write a replacement character.
        broken.server = QString(QChar(0xD800));
        const auto saved_ = ConfigStore::save(broken, paths);
        ASSERT_FALSE(saved_.ok());
        EXPECT_EQ(saved_.error().errorDescription(), QStringLiteral("The settings could not be encoded."));
        EXPECT_EQ(test::readFile(file()), old);
        EXPECT_TRUE(temporaries().isEmpty());
    }
    {
        SCOPED_TRACE("the rename fails");
        ASSERT_TRUE(QFile::remove(file()));
        // A folder that is not empty stands where the file should go. The temporary file can still
        // be written beside it, so it is the final rename that fails.
        ASSERT_TRUE(QDir().mkpath(file() + QStringLiteral("/kept")));
        const auto saved_ = ConfigStore::save(sample, paths);
        ASSERT_FALSE(saved_.ok());
        EXPECT_TRUE(saved_.error().errorDescription().startsWith(
            QStringLiteral("Could not replace %1: ").arg(file())))
            << saved_.error().errorDescription().toStdString();
        EXPECT_TRUE(QFileInfo(file() + QStringLiteral("/kept")).isDir());
        EXPECT_TRUE(temporaries().isEmpty());
    }
    {
        SCOPED_TRACE("the folder cannot be made");
        // An ordinary file in the middle of the path: no folder can be made below it, and the
        // system answers ENOTDIR.
        writeBytes(dir.filePath(QStringLiteral("plain")), "a file");
        const SystemPaths inFile({}, {dir.filePath(QStringLiteral("plain/xdg")), {}, {}});
        const auto saved_ = ConfigStore::save(sample, inFile);
        ASSERT_FALSE(saved_.ok());
        EXPECT_EQ(saved_.error().errorDescription(), QStringLiteral("Could not create the folder %1: %2")
                                                         .arg(dir.filePath(QStringLiteral("plain/xdg/Zelvo")),
                                                              QString::fromLocal8Bit(strerror(ENOTDIR))));
    }
}

TEST_F(ConfigStoreTest, AFolderOthersCannotWriteToIsReportedWhenNotRoot)
{
    // Permission bits do not hold root back, so the save would succeed and the test would fail for
    // no good reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    ASSERT_TRUE(ConfigStore::save(sample, paths).ok());
    const QByteArray old = test::readFile(file());
    ::chmod(QFile::encodeName(folder()).constData(), 0500);
    // 0500 allows entering and listing the folder but not creating a file in it, so the save fails
    // before the old file is touched. The mode is put back before the checks, so that the
    // temporary directory can be cleaned up whatever they find.
    const auto saved = ConfigStore::save(ConnectionConfig{}, paths);
    ::chmod(QFile::encodeName(folder()).constData(), 0700);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().errorDescription(),
              QStringLiteral("Could not write %1: %2").arg(file(), QString::fromLocal8Bit(strerror(EACCES))));
    EXPECT_EQ(test::readFile(file()), old);
}

// Starts a separate program that keeps saving, kills it at a random moment and inspects the
// folder, 60 times over. The file carries on from round to round, so each kill meets what the
// earlier ones left.
TEST_F(ConfigStoreTest, AKilledSaveLeavesTheOldOrTheNewFileAndNoPileOfTemporaries)
{
    const ConnectionConfig initial{QStringLiteral("initial"), QStringLiteral("u"), QString(), QString()};
    ASSERT_TRUE(ConfigStore::save(initial, paths).ok());
    const QRegularExpression written(QStringLiteral("^host-(\\d+)$"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program works out its own paths, so the environment is how it is sent to the test's
    // folder.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    int sawTemporary = 0;
    for (int round = 0; round < 60; ++round) {
        QProcess writer;
        writer.setProcessEnvironment(environment);
        writer.start(QStringLiteral(ZELVO_CONFIG_WRITER), {});
        ASSERT_TRUE(writer.waitForStarted());
        // Output from the program shows that it is up and running. Counting from its start instead
        // would let many kills land before the first save.
        ASSERT_TRUE(writer.waitForReadyRead(20000)) << writer.readAllStandardError().toStdString();
        // Up to 20 milliseconds, different each round, so that the kills are spread over the
        // stages of a save.
        QThread::usleep(QRandomGenerator::global()->bounded(20000));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());
        // Ending by the kill counts as a crash. A program that had stopped by itself would report
        // a normal exit, and the round would have tested nothing.
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();

        const std::optional<ConnectionConfig> loaded = ConfigStore::load(paths);
        ASSERT_TRUE(loaded) << "round " << round << ": " << test::readFile(file()).left(200).toStdString();
        // Until a first save has gone through, the file is still the initial one. After that it
        // may come from this round or from an earlier one.
        if (*loaded != initial) {
            const auto match = written.match(loaded->server);
            ASSERT_TRUE(match.hasMatch()) << loaded->server.toStdString();
            const QString n = match.captured(1);
            // The writer puts the same number into all three values, so parts of two different
            // saves in one file would not match. The 8000 characters at the end would show a file
            // that was cut short.
            EXPECT_EQ(loaded->username, QStringLiteral("user-") + n);
            EXPECT_EQ(loaded->passwordEncrypted, QStringLiteral("sealed-") + n + QString(8000, u'p'));
        }
        EXPECT_EQ(modeOf(file()), 0600);
        // At most the one the kill interrupted; the next save removes it.
        const QStringList left = temporaries();
        // Had each interrupted save left its file behind for good, the count would grow with the
        // rounds. One at most means that old ones are cleared away.
        ASSERT_LE(left.size(), 1) << left.join(u' ').toStdString();
        for (const QString &name : left) {
            ++sawTemporary;
            EXPECT_EQ(modeOf(folder() + u'/' + name), 0600) << "a temporary file is private from the start";
        }
    }
    ASSERT_TRUE(ConfigStore::save(initial, paths).ok());
    EXPECT_TRUE(temporaries().isEmpty());
    // Recorded and not checked: whether a kill ever falls while a temporary file exists is a
    // matter of timing.
    RecordProperty("interruptedTemporaries", sawTemporary);
}

TEST_F(ConfigStoreTest, DefaultSstpcPathTakesTheFirstExecutableCandidate)
{
    // In the order they are tried. The numbers in the cases below are positions in this list, and
    // where several programs are there the lowest one wins.
    const QString candidates[] = {
        QStringLiteral("/opt/homebrew/sbin/sstpc"), QStringLiteral("/opt/homebrew/bin/sstpc"),
        QStringLiteral("/usr/local/sbin/sstpc"),    QStringLiteral("/usr/local/bin/sstpc"),
        QStringLiteral("/usr/sbin/sstpc"),          QStringLiteral("/usr/bin/sstpc"),
    };
    struct Case
    {
        const char *name;
        // Positions of the candidates to create as scripts that can be run; notExecutable lists
        // those created as plain files with mode 0644.
        QList<int> executable;
        QList<int> notExecutable;
        QString expected;
    };
    // With nothing to run, the answer is still the first candidate and not an empty path. In the
    // fourth case position 0 is there without execute permission, so position 3 is chosen.
    const Case cases[] = {
        {"none present", {}, {}, candidates[0]},
        {"bin before local bin", {1, 3}, {}, candidates[1]},
        {"local sbin alone", {2}, {}, candidates[2]},
        {"a file without execute permission is skipped", {3}, {0}, candidates[3]},
        {"Debian's place", {4}, {}, candidates[4]},
        {"after Homebrew's", {3, 4}, {}, candidates[3]},
        {"usr bin last", {5}, {}, candidates[5]},
        {"nothing executable", {}, {0, 4}, candidates[0]},
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        for (const int i : c.executable) {
            QDir().mkpath(QFileInfo(root.path() + candidates[i]).path());
            test::writeScript(root.path() + candidates[i], QStringLiteral("exit 0"));
        }
        for (const int i : c.notExecutable) {
            writeBytes(root.path() + candidates[i], "#!/bin/sh\n");
            ::chmod(QFile::encodeName(root.path() + candidates[i]).constData(), 0644);
        }
        const SystemPaths rooted(root.path());
        // The search happens below the temporary root, but the path returned is without it, as it
        // would be on a real system.
        EXPECT_EQ(ConfigStore::defaultSstpcPath(rooted), c.expected) << c.name;
        EXPECT_EQ(ConfigStore::emptyConfig(rooted), (ConnectionConfig{{}, {}, {}, c.expected})) << c.name;
    }

    QTemporaryDir root;
    // A folder with mode 0755 has its execute bits set as well, so testing for those alone would
    // pick it. The search must go on to the script at the next position.
    ASSERT_TRUE(QDir().mkpath(root.path() + candidates[0]));
    ::chmod(QFile::encodeName(root.path() + candidates[0]).constData(), 0755);
    QDir().mkpath(QFileInfo(root.path() + candidates[1]).path());
    test::writeScript(root.path() + candidates[1], QStringLiteral("exit 0"));
    EXPECT_EQ(ConfigStore::defaultSstpcPath(SystemPaths(root.path())), candidates[1])
        << "a folder is no program";
}
