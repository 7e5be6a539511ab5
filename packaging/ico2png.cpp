// ico2png ICON.ico IMAGE.png SIZE: writes the largest picture of an icon file as a square PNG of SIZE pixels,
// for the desktop's icon theme.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool nombre = false;
    const int taille = arguments.value(3).toInt(&nombre);
    if (arguments.size() != 4 || !nombre || taille <= 0) {
        std::fputs("Usage : ico2png ICONE.ico IMAGE.png TAILLE\n", stderr);
        return 2;
    }
    QImageReader lecteur(arguments[1]);
    QImage meilleure;
    do {
        const QImage image = lecteur.read();
        if (image.width() > meilleure.width())
            meilleure = image;
    } while (lecteur.jumpToNextImage());
    if (meilleure.isNull()) {
        std::fprintf(stderr, "%s : icône illisible (%s)\n", qPrintable(arguments[1]),
                     qPrintable(lecteur.errorString()));
        return 1;
    }
    const QImage image = meilleure.scaled(taille, taille, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!image.save(arguments[2], "PNG")) {
        std::fprintf(stderr, "%s : écriture impossible\n", qPrintable(arguments[2]));
        return 1;
    }
    return 0;
}
