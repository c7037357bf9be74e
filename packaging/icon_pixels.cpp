// Renders the application icon at the sizes a window's icon is given in, as raw premultiplied ARGB
// pixels (zelvo-SIZE.argb in the folder named): the window gets its icon at start from these, with
// no SVG renderer and no image plug-in loaded. Run at build time on the offscreen platform.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: icon_pixels ICON.svg FOLDER SIZE...\n");
        return 2;
    }
    const QIcon icon(arguments[1]);
    const QDir folder(arguments[2]);
    for (const QString &word : arguments.mid(3)) {
        const int size = word.toInt();
        const QImage image = icon.pixmap(QSize(size, size), 1.0)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.size() != QSize(size, size)) {
            std::fprintf(stderr,
                         "icon_pixels: %s gives no %d-pixel image (is Qt's SVG icon engine installed?)\n",
                         qPrintable(arguments[1]), size);
            return 1;
        }
        QFile out(folder.filePath(QStringLiteral("zelvo-%1.argb").arg(size)));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()) !=
                image.sizeInBytes()) {
            std::fprintf(stderr, "icon_pixels: cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
    }
    return 0;
}
