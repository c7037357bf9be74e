// Cold start and resident memory of the real zelvo against an empty Qt Widgets tray program built the
// same way, in one run: each is started in turn on the X display given, timed from its start until its
// first window shows painted pixels, and its resident memory read once it has been at rest. For
// reference it also measures the tray program showing one line of text, which loads the fonts.
//
// Usage: bench_start [RUNS]   (9 by default). Needs an X server with a black root window and a
// session bus, e.g. xvfb-run -a -s "-screen 0 1280x1024x24 -br" dbus-run-session -- bench_start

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

struct Sample
{
    double startMs = -1;
    long residentKiB = -1;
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

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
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

Sample run(xcb_connection_t *x, const char *program, const char *argument)
{
    Sample sample;
    const std::string home = makeHome();
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QT_QPA_PLATFORM=", 0))
            env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char *> envp;
    envp.reserve(env.size() + 1);
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const auto start = Clock::now();
    pid_t pid = 0;
    char *argv[] = {const_cast<char *>(program), const_cast<char *>(argument), nullptr};
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program, std::strerror(errno));
        return sample;
    }

    // The first top-level window that is mapped, then its first painted pixels.
    xcb_window_t window = XCB_NONE;
    const auto deadline = start + std::chrono::seconds(20);
    while (sample.startMs < 0 && Clock::now() < deadline) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && window == XCB_NONE) {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (!map->override_redirect)
                    window = map->window;
            }
            free(event);
        }
        if (window != XCB_NONE && painted(x, window))
            sample.startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(250));
    }

    // At rest: the window is up and nothing is asked of the program.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sample.residentKiB = residentKiB(pid);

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
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (xcb_generic_event_t *event = xcb_poll_for_event(x))
        free(event);
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "bench_start needs an X display and a session bus; see the usage at its top\n");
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

    struct Program
    {
        const char *name, *path, *argument;
        std::vector<double> startMs, residentMiB;
    } programs[] = {{"zelvo", ZELVO_PATH, nullptr, {}, {}},
                    {"empty tray program", BASELINE_PATH, nullptr, {}, {}},
                    {"the same showing one line of text", BASELINE_PATH, "--label", {}, {}}};

    // One warm-up each, then the two in turn, so both see the same machine.
    for (Program &program : programs)
        run(x, program.path, program.argument);
    for (int i = 0; i < runs; ++i) {
        for (Program &program : programs) {
            const Sample sample = run(x, program.path, program.argument);
            if (sample.startMs < 0 || sample.residentKiB < 0) {
                std::fprintf(stderr, "%s: no painted window within 20 s\n", program.name);
                return 1;
            }
            program.startMs.push_back(sample.startMs);
            program.residentMiB.push_back(double(sample.residentKiB) / 1024);
        }
    }
    xcb_disconnect(x);

    const Program &zelvo = programs[0], &baseline = programs[1], &text = programs[2];
    std::printf("%d runs each, medians\n", runs);
    std::printf("cold start to the first painted window: zelvo %.0f ms, %s %.0f ms: %.2f times "
                "(target: at most 1.3)\n",
                median(zelvo.startMs), baseline.name, median(baseline.startMs),
                median(zelvo.startMs) / median(baseline.startMs));
    std::printf("resident memory at rest: zelvo %.1f MiB, %s %.1f MiB: %.2f times (target: at most 1.3)\n",
                median(zelvo.residentMiB), baseline.name, median(baseline.residentMiB),
                median(zelvo.residentMiB) / median(baseline.residentMiB));
    std::printf("for reference, %s: %.0f ms, %.1f MiB; zelvo against it: %.2f and %.2f times\n", text.name,
                median(text.startMs), median(text.residentMiB), median(zelvo.startMs) / median(text.startMs),
                median(zelvo.residentMiB) / median(text.residentMiB));
    return 0;
}
