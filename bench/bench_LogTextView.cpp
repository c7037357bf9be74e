// The log view following a fast log, one frame of output per update, against the producer alone.
#include "tunnel/TunnelLog.h"
#include "ui/LogTextView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

// 10,000 lines a second arrive as about 160 lines a frame.
constexpr int linesPerFrame = 160;

QString frameOfLines(int &counter)
{
    QString text;
    for (int i = 0; i < linesPerFrame; ++i)
        text += QStringLiteral("Dec 21 07:58:32 sstpc[11927]: Received Echo Request, sending Echo Reply %1\n")
                    .arg(counter++);
    return text;
}

// The producer's rule: past the limit, keep the last part.
void append(QString &log, const QString &text)
{
    log += text;
    if (log.size() > TunnelLog::limit)
        log.remove(0, log.size() - TunnelLog::keep);
}

void BM_ProducerOnly(benchmark::State &state)
{
    QString log;
    int counter = 0;
    for (auto _ : state) {
        append(log, frameOfLines(counter));
        benchmark::DoNotOptimize(log.constData());
    }
    state.SetItemsProcessed(state.iterations() * linesPerFrame);
}
BENCHMARK(BM_ProducerOnly)->Unit(benchmark::kMicrosecond);

// Every frame: new lines, one update of the view and its repaint, trims included as they come.
void BM_ProducerAndView(benchmark::State &state)
{
    LogTextView view;
    view.resize(720, 420);
    view.show();
    QString log;
    int counter = 0;
    for (auto _ : state) {
        append(log, frameOfLines(counter));
        view.setText(log);
        view.viewport()->repaint();
    }
    state.SetItemsProcessed(state.iterations() * linesPerFrame);
}
BENCHMARK(BM_ProducerAndView)->Unit(benchmark::kMicrosecond);

// The same through a bound log: what it appended and cut is applied, no text is compared.
void BM_BoundLog(benchmark::State &state)
{
    LogTextView view;
    view.resize(720, 420);
    view.show();
    TunnelLog log;
    view.bind(&log);
    int counter = 0;
    for (auto _ : state) {
        log.append(frameOfLines(counter));
        view.flush();
        view.viewport()->repaint();
    }
    state.SetItemsProcessed(state.iterations() * linesPerFrame);
}
BENCHMARK(BM_BoundLog)->Unit(benchmark::kMicrosecond);

// The worst single update: a whole new text of the kept size.
void BM_ReplaceWhole(benchmark::State &state)
{
    LogTextView view;
    view.resize(720, 420);
    view.show();
    int counter = 0;
    QString texts[2];
    for (QString &text : texts)
        while (text.size() < TunnelLog::keep)
            text += frameOfLines(counter);
    int which = 0;
    for (auto _ : state) {
        view.setText(texts[which ^= 1]);
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_ReplaceWhole)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
