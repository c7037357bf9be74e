// Cold start and weight of the real zelvo against two yardsticks built in the same run: (a) an empty
// Qt Widgets tray program, (b) the same whose window shows one line of text (it loads the fonts, as
// zelvo's window must). Each is started in turn on the X display given, with this program as the
// session's tray (a StatusNotifierWatcher), and timed from its exec until its tray item registers
// and until its first window shows painted pixels; at rest it is weighed (resident and proportional
// memory, shared libraries mapped). A start at login (hidden, in the tray only) is then left idle
// and its wake-ups counted.
//
// Usage: bench_start [RUNS]   (9 by default). Needs an X server with a black root window and a
// session bus, e.g. xvfb-run -a -s "-screen 0 1280x1024x24 -br" dbus-run-session -- bench_start

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The tray: panels that show StatusNotifierItems own this name, and Qt registers its tray icon with
// it. The moment of the registration is kept.
class Watcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered CONSTANT)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion CONSTANT)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items CONSTANT)

public:
    static bool hostRegistered() { return true; }
    static int protocolVersion() { return 0; }
    static QStringList items() { return {}; }

    // The first registration since the reset.
    std::optional<Clock::time_point> registeredAt;

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        if (!registeredAt)
            registeredAt = Clock::now();
        // As a panel does, the item's icon is asked for at once; the answer is not waited for.
        const QString sender = message().service();
        const QString path = service.startsWith(u'/') ? service : QStringLiteral("/StatusNotifierItem");
        QDBusMessage get = QDBusMessage::createMethodCall(service.startsWith(u'/') ? sender : service, path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
        connection().asyncCall(get);
    }
    void RegisterStatusNotifierHost(const QString &service) { (void)service; }

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
};

struct Sample
{
    double paintMs = -1;
    double trayMs = -1;
    long rssKiB = -1;
    long pssKiB = -1;
    int libraries = -1;
    long wakeUps = -1;
};

// A throwaway home with its own configuration, caches and runtime folder, so neither program sees
// the user's settings and zelvo's single-instance socket is its own.
std::string makeHome()
{
    char pattern[] = "/tmp/zelvo-start-XXXXXX";
    const char *home = mkdtemp(pattern);
    if (!home)
        return {};
    for (const char *sub : {"/config", "/cache", "/data", "/runtime"})
        mkdir((std::string(home) + sub).c_str(), 0700);
    return home;
}

// The number after `key` in a "Key:   123 kB" file such as status or smaps_rollup.
long fieldOf(const std::string &path, const std::string &key)
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// The shared objects mapped into the process, each counted once.
int libraries(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> names;
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        const std::string base = path.substr(path.rfind('/') + 1);
        if (base.find(".so") != std::string::npos)
            names.insert(path);
    }
    return int(names.size());
}

// Every time a thread of the process was put back on a processor, whether it gave it up or not.
long contextSwitches(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long sum = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string status = task.path().string() + "/status";
        sum += std::max(0L, fieldOf(status, "voluntary_ctxt_switches:")) +
               std::max(0L, fieldOf(status, "nonvoluntary_ctxt_switches:"));
    }
    return sum;
}

// Whether a row across the middle of the window holds a pixel that is not the black of the root.
bool painted(xcb_connection_t *x, xcb_window_t window)
{
    auto geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    if (!geometry)
        return false;
    const uint16_t width = geometry->width, height = geometry->height;
    free(geometry);
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, int16_t(height / 2), width, 1, ~0u),
        nullptr);
    if (!image)
        return false;
    const uint8_t *data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    const bool any = std::any_of(data, data + length, [](uint8_t byte) { return byte != 0; });
    free(image);
    return any;
}

// Sleeps, answering the tray's calls meanwhile.
void pause(Clock::duration span)
{
    const auto end = Clock::now() + span;
    do {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::microseconds(250), end - Clock::now()));
    } while (Clock::now() < end);
}

double msSince(Clock::time_point start, Clock::time_point then)
{
    return std::chrono::duration<double, std::milli>(then - start).count();
}

