// The status window under a flood of tunnel output, in one run: the process's CPU time against the
// wall time with the log hidden and shown, beside a plain QProcess reader of the same stream in a
// process of its own; how late the event loop gets with the log shown against hidden; and how often
// an idle window wakes up, shown and hidden, connected or not.
//
// Usage: bench_StatusView [SECONDS]   (10 by default; runs on the offscreen platform unless told)
//        bench_StatusView --bare-reader SUDO CLIENT   (the baseline: prints its CPU share)

#include "FakeCertificateCheck.h"
#include "Fakes.h"
#include "MemoryKeyStore.h"
#include "app/AppModel.h"
#include "components/SetupChecker.h"
#include "platform/AutostartService.h"
#include "platform/Biometrics.h"
#include "platform/OwnerAuth.h"
#include "platform/Terminal.h"
#include "ui/StatusView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

void writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("#!/bin/sh\n" + body + '\n');
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Connects, then prints `rate` client lines a second (with the client's NUL) for `seconds`.
QByteArray floodingClient(int rate, int seconds)
{
    return QStringLiteral(R"sh(exec /usr/bin/perl -e '
use Time::HiRes qw(time sleep);
$| = 1;
print "local  IP address 10.0.0.17\n";
my ($start, $n) = (time, 0);
while ((my $elapsed = time - $start) < %2) {
    my $due = int($elapsed * %1);
    my $chunk = "";
    while ($n < $due) {
        $chunk .= "Dec 21 07:58:32 sstpc[11927]: Received Echo Request, sending Echo Reply $n\0\n";
        $n++;
    }
    print $chunk if length $chunk;
    sleep 0.001;
}')sh")
        .arg(rate)
        .arg(seconds)
        .toUtf8();
}

struct Run
{
    double p50 = 0, p99 = 0, max = 0;
    qsizetype samples = 0;
    qsizetype logChanges = 0;
    double cpuSeconds = 0, wallSeconds = 0;
    double cpuShare() const { return wallSeconds > 0 ? cpuSeconds / wallSeconds : 0; }
};

// User and system time of every thread of this process; the flooding child is not counted.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop until `running` turns false after `start`, and takes the CPU and wall time of
// the whole. With `probe` it wakes every 2 ms to see how late it was woken, which costs CPU of its
// own: the CPU shares are taken without it.
template <typename Start, typename Running> Run measure(Start start, Running running, bool withProbe = false)
{
    constexpr qint64 intervalNs = 2'000'000;
    std::vector<double> late;
    late.reserve(20000);
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    QTimer probe;
    probe.setSingleShot(true);
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(double(std::max<qint64>(now - due, 0)) / 1e6);
        due = now + intervalNs;
        probe.start(int(intervalNs / 1'000'000));
    });

    Run result;
    const double cpuBefore = cpuSeconds();
    start();
    due = clock.nsecsElapsed() + intervalNs;
    if (withProbe)
        probe.start(int(intervalNs / 1'000'000));
    while (running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    probe.stop();
    result.cpuSeconds = cpuSeconds() - cpuBefore;
    result.wallSeconds = double(clock.nsecsElapsed()) / 1e9;

    std::sort(late.begin(), late.end());
    result.samples = qsizetype(late.size());
    if (!late.empty()) {
        result.p50 = late[late.size() / 2];
        result.p99 = late[std::min(late.size() - 1, late.size() * 99 / 100)];
        result.max = late.back();
    }
    return result;
}

// One connection of the model through the flooding client.
Run measureModel(AppModel &model, bool withProbe = false)
{
    qsizetype changes = 0;
    QMetaObject::Connection counting =
        QObject::connect(&model.vpn().tunnelLog(), &TunnelLog::appended, [&] { ++changes; });
    Run run = measure(
        [&] { model.connect(QString()); },
        [&] { return model.vpn().hasProcess() || model.vpn().state() != VPNController::State::disconnected; },
        withProbe);
    QObject::disconnect(counting);
    run.logChanges = changes;
    if (run.wallSeconds < 1)
        std::fprintf(stderr, "the flood ended early:\n%s\n", qPrintable(model.vpn().log().right(2000)));
    return run;
}

// The same stream read through the same sudo stand-in by a plain QProcess and thrown away, in this
// process (started as --bare-reader) with nothing else in it: the floor of any reader.
int bareReader(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    qint64 bytes = 0;
    QObject::connect(&process, &QProcess::readyRead, [&] { bytes += process.readAll().size(); });
    const Run run =
        measure([&] { process.start(QString::fromLocal8Bit(argv[2]), {QString::fromLocal8Bit(argv[3])}); },
                [&] { return process.state() != QProcess::NotRunning; });
    if (bytes == 0) {
        std::fprintf(stderr, "the bare reader read nothing: %s\n", qPrintable(process.errorString()));
        return 1;
    }
    std::printf("%.9f %.9f\n", run.cpuSeconds, run.wallSeconds);
    return 0;
}

Run measureBareReader(const QString &sudo, const QString &client)
{
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-reader"), sudo, client});
    reader.waitForFinished(-1);
    Run run;
    const QList<QByteArray> words = reader.readAllStandardOutput().trimmed().split(' ');
    if (words.size() == 2) {
        run.cpuSeconds = words[0].toDouble();
        run.wallSeconds = words[1].toDouble();
    } else {
        std::fprintf(stderr, "the bare reader failed: %s\n", reader.readAllStandardError().constData());
    }
    return run;
}

// Counts the timer events every object gets while the loop idles.
class TimerCounter : public QObject
{
public:
    QHash<QObject *, int> perReceiver;
    int total = 0;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            ++perReceiver[receiver];
            ++total;
        }
        return false;
    }
};

