// keystrel-demo-art: paints the demo program folder's Slate skin, light
// status images and album covers.
//
//     keystrel-demo-art [--sheet FILE.png] OUTDIR
//
// writes OUTDIR/images/*.png, OUTDIR/skin/Slate/*.png (plus a README) and
// OUTDIR/covers/*.png;
// --sheet also writes a review sheet with every picture on one image.
#include "artwork.h"
#include "contact_sheet.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

namespace {

int failWith(const QString &message)
{
    std::fprintf(stderr, "keystrel-demo-art: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Painting text needs a GUI application but never a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("keystrel-demo-art"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Paints the demo skin and status pictures of Keystrel."));
    parser.addHelpOption();
    const QCommandLineOption sheetOption(QStringLiteral("sheet"),
                                         QStringLiteral("Also write a review sheet of all pictures to <file>."),
                                         QStringLiteral("file"));
    parser.addOption(sheetOption);
    parser.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Program folder to write into."));
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return failWith(QStringLiteral("usage: keystrel-demo-art [--sheet FILE.png] OUTDIR"));

    const std::vector<keystrel::art::Picture> pictures = keystrel::art::paintPictures();
    QString error;
    if (!keystrel::art::writePictures(positional.first(), pictures, &error))
        return failWith(error);

    if (parser.isSet(sheetOption)) {
        const QString sheetPath = parser.value(sheetOption);
        if (!keystrel::art::contactSheet(pictures).save(sheetPath, "PNG"))
            return failWith(QStringLiteral("cannot write %1").arg(sheetPath));
    }
    return 0;
}
