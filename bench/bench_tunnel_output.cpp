// The tunnel output path against a floor that only decodes, splits into lines and appends. No target:
// a tunnel prints a few lines a second; the flood the application must bear is in bench_StatusView.
#include "common/Utf8Stream.h"
#include "tunnel/VPNController.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

// Measures how many lines a second VPNController's output handling takes in, and whether its
// memory grows with the line count. A made-up session is repeated, cut into fixed-size chunks and
// fed synchronously, through the probe to a controller and directly to Floor. Both keep their log
// between passes, so later passes also pay for trimming. The registered benchmarks time each side
// on its own, and printRatio then times them in turn to give one ratio.
class VPNControllerProbe
{
public:
    static void feed(VPNController &vpn, QByteArrayView bytes) { vpn.feed(bytes); }
};

namespace {

// What a session of sstpc and pppd prints, each client line with its tag and trailing NUL.
QByteArray realisticOutput()
{
    const char *lines[] = {
        "Dec 21 07:58:32 sstpc[11927]: Resolved vpn.example.com to 203.0.113.5",
        "Dec 21 07:58:32 sstpc[11927]: Connected to vpn.example.com",
        "Dec 21 07:58:32 sstpc[11927]: Sending Connect-Request Message",
        "Dec 21 07:58:32 sstpc[11927]: Started PPP Link Negotiation",
        "Using interface ppp0",
        "Connect: ppp0 <--> /dev/pts/3",
        "CHAP authentication succeeded",
        "MPPE 128-bit stateless compression enabled",
        "local  IP address 10.8.0.23",
        "remote IP address 10.8.0.1",
        "primary   DNS address 10.8.0.1",
        "Dec 21 07:58:33 sstpc[11927]: Connection Established",
        "Script /etc/ppp/ip-up finished (pid 11950), status = 0x0",
        "Dec 21 07:58:40 sstpc[11927]: Received Echo Request, sending Echo Reply",
    };
    QByteArray out;
    for (const char *line : lines) {
        out += line;
        // The NUL goes before the newline, so it stays inside the line once the text is split.
        if (qstrncmp(line, "Dec", 3) == 0)
            out += '\0';
        out += '\n';
    }
    return out;
}

// Chunks are cut without regard to line ends, so lines straddle them and the unfinished-line
// handling is exercised too.
constexpr qsizetype chunkSize = 4096;

VPNController::Options quietOptions()
{
    // Static, so the folder outlives every controller whose options point into it.
    static QTemporaryDir dir;
    VPNController::Options options;
    options.privateDir = dir.filePath("private");
    return options;
}

QList<QByteArray> chunks(int copies)
{
    const QByteArray session = realisticOutput();
    QByteArray all;
    for (int i = 0; i < copies; ++i)
        all += session;
    QList<QByteArray> out;
    for (qsizetype at = 0; at < all.size(); at += chunkSize)
        out << all.mid(at, chunkSize);
    return out;
}

// Counts newlines, which does not depend on where the chunks were cut: 300 copies of the 14-line
// session give 4200.
qint64 countLines(const QList<QByteArray> &parts)
{
    qint64 n = 0;
    for (const auto &p : parts)
        n += p.count('\n');
    return n;
}

struct Floor
{
    QString log, partial;
    Utf8Stream decoder;
    void feed(const QByteArray &bytes)
    {
        // Text after the last newline waits in partial: "Using inter" stays there until "face
        // ppp0\n" completes it.
        partial += decoder.decode(bytes);
        qsizetype start = 0;
        for (qsizetype end; (end = partial.indexOf(u'\n', start)) >= 0; start = end + 1) {
            log += QStringView(partial).sliced(start, end - start);
            log += u'\n';
            // A trim cuts down to logKeep rather than logLimit, so the next one comes only after
            // the difference has been refilled, not on every line.
            if (log.size() > VPNController::logLimit)
                log.remove(0, log.size() - VPNController::logKeep);
        }
        // Consumed lines are removed once per chunk, not once per line. Without a newline start is
        // still 0 and nothing goes.
        partial.remove(0, start);
    }
};

void BM_Floor(benchmark::State &state)
{
    const auto parts = chunks(300);
    const qint64 lines = countLines(parts);
    Floor floor;
    for (auto _ : state) {
        for (const auto &p : parts)
            floor.feed(p);
        benchmark::DoNotOptimize(floor.log.constData());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

void BM_Engine(benchmark::State &state)
{
    const auto parts = chunks(300);
    const qint64 lines = countLines(parts);
    VPNController vpn(quietOptions());
    for (auto _ : state) {
        for (const auto &p : parts)
            VPNControllerProbe::feed(vpn, p);
        benchmark::DoNotOptimize(vpn.log().constData());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond);

long maxResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux this is a peak in KiB for the whole process, and it never falls.
    return usage.ru_maxrss;
}

// Ten million lines through one controller: the peak memory must not follow the line count.
void BM_EngineMemory(benchmark::State &state)
{
    const auto parts = chunks(300);
    const qint64 perPass = countLines(parts);
    for (auto _ : state) {
        VPNController vpn(quietOptions());
        // A million lines first, so the log has reached its bound and its buffer its largest size.
        qint64 fed = 0;
        // Whole passes only, so the count overshoots: at 4200 lines a pass, 239 passes feed
        // 1,003,800.
        while (fed < 1'000'000) {
            for (const auto &p : parts)
                VPNControllerProbe::feed(vpn, p);
            fed += perPass;
        }
        const long warm = maxResidentKiB();
        fed = 0;
        while (fed < 10'000'000) {
            for (const auto &p : parts)
                VPNControllerProbe::feed(vpn, p);
            fed += perPass;
        }
        state.counters["lines"] = double(fed);
        state.counters["rss_growth_KiB"] = double(maxResidentKiB() - warm);
        state.counters["log_chars"] = double(vpn.log().size());
    }
}
// A single iteration already feeds over eleven million lines, so the library must not pick a count
// itself.
BENCHMARK(BM_EngineMemory)->Iterations(1)->Unit(benchmark::kSecond);

// Best of several alternating rounds, so that both figures see the same machine.
void printRatio()
{
    const auto parts = chunks(300);
    const double lines = double(countLines(parts));
    VPNController vpn(quietOptions());
    Floor floor;
    double bestEngine = 1e30, bestFloor = 1e30;
    for (int round = 0; round < 15; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (const auto &p : parts)
            floor.feed(p);
        bestFloor = std::min(bestFloor, double(timer.nsecsElapsed()));
        timer.restart();
        for (const auto &p : parts)
            VPNControllerProbe::feed(vpn, p);
        bestEngine = std::min(bestEngine, double(timer.nsecsElapsed()));
    }
    // Times are in nanoseconds, so lines / ns * 1e3 is millions a second: 4200 lines in 1,000,000
    // ns print as 4.20M. The ratio divides floor time by engine time to compare speeds: 1 ms
    // against 2 ms gives 0.50.
    std::printf("engine %.2fM lines/s, floor %.2fM lines/s, engine/floor %.2f (for reference: a tunnel "
                "prints a few lines a second)\n",
                lines / bestEngine * 1e3, lines / bestFloor * 1e3, bestFloor / bestEngine);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Not a registered benchmark, so it runs whatever filter the command line sets.
    printRatio();
    return 0;
}
