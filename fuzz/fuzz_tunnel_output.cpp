// The tunnel's output path: bytes as sudo, sstpc and pppd print them, in arbitrary chunks, into a
// controller whose client runs. The first byte chooses the chunk sizes. The same bytes in one piece
// must leave the controller exactly as the chunks do: a character or line split between two reads
// is joined, never lost or doubled.
#include "tunnel/VPNController.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

class VPNControllerProbe
{
public:
    // As after startClient: an attempt under way that began without an administrator password.
    static void start(VPNController &vpn)
    {
        vpn.m_attempt.start(QStringLiteral("vpn.example.com"));
        vpn.m_attempt.clientStarted();
        vpn.m_triedPasswordless = true;
        vpn.m_state = VPNController::State::connecting;
    }
    static void feed(VPNController &vpn, QByteArrayView bytes) { vpn.feed(bytes); }
    // As onFinished does before the end: the decoder's rest, then the unfinished last line.
    static void finish(VPNController &vpn)
    {
        const QString rest = vpn.m_decoder.finish();
        if (!rest.isEmpty())
            vpn.handleOutput(rest);
        if (!vpn.m_partialLine.isEmpty())
            vpn.handleLine(std::exchange(vpn.m_partialLine, QString()));
    }
};

namespace {

std::unique_ptr<VPNController> controller()
{
    VPNController::Options options;
    options.sudoPath = QStringLiteral("/nonexistent/sudo");
    // No folder: nothing is written or removed.
    options.privateDir = QString();
    const auto fixed = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    options.clock = [fixed] { return fixed; };
    options.wallClock = [] { return QDateTime(QDate(2026, 12, 1), QTime(9, 5, 7)); };
    auto vpn = std::make_unique<VPNController>(std::move(options));
    VPNControllerProbe::start(*vpn);
    return vpn;
}

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_tunnel_output: %s\n", what);
        std::abort();
    }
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

    auto chunked = controller();
    for (qsizetype at = 0, i = 0; at < bytes.size(); ++i) {
        // Sizes from 1 to 64, varying from chunk to chunk.
        const qsizetype length =
            qMin<qsizetype>(1 + (step * (i + 7) * 2654435761u >> 7) % 64, bytes.size() - at);
        VPNControllerProbe::feed(*chunked, bytes.sliced(at, length));
        at += length;
    }
    VPNControllerProbe::finish(*chunked);

    auto whole = controller();
    VPNControllerProbe::feed(*whole, bytes);
    VPNControllerProbe::finish(*whole);

    require(chunked->log() == whole->log(), "the log depends on how the output was cut");
    require(chunked->state() == whole->state(), "the state depends on how the output was cut");
    require(chunked->localIP() == whole->localIP() && chunked->remoteIP() == whole->remoteIP(),
            "the addresses depend on how the output was cut");
    require(chunked->needsAdminPassword() == whole->needsAdminPassword(),
            "the password request depends on how the output was cut");
    require(chunked->stage() == whole->stage(), "the stage depends on how the output was cut");
    require(!whole->log().contains(QChar(0)), "a NUL reached the log");
    require(whole->log().size() <= 2 * VPNController::logLimit, "the log outgrew its limit");
    return 0;
}