long voluntarySwitches()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    return -1;
}

void idle(int seconds, const char *what)
{
    // processEvents with a time limit returns at once when nothing is pending, so the loop would
    // spin: the loop sleeps until a timer of its own ends it, and that timer is not counted.
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    TimerCounter counter;
    qApp->installEventFilter(&counter);
    const long switchesBefore = voluntarySwitches();
    end.start(seconds * 1000);
    loop.exec();
    qApp->removeEventFilter(&counter);
    counter.total -= counter.perReceiver.take(&end);
    int busiest = 0;
    QStringList receivers;
    for (auto it = counter.perReceiver.cbegin(); it != counter.perReceiver.cend(); ++it) {
        busiest = std::max(busiest, it.value());
        receivers.append(QStringLiteral("%1 in %2 x%3")
                             .arg(QString::fromLatin1(it.key()->metaObject()->className()),
                                  it.key()->parent()
                                      ? QString::fromLatin1(it.key()->parent()->metaObject()->className())
                                      : QStringLiteral("-"))
                             .arg(it.value()));
    }
    std::printf("idle %-20s %2d s: %d timer events, busiest timer %d, %ld voluntary context switches%s%s\n",
                what, seconds, counter.total, busiest, voluntarySwitches() - switchesBefore,
                receivers.isEmpty() ? "" : "; ", qPrintable(receivers.join(QStringLiteral(", "))));
}

void print(const char *what, const Run &run)
{
    std::printf("%-13s CPU %5.2f%% of wall  p50 %7.3f ms  p99 %7.3f ms  max %7.2f ms  (%lld samples, "
                "%lld log changes)\n",
                what, 100 * run.cpuShare(), run.p50, run.p99, run.max, qlonglong(run.samples),
                qlonglong(run.logChanges));
}

} // namespace

