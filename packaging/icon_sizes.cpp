// Writes the application icon into a freedesktop icon theme folder, one PNG per size:
//   pelmora-icon-sizes ICON.ico THEME_FOLDER NAME SIZE...
// gives THEME_FOLDER/SIZExSIZE/apps/NAME.png. A size the .ico holds is copied pixel for
// pixel, since those frames are drawn on their own grid to stay crisp; any other size
// is scaled down smoothly from the nearest larger frame.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <map>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // image format plugins (ICO) are found through it
    QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fputs("usage: pelmora-icon-sizes ICON.ico THEME_FOLDER NAME SIZE...\n", stderr);
        return 2;
    }
    QImageReader reader(args[1]);
    std::map<int, QImage> frames; // by width
    for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i); ++i) {
        const QImage frame = reader.read();
        if (!frame.isNull() && frame.width() == frame.height()) frames[frame.width()] = frame;
    }
    if (frames.empty()) {
        std::fprintf(stderr, "%s: no square icon frames (%s)\n", qPrintable(args[1]),
                     qPrintable(reader.errorString()));
        return 1;
    }
    for (int a = 4; a < args.size(); ++a) {
        bool ok = false;
        const int size = args[a].toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", qPrintable(args[a]));
            return 2;
        }
        auto source = frames.lower_bound(size);
        if (source == frames.end()) --source; // larger than every frame: the largest one
        QImage image = source->second.convertToFormat(QImage::Format_ARGB32);
        if (image.width() != size)
            image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(folder, args[3]);
        if (!QDir().mkpath(folder) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
