// Renders the program's SVG icon into square PNGs for the icon theme, so the menu, the
// task bar and the software centre get a sharp picture at every size they ask for.
// Usage: render-icon SVG SIZE OUT.PNG

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render-icon SVG SIZE OUT.PNG\n");
        return 2;
    }
    // Rendering needs no window; the offscreen platform works without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString svg = QString::fromLocal8Bit(argv[1]);
    const int size = std::atoi(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);

    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render-icon: %s: not a valid SVG file\n", argv[1]);
        return 1;
    }
    if (size < 1 || size > 4096) {
        std::fprintf(stderr, "render-icon: %s: size must be 1 to 4096 pixels\n", argv[2]);
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(out, "PNG")) {
        std::fprintf(stderr, "render-icon: %s: could not be written\n", argv[3]);
        return 1;
    }
    return 0;
}