// The offscreen platform says on every resize that it cannot pass size hints on.
QtMessageHandler standardMessages = nullptr;
void dropOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1String("This plugin does not support")))
        standardMessages(type, context, message);
}

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--bare-reader") == 0)
        return bareReader(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    standardMessages = qInstallMessageHandler(dropOffscreenNotes);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    // sudo's words before the command: -n, then "--".
    writeScript(dir.filePath(QStringLiteral("sudo")),
                "if [ \"$1\" = -n ]; then shift; fi\nif [ \"$1\" = -- ]; then shift; fi\nexec \"$@\"");
    writeScript(dir.filePath(QStringLiteral("sstpc")), floodingClient(10'000, seconds));

    AppModel::Services services;
    services.paths = SystemPaths(dir.filePath(QStringLiteral("root")));
    services.keys = std::make_unique<MemoryKeyStore>();
    services.ownerAuth = std::make_unique<test::ScriptedOwnerAuth>();
    services.autostart = std::make_unique<XdgAutostartService>(
        XdgAutostartService::Options{services.paths, QStringLiteral("/bin/true")});
    services.biometrics = std::make_unique<NoBiometrics>();
    services.terminal = std::make_unique<test::FakeTerminal>(QStringLiteral("no terminal"));
    services.vpn.sudoPath = dir.filePath(QStringLiteral("sudo"));
    services.vpn.privateDir = dir.filePath(QStringLiteral("private"));
    // A kernel with PPP under the fake root, whatever this machine's has.
    QDir().mkpath(dir.filePath(QStringLiteral("root/sys/module/ppp_generic")));
    services.vpn.system = services.paths;
    // No server here: its certificate counts as trusted, so the flood starts at once.
    services.vpn.certificateCheck = test::fakeCertificateCheck();
    AppModel model(std::move(services));
    model.setup().setShowSetup(false);
    std::optional<bool> saved;
    model.saveConfig(QStringLiteral("vpn.example.com"), QStringLiteral("alice"), QStringLiteral("secret"),
                     dir.filePath(QStringLiteral("sstpc")),
                     [&saved](const zelvo::Result<void, QString> &result) { saved = result.ok(); });
    while (!saved)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!*saved) {
        std::fprintf(stderr, "could not save the settings\n");
        return 1;
    }

    StatusView view(model);
    view.show();
    // Let the window settle: the attach step and the fit run as jobs of their own.
    {
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
    }

    std::printf("%d lines a second for %d s per run, platform %s\n", 10'000, seconds,
                qPrintable(QGuiApplication::platformName()));
    idle(10, "log hidden");

    const Run bare =
        measureBareReader(dir.filePath(QStringLiteral("sudo")), dir.filePath(QStringLiteral("sstpc")));
    const Run hidden = measureModel(model);
    view.toggleLog();
    const Run shown = measureModel(model);
    view.toggleLog();
    const Run hiddenLate = measureModel(model, true);
    view.toggleLog();
    const Run shownLate = measureModel(model, true);
    print("bare reader", bare);
    print("log hidden", hidden);
    print("log shown", shown);
    print("hidden+probe", hiddenLate);
    print("shown+probe", shownLate);
    const auto times = [&bare](const Run &run) {
        return bare.cpuShare() > 0 ? run.cpuShare() / bare.cpuShare() : 0.0;
    };
    std::printf("with the log hidden the process's CPU time is %.2f%% of the wall time, %.1f times the plain "
                "reader's\n",
                100 * hidden.cpuShare(), times(hidden));
    std::printf("with the log shown the process's CPU time is %.2f%% of the wall time, %.1f times the plain "
                "reader's (target: at most 3 times)\n",
                100 * shown.cpuShare(), times(shown));
    std::printf("the shown log adds %.3f ms at the 99th percentile (target: under 16 ms)\n",
                shownLate.p99 - hiddenLate.p99);

    model.vpn().setLog(QString());
    idle(10, "log shown");

    // The window hidden, disconnected and then connected and quiet: nothing may wake.
    view.hide();
    idle(10, "disconnected, hidden");
    writeScript(dir.filePath(QStringLiteral("sstpc")), "echo 'local  IP address 10.0.0.17'; exec sleep 60");
    model.connect(QString());
    while (model.vpn().state() != VPNController::State::connected && model.vpn().hasProcess())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    idle(10, "connected, hidden");
    view.show();
    idle(10, "connected, shown");
    std::fflush(stdout);
    return 0;
}
