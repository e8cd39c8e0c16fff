// Tests that every symbol name the screens can ask for has a bundled picture.
#include "App/Design/AppIcons.h"
#include "App/Design/CardFace.h"
#include "App/Design/Symbols.h"
#include "App/History/HistoryFigures.h"
#include "App/Shell/Nav.h"
#include "Core/Diagnoser.h"
#include "Core/Usage.h"
#include "FindingFixtures.h"
#include "TestSupport.h"

#include <QFile>
#include <QImage>
#include <QSet>

namespace {

// Whether any pixel of the picture shows something.
bool drawn(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// The names the views pass to the symbols directly.
const QStringList viewNames {
    QStringLiteral("gearshape"),                 // settings link, settings tab, a bracketed group
    QStringLiteral("slider.horizontal.3"),       // settings tab
    QStringLiteral("pin"),                       // settings tab
    QStringLiteral("pin.fill"),                  // a kept program
    QStringLiteral("info.circle"),               // info button, settings tab
    QStringLiteral("folder"),                    // about pane, disk rows
    QStringLiteral("bell"),                      // alerts on / not set up
    QStringLiteral("bell.slash"),                // notifications off
    QStringLiteral("magnifyingglass"),           // search field, no results
    QStringLiteral("checkmark.circle"),          // nothing to show, nothing to clean
    QStringLiteral("checkmark.circle.fill"),     // a fix done
    QStringLiteral("exclamationmark.circle"),    // a fix left running
    QStringLiteral("exclamationmark.circle.fill"), // not fine
    QStringLiteral("exclamationmark.triangle"),  // the scan stopped
    QStringLiteral("ellipsis"),                  // the panel's more button
    QStringLiteral("eye"),                       // what is watched
    QStringLiteral("clock"),                     // history collecting
    QStringLiteral("airplane"),                  // autopilot still learning
    QStringLiteral("person.2"),                  // no sessions
};

} // namespace

class TestSymbols : public QObject {
    Q_OBJECT
private slots:
    void everyNameHasAPicture_data()
    {
        using namespace FindingFixtures;
        QTest::addColumn<QString>("name");
        QSet<QString> seen;
        auto add = [&seen](const QString& where, const QString& name) {
            if (name.isEmpty() || seen.contains(name))
                return;
            seen.insert(name);
            QTest::newRow(qPrintable(where + QStringLiteral(": ") + name)) << name;
        };

        for (Destination d : Destinations::allCases())
            add(QStringLiteral("sidebar"), Destinations::symbol(d));

        // Each finding kind's card, with no process behind it, shows a symbol.
        const Snapshot empty = snapshot({});
        for (const QString& kind : Usage::findingKinds()) {
            const CardFace face(finding(kind, Remedy::advice(QStringLiteral("Wait")), 0, QStringLiteral("x holds 1 GB")),
                                empty);
            if (face.icon.kind == IconRef::Kind::symbol)
                add(QStringLiteral("finding ") + kind, face.icon.text);
        }

        for (const QString& db : Diagnoser::databases())
            add(QStringLiteral("database"), AppIcons::symbol(db));
        add(QStringLiteral("shell"), AppIcons::symbol(QStringLiteral("zsh")));
        add(QStringLiteral("code"), AppIcons::symbol(QStringLiteral("node")));

        for (const QString& cause : { QStringLiteral("db:postgres"), QStringLiteral("automation:chrome:1"),
                                      QStringLiteral("orphan:4711") }) {
            HistoryData::Lane lane;
            lane.cause = cause;
            lane.label = cause.section(QLatin1Char(':'), 1, 1);
            add(QStringLiteral("lane ") + cause, HistoryFigures::laneLook(lane).icon);
        }

        for (const QString& name : viewNames)
            add(QStringLiteral("view"), name);
    }

    void everyNameHasAPicture()
    {
        QFETCH(QString, name);
        Symbols::icon(name);   // loads the bundled pictures
        QVERIFY2(QFile::exists(QStringLiteral(":/symbols/%1.svg").arg(name)), qPrintable(name));
        QVERIFY(drawn(Symbols::pixmap(name, 16, Qt::black)));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestSymbols)
#include "tst_app_symbols.moc"