enum class Mode
{
    shown,  // timed to its first paint and its tray item, then weighed
    hidden, // started as at login: its wake-ups at rest are counted
};

constexpr auto rest = std::chrono::seconds(2);
constexpr auto idleSpan = std::chrono::seconds(5);

Sample run(xcb_connection_t *x, Watcher &watcher, const char *program, const char *argument, Mode mode)
{
    Sample sample;
    const std::string home = makeHome();
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QT_QPA_PLATFORM=", 0) &&
            entry.rfind("ZELVO_START_HIDDEN=", 0))
            env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    env.push_back("QT_QPA_PLATFORM=xcb");
    if (mode == Mode::hidden)
        env.push_back("ZELVO_START_HIDDEN=1");
    std::vector<char *> envp;
    envp.reserve(env.size() + 1);
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    watcher.registeredAt.reset();
    const auto start = Clock::now();
    pid_t pid = 0;
    char *argv[] = {const_cast<char *>(program), const_cast<char *>(argument), nullptr};
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program, std::strerror(errno));
        return sample;
    }

    // The first top-level window that is mapped, then its first painted pixels; and the tray item.
    xcb_window_t window = XCB_NONE;
    const auto deadline = start + std::chrono::seconds(20);
    const bool wantsPaint = mode == Mode::shown;
    while ((sample.trayMs < 0 || (wantsPaint && sample.paintMs < 0)) && Clock::now() < deadline) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && window == XCB_NONE) {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (!map->override_redirect)
                    window = map->window;
            }
            free(event);
        }
        QCoreApplication::processEvents();
        if (watcher.registeredAt && sample.trayMs < 0)
            sample.trayMs = msSince(start, *watcher.registeredAt);
        if (wantsPaint && sample.paintMs < 0 && window != XCB_NONE && painted(x, window))
            sample.paintMs = msSince(start, Clock::now());
        else
            std::this_thread::sleep_for(std::chrono::microseconds(250));
    }

    // At rest: the window is up and nothing is asked of the program.
    pause(rest);
    const std::string proc = "/proc/" + std::to_string(pid);
    sample.rssKiB = fieldOf(proc + "/status", "VmRSS:");
    sample.pssKiB = fieldOf(proc + "/smaps_rollup", "Pss:");
    sample.libraries = libraries(pid);
    if (mode == Mode::hidden) {
        const long before = contextSwitches(pid);
        pause(idleSpan);
        sample.wakeUps = contextSwitches(pid) - before;
        if (window != XCB_NONE)
            std::fprintf(stderr, "%s showed a window although started hidden\n", program);
    }

    kill(pid, SIGTERM);
    for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    // Events of the window's end belong to this run.
    xcb_flush(x);
    pause(std::chrono::milliseconds(200));
    while (xcb_generic_event_t *event = xcb_poll_for_event(x))
        free(event);
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Program
{
    Program(const char *name_, const char *path_, const char *argument_)
        : name(name_), path(path_), argument(argument_)
    {
    }
    const char *name, *path, *argument;
    std::vector<double> paintMs, trayMs, rssMiB, pssMiB, libraries;
};

