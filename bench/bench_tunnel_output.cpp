// Lines per second through the controller's output path: decoding, line splitting, the rules and
// the log, as a realistic session prints them.
#include "tunnel/VPNController.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

// 300 sessions in pipe-sized reads, so the log passes its limit and is trimmed along the way.
QList<QByteArray> chunks()
{
    const QByteArray session = realisticOutput();
    QByteArray all;
    for (int i = 0; i < 300; ++i)
        all += session;
    QList<QByteArray> out;
    for (qsizetype at = 0; at < all.size(); at += 4096)
        out << all.mid(at, 4096);
    return out;
}

void BM_Lines(benchmark::State &state)
{
    const QList<QByteArray> parts = chunks();
    qint64 lines = 0;
    for (const QByteArray &part : parts)
        lines += part.count('\n');
    QTemporaryDir dir;
    VPNController::Options options;
    options.privateDir = dir.filePath(QStringLiteral("private"));
    VPNController vpn(options);
    for (auto _ : state) {
        for (const QByteArray &part : parts)
            vpn.feed(part);
        benchmark::DoNotOptimize(vpn.log().constData());
    }
    state.SetItemsProcessed(state.iterations() * lines); // shown as lines per second
}
BENCHMARK(BM_Lines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
