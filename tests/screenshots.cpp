// Renders Zelvo's windows with sample content to PNG files, for people to look at.
// Usage: zelvo_screenshots OUTPUT_DIR [SCENE...]; without scenes, all of them.

#include "AboutPanel.h"
#include "LogTextView.h"
#include "MenuBarLabel.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QThread>

#include <cstdio>
#include <functional>
#include <map>

namespace {

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

bool save(QWidget *widget, const QString &path)
{
    settle();
    return widget->grab().save(path);
}

QString sampleLog()
{
    QString log = QStringLiteral("Connecting to vpn.example.com…\n");
    const char *lines[] = {
        "Dec 21 07:58:32 sstpc[11927]: Resolved vpn.example.com to 127.0.0.1",
        "Dec 21 07:58:32 sstpc[11927]: Connected to 127.0.0.1",
        "Dec 21 07:58:33 sstpc[11927]: Sending Connect-Request Message",
        "Dec 21 07:58:33 sstpc[11927]: Connection Established",
        "Using interface ppp0",
        "Connect: ppp0 <--> /dev/pts/3",
        "CHAP authentication succeeded",
        "local  IP address 10.0.0.17",
        "remote IP address 10.0.0.1",
    };
    for (int round = 0; round < 3; ++round)
        for (const char *line : lines)
            log += QString::fromUtf8(line) + u'\n';
    log += QStringLiteral("[Disconnected]\n\n");
    return log;
}

bool logView(const QString &path)
{
    LogTextView view;
    view.resize(640, 300);
    view.show();
    view.setText(sampleLog());
    return save(&view, path);
}

bool about(const QString &path)
{
    AboutPanel::show();
    settle();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(AboutPanel::objectName) && widget->isVisible()) {
            const bool ok = save(widget, path);
            widget->close();
            return ok;
        }
    }
    return false;
}

// Each state's tray icon at every size, on a light and on a dark panel.
bool trayIcons(const QString &path)
{
    const VPNController::State states[] = {VPNController::State::disconnected,
                                           VPNController::State::connecting, VPNController::State::connected};
    const int gap = 8;
    int rowWidth = gap;
    for (int size : MenuBarLabel::iconSizes)
        rowWidth += size + gap;
    const int rowHeight = 48 + 2 * gap;
    const qreal ratio = 2.0;
    QImage image(QSize(rowWidth, 2 * 3 * rowHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    int y = 0;
    for (const QColor &panel : {QColor(0xf2, 0xf2, 0xf2), QColor(0x22, 0x22, 0x22)}) {
        for (VPNController::State state : states) {
            painter.fillRect(QRect(0, y, rowWidth, rowHeight), panel);
            int x = gap;
            for (int size : MenuBarLabel::iconSizes) {
                painter.drawPixmap(QPoint(x, y + gap + 48 - size),
                                   MenuBarLabel::pixmap(MenuBarLabel::text(state), size, ratio));
                x += size + gap;
            }
            y += rowHeight;
        }
    }
    painter.end();
    return image.save(path);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setWindowIcon(AboutPanel::applicationIcon());

    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: zelvo_screenshots OUTPUT_DIR [SCENE...]\n");
        return 2;
    }
    const QDir out(args[1]);
    QDir().mkpath(out.path());

    const std::map<QString, std::function<bool(const QString &)>> scenes{
        {QStringLiteral("log-view"), logView},
        {QStringLiteral("about"), about},
        {QStringLiteral("tray-icons"), trayIcons},
    };
    QStringList wanted = args.mid(2);
    if (wanted.isEmpty())
        for (const auto &[name, render] : scenes)
            wanted.append(name);

    int failures = 0;
    for (const QString &name : wanted) {
        const auto scene = scenes.find(name);
        const QString path = out.filePath(name + QStringLiteral(".png"));
        if (scene == scenes.end()) {
            std::fprintf(stderr, "unknown scene: %s\n", qPrintable(name));
            ++failures;
        } else if (!scene->second(path)) {
            std::fprintf(stderr, "could not render %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    return failures == 0 ? 0 : 1;
}