void add(Program &program, const Sample &sample)
{
    program.paintMs.push_back(sample.paintMs);
    program.trayMs.push_back(sample.trayMs);
    program.rssMiB.push_back(double(sample.rssKiB) / 1024);
    program.pssMiB.push_back(double(sample.pssKiB) / 1024);
    program.libraries.push_back(sample.libraries);
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "bench_start needs an X display and a session bus; see the usage at its top\n");
        return 2;
    }
    // No display of its own: only the bus.
    QCoreApplication app(argc, argv);
    // Its calls are answered whenever run() looks at the display, and at rest.
    Watcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool registered =
        bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                               QDBusConnection::ExportAllProperties) &&
        bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    if (!registered) {
        std::fprintf(stderr, "cannot be the session's tray: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }

    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    Program programs[] = {{"zelvo", ZELVO_PATH, nullptr},
                          {"(a) empty tray program", BASELINE_PATH, nullptr},
                          {"(b) the same with one label window", BASELINE_PATH, "--label"}};
    Program &zelvo = programs[0], &empty = programs[1], &label = programs[2];

    int failures = 0;
    const auto check = [&failures](const Program &program, const Sample &sample, Mode mode) {
        const bool ok =
            sample.trayMs >= 0 && (mode == Mode::hidden || sample.paintMs >= 0) && sample.rssKiB >= 0;
        if (!ok) {
            std::fprintf(stderr, "%s: no %s within 20 s\n", program.name,
                         sample.trayMs < 0 ? "tray item" : "painted window");
            ++failures;
        }
        return ok;
    };
    // One warm-up each, then the three in turn, so all see the same machine.
    for (Program &program : programs)
        run(x, watcher, program.path, program.argument, Mode::shown);
    for (int i = 0; i < runs && !failures; ++i) {
        for (Program &program : programs) {
            const Sample sample = run(x, watcher, program.path, program.argument, Mode::shown);
            if (check(program, sample, Mode::shown))
                add(program, sample);
        }
    }
    // Started as at login: the tray program shows no window when asked the same.
    std::vector<double> zelvoWakeUps, emptyWakeUps;
    for (int i = 0; i < std::min(runs, 3) && !failures; ++i) {
        const Sample hidden = run(x, watcher, zelvo.path, nullptr, Mode::hidden);
        const Sample yardstick = run(x, watcher, empty.path, "--hidden", Mode::hidden);
        if (check(zelvo, hidden, Mode::hidden) && check(empty, yardstick, Mode::hidden)) {
            zelvoWakeUps.push_back(double(hidden.wakeUps));
            emptyWakeUps.push_back(double(yardstick.wakeUps));
        }
    }
    xcb_disconnect(x);
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    if (failures)
        return 1;

    const auto ratio = [](const std::vector<double> &of, const std::vector<double> &to) {
        return median(of) / median(to);
    };
    std::printf("%d runs each, medians\n", runs);
    std::printf(
        "exec to the first painted window: zelvo %.0f ms, %s %.0f ms: %.2f times (target: at most 1.3)\n",
        median(zelvo.paintMs), label.name, median(label.paintMs), ratio(zelvo.paintMs, label.paintMs));
    std::printf(
        "exec to the tray item registered: zelvo %.0f ms, %s %.0f ms: %.2f times (target: at most 1.3)\n",
        median(zelvo.trayMs), empty.name, median(empty.trayMs), ratio(zelvo.trayMs, empty.trayMs));
    std::printf(
        "resident memory (RSS) at rest: zelvo %.1f MiB, %s %.1f MiB: %.2f times (target: at most 1.3)\n",
        median(zelvo.rssMiB), empty.name, median(empty.rssMiB), ratio(zelvo.rssMiB, empty.rssMiB));
    std::printf("proportional memory (PSS) at rest: zelvo %.1f MiB, %s %.1f MiB: %.2f times\n",
                median(zelvo.pssMiB), empty.name, median(empty.pssMiB), ratio(zelvo.pssMiB, empty.pssMiB));
    std::printf("shared libraries mapped: zelvo %.0f, %s %.0f, %s %.0f\n", median(zelvo.libraries),
                empty.name, median(empty.libraries), label.name, median(label.libraries));
    std::printf("idle wake-ups in %lld s, started at login (tray only): zelvo %.0f (target: 0), %s %.0f\n",
                static_cast<long long>(idleSpan.count()), median(zelvoWakeUps), empty.name,
                median(emptyWakeUps));
    std::printf(
        "for reference, %s: first paint %.0f ms, tray item %.0f ms, RSS %.1f MiB; %s: first paint %.0f ms, "
        "tray item %.0f ms\n",
        empty.name, median(empty.paintMs), median(empty.trayMs), median(empty.rssMiB), label.name,
        median(label.paintMs), median(label.trayMs));
    return 0;
}

#include "bench_start.moc"
