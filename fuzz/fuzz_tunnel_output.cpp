// The tunnel's output path: bytes as sudo, sstpc and pppd print them, in arbitrary chunks, through
// the parser into the log, and into a controller. The first byte chooses the chunk sizes. The same
// bytes in one piece must give exactly what the chunks give: a character or line split between two
// reads is joined, never lost or doubled.
#include "tunnel/TunnelLog.h"
#include "tunnel/TunnelOutputParser.h"
#include "tunnel/VPNController.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_tunnel_output: %s\n", what);
        std::abort();
    }
}

// Each line's facts as text, so that two runs compare in one go.
QString described(QStringView line, bool launcher)
{
    const TunnelLine facts = TunnelOutputParser::read(line, launcher);
    require(!facts.logged.contains(u'\n'), "a logged line holds a line break");
    QString out = facts.logged;
    for (const std::optional<QString> &value :
         {facts.localIP, facts.remoteIP, facts.nameServer, facts.interfaceName, facts.launcherRefusal})
        out += u'|' + value.value_or(QStringLiteral("-"));
    out += QStringLiteral("|%1%2%3%4%5%6")
               .arg(int(facts.sudo))
               .arg(int(facts.password))
               .arg(facts.fromSudo)
               .arg(facts.commandRan)
               .arg(facts.established)
               .arg(facts.launcherReady);
    return out + u'\n';
}

struct Run
{
    QString lines;
    TunnelLog log;
};

void read(Run &run, TunnelOutputParser &parser, QByteArrayView bytes, bool last)
{
    const auto onLine = [&run](QStringView line) {
        run.lines += described(line, false);
        const TunnelLine facts = TunnelOutputParser::read(line, false);
        if (!facts.fromSudo) {
            run.log.append(facts.logged);
            run.log.append(u"\n");
        }
    };
    parser.feed(bytes, onLine);
    if (last)
        parser.finish(onLine);
}

std::unique_ptr<VPNController> controller()
{
    VPNController::Options options;
    options.sudoPath = QStringLiteral("/nonexistent/sudo");
    // No folder: nothing is written or removed.
    options.privateDir = QString();
    const auto fixed = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    options.clock = [fixed] { return fixed; };
    options.wallClock = [] { return QDateTime(QDate(2026, 12, 1), QTime(9, 5, 7)); };
    return std::make_unique<VPNController>(std::move(options));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned step = data[0];
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    Run chunked;
    TunnelOutputParser chunkedParser;
    auto chunkedController = controller();
    for (qsizetype at = 0, i = 0; at < bytes.size(); ++i) {
        // Sizes from 1 to 64, varying from chunk to chunk.
        const qsizetype length =
            qMin<qsizetype>(1 + (step * (i + 7) * 2654435761u >> 7) % 64, bytes.size() - at);
        read(chunked, chunkedParser, bytes.sliced(at, length), at + length == bytes.size());
        chunkedController->feed(bytes.sliced(at, length));
        at += length;
    }
    if (bytes.isEmpty())
        read(chunked, chunkedParser, {}, true);

    Run whole;
    TunnelOutputParser wholeParser;
    read(whole, wholeParser, bytes, true);
    auto wholeController = controller();
    wholeController->feed(bytes);

    require(chunked.lines == whole.lines, "the lines depend on how the output was cut");
    require(chunked.log.text() == whole.log.text(), "the log depends on how the output was cut");
    require(!whole.log.text().contains(QChar(0)), "a NUL reached the log");
    require(whole.log.text().size() <= 2 * TunnelLog::limit, "the log outgrew its limit");
    require(chunkedController->log() == wholeController->log(),
            "the controller's log depends on how the output was cut");
    require(chunkedController->remoteIP() == wholeController->remoteIP() &&
                chunkedController->interfaceName() == wholeController->interfaceName(),
            "the controller's details depend on how the output was cut");
    return 0;
}
