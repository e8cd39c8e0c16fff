// mirev-gallery: renders every registered view from fixture data into PNG files, light and dark.
#include "Gallery.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Returns the exit status itself, so main can return the call directly. Status 2 means a bad
// command line, here and for a pattern that names no view; 1 is kept for output that could not be
// written.
int usage()
{
    std::fputs("usage: mirev-gallery OUT_DIR [--scale N] [--list] [VIEW…]\n"
                "  VIEW: a view's name, an area (\"design\"), or a pattern with * (\"design.amber*\")\n",
                stderr);
    return 2;
}

// An area matches only up to a dot: "design" takes "design.amber" but not "designer.amber".
bool matches(const QString& pattern, const QString& name)
{
    if (pattern == name || name.startsWith(pattern + QLatin1Char('.')))
        return true;
    if (!pattern.contains(QLatin1Char('*')))
        return false;
    // The converted expression is anchored, so the pattern must cover the whole name:
    // "design.amber*" takes "design.amberDark" but not "old.design.amber".
    const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern));
    return wildcard.match(name).hasMatch();
}

// Shows the view on the content ground at its size and saves the picture.
bool render(const Gallery::View& view, Appearance appearance, const QString& folder)
{
    const QPalette palette = Gallery::palette(appearance);
    // Set before the host and the view are built, so both are constructed under this appearance;
    // the next render replaces it.
    QApplication::setPalette(palette);
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.setBackgroundRole(QPalette::Base);
    host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout hands the view to host as its child, so it is destroyed with host when render
    // returns.
    layout->addWidget(view.make(Gallery::Context { appearance, palette }));
    layout->activate();

    // A width or height of zero or less means unspecified. The width is settled first because the
    // height may depend on it, as with wrapped text.
    int width = view.size.width() > 0 ? view.size.width() : host.sizeHint().width();
    int height = view.size.height();
    if (height <= 0)
        height = host.hasHeightForWidth() ? host.heightForWidth(width) : host.sizeHint().height();
    host.resize(qMax(1, width), qMax(1, height));
    host.show();
    // Lets pending layout and polish events run, so the grab shows the settled view.
    QCoreApplication::processEvents();
    const QString file = QDir(folder).filePath(
        view.name + (appearance == Appearance::light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png")));
    if (!host.grab().save(file)) {
        std::fprintf(stderr, "mirev-gallery: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QString folder;
    QStringList patterns;
    QByteArray scale = "2";
    bool list = false;
    // The first plain argument is the folder unless --list came before it, so "--list design"
    // reads design as a pattern. A trailing --scale without a value falls through to usage().
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--list"))
            list = true;
        else if (arg == QLatin1String("--scale") && i + 1 < argc)
            scale = argv[++i];
        else if (arg.startsWith(QLatin1Char('-')))
            return usage();
        else if (folder.isEmpty() && !list)
            folder = arg;
        else
            patterns.append(arg);
    }
    if (folder.isEmpty() && !list)
        return usage();

    // Fixtures only: a private home, and desktop entries and icons from the gallery's data folder.
    TestSupport::isolate();
    qputenv("XDG_DATA_DIRS", MIREV_GALLERY_DATA);
    // Qt reads the platform and scale variables while QApplication is constructed, so they must be
    // set above it. A platform chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", scale);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    // Follows the registry's order, not that of the arguments, and a view that fits two patterns
    // is still taken once.
    QList<Gallery::View> chosen;
    for (const Gallery::View& view : Gallery::views())
        if (patterns.isEmpty()
            || std::any_of(patterns.cbegin(), patterns.cend(), [&](const QString& p) { return matches(p, view.name); }))
            chosen.append(view);
    // Each pattern has to find something, so one mistyped name stops the run before a folder or
    // picture is made.
    for (const QString& pattern : patterns)
        if (std::none_of(chosen.cbegin(), chosen.cend(), [&](const Gallery::View& v) { return matches(pattern, v.name); })) {
            std::fprintf(stderr, "mirev-gallery: no view %s (--list names them)\n", qPrintable(pattern));
            return 2;
        }
    if (list) {
        for (const Gallery::View& view : chosen)
            std::printf("%s\n", qPrintable(view.name));
        return 0;
    }

    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "mirev-gallery: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // render stands left of && below, so it still runs after a failure and the remaining pictures
    // are written.
    bool ok = true;
    for (const Gallery::View& view : chosen)
        for (Appearance appearance : { Appearance::light, Appearance::dark })
            ok = render(view, appearance, folder) && ok;
    return ok ? 0 : 1;
}
