// Gallery views of the design system: marks, readouts, buttons, pickers, icons, trees and layouts.
#include "Gallery.h"
#include "GalleryFixtures.h"

#include "App/Design/AmberButton.h"
#include "App/Design/AppIcons.h"
#include "App/Design/BetaBadge.h"
#include "App/Design/ContentUnavailable.h"
#include "App/Design/EvidenceGrid.h"
#include "App/Design/FlowLayout.h"
#include "App/Design/FreeButton.h"
#include "App/Design/Hero.h"
#include "App/Design/IconView.h"
#include "App/Design/InfoButton.h"
#include "App/Design/ModePicker.h"
#include "App/Design/ProgressView.h"
#include "App/Design/Readout.h"
#include "App/Design/RowGroup.h"
#include "App/Design/Switch.h"
#include "App/Design/Tree.h"
#include "App/Design/TreeView.h"
#include "App/Design/VerdictMark.h"
#include "App/Navigation/Nav.h"

#include <QLabel>

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// The amber ground of a selected row, for marks and readouts drawn on it.
class SelectedGround : public QWidget {
protected:
    // Resolves the colour against the widget's own palette at each paint, so a changed palette
    // shows at the next one. The painter is a temporary and is gone at the end of the statement,
    // before the marks on top are drawn.
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), RVColor::rvSignalFill().resolve(palette()));
    }
};

// Puts the given widgets side by side on the amber ground. The layout makes the ground their
// parent, so each widget must be a fresh one that stands nowhere else; the ground then deletes
// them with itself.
QWidget* selectedRow(const QList<QWidget*>& widgets)
{
    auto* ground = new SelectedGround;
    auto* layout = new QHBoxLayout(ground);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(16);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    // The stretch takes the spare width, so the widgets keep to the left at their own size and the
    // amber runs on to the right edge.
    layout->addStretch(1);
    return ground;
}

// Shows a button as if the pointer had come onto it, without a real pointer. The event is
// delivered directly and handled before sendEvent returns, so it can live on the stack. No leave
// event follows, so nothing here ends the hover. Returns the same button, so the call can stand
// inside a caption.
QWidget* hovered(AmberButton* button)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(button, &enter);
    return button;
}

// The gallery's one navigation state, for info buttons.
Nav* nav()
{
    // Made on the first call and kept until the program ends, so the info buttons can hold the
    // plain pointer; none of them owns it.
    static Nav shared;
    return &shared;
}

// A label in a given font. The default font is asked for anew at each call that leaves it out, not
// once for the whole program.
QLabel* text(const QString& words, const QFont& font = RVFont::rvBody())
{
    auto* label = new QLabel(words);
    label->setFont(font);
    return label;
}

// A row of a row group: an icon, a name and a verdict, with the padding rows bring.
QWidget* groupRow(const IconRef& ref, const QString& name, Tone tone)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // These margins decide where a divider should begin: 16 to the icon, 28 for the icon and 16 of
    // spacing put the name at 60, the inset the row group's first caption gives. Change one of the
    // three and the default divider no longer lines up with the names.
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(16);
    layout->addWidget(new IconView(ref, 28));
    // The name alone stretches, which pushes the verdict to the right edge, so the verdicts of a
    // group end at the same place however long the names are.
    layout->addWidget(text(name), 1);
    layout->addWidget(new VerdictMark(tone));
    return row;
}

} // namespace

MIREV_GALLERY_VIEW("design.verdict-marks", 520, 0)
{
    QList<QWidget*> plain;
    QList<QWidget*> amber;
    // Goes through the tones as Tones lists them, so a tone added there turns up in both rows.
    // Each tone needs two marks, because a widget can have only one parent and the second one goes
    // onto the amber ground.
    for (Tone tone : Tones::allCases()) {
        plain.append(new VerdictMark(tone));
        auto* onRow = new VerdictMark(tone);
        // A mark doesn't find out by itself that it stands on amber; the prominence has to be set
        // by whoever places it there.
        onRow->setProminence(Prominence::increased);
        amber.append(onRow);
    }
    return Gallery::column({
        Gallery::captioned(QStringLiteral("the four verdicts"), Gallery::row(plain, 16, 0)),
        Gallery::captioned(QStringLiteral("with words given"),
                           Gallery::row({ new VerdictMark(Tone::safe, QStringLiteral("ends")),
                                            new VerdictMark(Tone::never, QStringLiteral("kept running")) },
                                        16, 0)),
        Gallery::captioned(QStringLiteral("inside a selected row"), selectedRow(amber)),
    });
}

// Each state is set on a button of its own by direct calls, so that all of them can be seen at
// once without a click or a running Free. The same words at rest, hovered and pressed leave only
// the state to compare.
MIREV_GALLERY_VIEW("design.amber-button", 520, 0)
{
    auto* pressed = new AmberButton(QStringLiteral("Free 1,432 MB"));
    // Holds the button down without a press or a release, so no click comes of it.
    pressed->setDown(true);
    auto* disabled = new AmberButton(QStringLiteral("Nothing to free"));
    disabled->setEnabled(false);
    auto* disabledHovered = new AmberButton(QStringLiteral("Nothing to free"));
    disabledHovered->setEnabled(false);
    // The button is disabled before the pointer arrives, so this shows how a button that is
    // already off answers a hover.
    hovered(disabledHovered);
    // Busy and disabled are two separate settings, and a running button has both: the first for
    // its look, the second to keep further clicks out.
    auto* busy = new AmberButton(QStringLiteral("Ending 5 processes…"));
    busy->setBusy(true);
    busy->setEnabled(false);
    return Gallery::column({
        Gallery::row({
            Gallery::captioned(QStringLiteral("at rest"), new AmberButton(QStringLiteral("Free 1,432 MB"))),
            Gallery::captioned(QStringLiteral("hovered"), hovered(new AmberButton(QStringLiteral("Free 1,432 MB")))),
            Gallery::captioned(QStringLiteral("pressed"), pressed),
        }, 16, 0),
        Gallery::row({
            Gallery::captioned(QStringLiteral("disabled"), disabled),
            Gallery::captioned(QStringLiteral("disabled, hovered"), disabledHovered),
            Gallery::captioned(QStringLiteral("running"), busy),
        }, 16, 0),
        Gallery::captioned(QStringLiteral("large: fills the width"), new AmberButton(QStringLiteral("Free 1,432 MB"), true)),
    });
}

MIREV_GALLERY_VIEW("design.readouts", 520, 0)
{
    // The readouts for the amber row are made ahead, since the prominence must be set on them
    // before they go into the list. They carry the same amount and size as each other, so only
    // live against pending differs.
    auto* selectedLive = new Readout(QStringLiteral("1.4"), QStringLiteral("GB"), 22, Readout::State::live);
    selectedLive->setProminence(Prominence::increased);
    auto* selectedPending = new Readout(QStringLiteral("1.4"), QStringLiteral("GB"), 22, Readout::State::pending);
    selectedPending->setProminence(Prominence::increased);
    return Gallery::column({
        Gallery::row({
            Gallery::captioned(QStringLiteral("live, 40"), new Readout(QStringLiteral("1.4"), QStringLiteral("GB"), 40, Readout::State::live)),
            Gallery::captioned(QStringLiteral("resolved, 40"), new Readout(QStringLiteral("850"), QStringLiteral("MB"), 40, Readout::State::resolved)),
            Gallery::captioned(QStringLiteral("pending, 40"), new Readout(QStringLiteral("1.4"), QStringLiteral("GB"), 40, Readout::State::pending)),
        }, 24, 0),
        Gallery::captioned(QStringLiteral("inside a selected row: live and pending, 22"),
                           selectedRow({ selectedLive, selectedPending })),
    });
}

MIREV_GALLERY_VIEW("design.mode-picker", 360, 0)
{
    // An option pairs a value with the words shown for it. The values here are strings and those
    // of the spans are numbers; the picker is told its selection by value, not by position, so 8
    // selects the second span.
    const QList<ModePicker::Option> modes { { QStringLiteral("cards"), QStringLiteral("Cards") },
                                            { QStringLiteral("map"), QStringLiteral("Map") } };
    const QList<ModePicker::Option> spans { { 24, QStringLiteral("24 hours") }, { 8, QStringLiteral("8 days") } };
    // The last picker is given a value that no option has, the case of a stored choice that is no
    // longer offered.
    return Gallery::column({
        Gallery::captioned(QStringLiteral("cards selected"), new ModePicker(modes, QStringLiteral("cards"))),
        Gallery::captioned(QStringLiteral("second of two"), new ModePicker(spans, 8)),
        Gallery::captioned(QStringLiteral("a value among none of the options"), new ModePicker(modes, QStringLiteral("list"))),
    });
}

MIREV_GALLERY_VIEW("design.icon-tiles", 560, 0)
{
    const Snapshot snap = GalleryFixtures::snapshot();
    QList<QWidget*> tiles;
    for (const QString& group : { QStringLiteral("Gallery Browser"), QStringLiteral("postgres"), QStringLiteral("zsh"),
                                  QStringLiteral("node: vite"), QStringLiteral("[0] cupsd") }) {
        // The icon is worked out from the group's name together with the processes of the sample,
        // so the names listed above have to match the fixture's groups; the tile's caption is the
        // same name.
        const IconRef ref = AppIcons::ref(group, snap.processes);
        tiles.append(Gallery::captioned(group, new IconView(ref, 28)));
    }
    QList<QWidget*> sizes;
    for (qreal size : { 16.0, 22.0, 28.0, 44.0 })
        sizes.append(new IconView(IconRef::symbol(QStringLiteral("terminal")), size));
    // With an empty process list only the name is left to find the icon by.
    sizes.append(new IconView(AppIcons::ref(QStringLiteral("Gallery Browser"), {}), 44));
    // The path leads to no desktop entry, so the icon view has to fall back on its generic icon.
    sizes.append(new IconView(IconRef::app(QStringLiteral("/nowhere/gone.desktop")), 44));
    QList<QWidget*> shades;
    // The swatch is coloured with the palette of the view being drawn, and its caption is the
    // opacity for the same symbol as a bare number, so colour and figure can be checked against
    // each other. The empty name is the edge case.
    for (const IconRef& ref : { IconRef::symbol(QString()), IconRef::symbol(QStringLiteral("a")), IconRef::symbol(QStringLiteral("b")) }) {
        QWidget* swatch = Gallery::swatch(AppIcons::tint(ref, gallery.palette), QSize(44, 16));
        shades.append(Gallery::captioned(QStringLiteral("%1").arg(AppIcons::tintOpacity(ref)), swatch));
    }
    return Gallery::column({
        Gallery::captioned(QStringLiteral("an application, a database, a shell, code, another user's group"),
                           Gallery::row(tiles, 20, 0)),
        Gallery::captioned(QStringLiteral("sizes 16, 22, 28, 44; an app icon at 44; a missing entry's generic icon"),
                           Gallery::row(sizes, 12, 0)),
        Gallery::captioned(QStringLiteral("tints: empty, a, b"), Gallery::row(shades, 12, 0)),
    });
}

MIREV_GALLERY_VIEW("design.hero", 720, 0)
{
    // Builds a new box on each call, because two of the heroes have one and a widget can stand in
    // only one place.
    auto trailing = [] {
        auto* box = new QWidget;
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // Both callbacks are empty: the button looks and reacts as on the page, but a click frees
        // nothing and quits nothing.
        auto* free = new FreeOrQuitButton(false, [] { }, [](const Finding&) { });
        const Snapshot snap = GalleryFixtures::snapshot();
        // The button takes what it shows from this call: the sample, no Free running and nothing
        // done yet.
        free->setState(snap, std::nullopt, {});
        layout->addWidget(free);
        layout->addWidget(new InfoButton(Info::page(Destination::diagnosis), nav()));
        return box;
    };
    auto* live = new Hero({ QStringLiteral("1.4"), QStringLiteral("GB"), true, 40, QStringLiteral("you can free"),
                            QStringLiteral("Only what is safe. Quit chrome yourself for the rest.") },
                          trailing());
    // No line below and no trailing widget: the hero with only its number and label, to see that
    // nothing is left standing empty.
    auto* big = new Hero({ QStringLiteral("850"), QStringLiteral("MB"), false, 56, QStringLiteral("reclaimed this week"),
                           std::nullopt });
    // Long enough to need more than two lines in a view 720 wide, and with a trailing button that
    // takes part of the width away from it. The underscore is there because long is a keyword.
    auto* long_ = new Hero({ QStringLiteral("12.3"), QStringLiteral("GB"), false, 40, QStringLiteral("in caches and build folders"),
                             QStringLiteral("Scanned your home folder: caches of package managers, browsers for automation, idle agent "
                                            "transcripts and build folders untouched for 30 days. Ticked folders move to the Trash, "
                                            "where you can still take them back.") },
                           trailing());
    auto* column = Gallery::column({ Gallery::captioned(QStringLiteral("live, 40, with a line and a trailing button"), live),
                                     Gallery::captioned(QStringLiteral("resolved, 56: 32 points above"), big),
                                     Gallery::captioned(QStringLiteral("a long line: two lines, then cut"), long_) },
                                   12, 0);
    return column;
}

MIREV_GALLERY_VIEW("design.row-group", 520, 0)
{
    // Dividers are rows like the others and have to be added by hand, between two rows and not
    // after the last; the group is not asked to place them.
    auto* group = new RowGroup;
    const Snapshot snap = GalleryFixtures::snapshot();
    group->addRow(groupRow(AppIcons::ref(QStringLiteral("node: vite"), snap.processes), QStringLiteral("Dev server left behind"), Tone::safe));
    group->addRow(new RowDivider);
    group->addRow(groupRow(AppIcons::ref(QStringLiteral("Gallery Browser"), snap.processes), QStringLiteral("Gallery Browser"), Tone::caution));
    group->addRow(new RowDivider);
    group->addRow(groupRow(AppIcons::ref(QStringLiteral("postgres"), snap.processes), QStringLiteral("postgres"), Tone::never));
    // Here the divider starts at 16, where the icons start, instead of under the names.
    auto* narrow = new RowGroup;
    narrow->addRow(groupRow(IconRef::symbol(QStringLiteral("gearshape")), QStringLiteral("Pause when hot"), Tone::advice));
    narrow->addRow(new RowDivider(16));
    narrow->addRow(groupRow(IconRef::symbol(QStringLiteral("terminal")), QStringLiteral("Restart extension host"), Tone::safe));
    return Gallery::column({ Gallery::captioned(QStringLiteral("dividers inset 60"), group),
                             Gallery::captioned(QStringLiteral("dividers inset 16"), narrow) });
}

MIREV_GALLERY_VIEW("design.free-buttons", 560, 0)
{
    const Snapshot snap = GalleryFixtures::snapshot();
    const Snapshot quitOnly = GalleryFixtures::quitOnlySnapshot();
    // Makes one button for a given sample, running text and list of finished findings. These three
    // are all that tells the buttons of this view apart, besides the large form; the callbacks do
    // nothing.
    auto make = [](const Snapshot& s, std::optional<QString> running, QStringList done, bool large = false) {
        auto* button = new FreeOrQuitButton(large, [] { }, [](const Finding&) { });
        button->setState(s, running, done);
        return button;
    };
    // Takes the id from the fixture instead of spelling it out, so the button's done list names
    // the very finding its sample holds. With no findings, value(0) gives an empty Finding rather
    // than reading past the end.
    const QString chrome = quitOnly.findings.value(0).id;
    return Gallery::column({
        Gallery::row({ Gallery::captioned(QStringLiteral("Free"), make(snap, std::nullopt, {})),
                       Gallery::captioned(QStringLiteral("running"), make(snap, QStringLiteral("Ending 5 processes…"), {})),
                       Gallery::captioned(QStringLiteral("nothing to free"), make(GalleryFixtures::calmSnapshot(), std::nullopt, {})) },
                     16, 0),
        Gallery::row({ Gallery::captioned(QStringLiteral("only quitting helps"), make(quitOnly, std::nullopt, {})),
                       Gallery::captioned(QStringLiteral("quit while a Free runs"), make(quitOnly, QStringLiteral("Ending…"), {})),
                       Gallery::captioned(QStringLiteral("quit already done"), make(quitOnly, std::nullopt, { chrome })) },
                     16, 0),
        Gallery::captioned(QStringLiteral("large"), make(snap, std::nullopt, {}, true)),
        Gallery::row({ Gallery::captioned(QStringLiteral("info button"), new InfoButton(Info::autopilot(), nav())),
                       Gallery::captioned(QStringLiteral("beta badge"), new BetaBadge) },
                     24, 0),
    });
}

MIREV_GALLERY_VIEW("design.tree", 460, 0)
{
    const Snapshot snap = GalleryFixtures::snapshot();
    // The roots are pids of the fixture's processes, given in the order the trees should come; the
    // last number is the most lines to draw. The second view lowers it to 6 for a root with more
    // below it, to show the cut.
    auto* view = new TreeView(Tree::lines({ 4711, 4120 }, snap.processes, 12));
    auto* capped = new TreeView(Tree::lines({ 900 }, snap.processes, 6));
    return Gallery::column({ Gallery::captioned(QStringLiteral("two roots: a dev server left behind and an agent session"), view),
                             Gallery::captioned(QStringLiteral("the user's service manager, capped at 6 lines"), capped) });
}

MIREV_GALLERY_VIEW("design.evidence-grid", 480, 0)
{
    const Snapshot snap = GalleryFixtures::snapshot();
    // Finds a finding of the sample by its id and returns a copy, so the caller may change it
    // without touching the sample. An id the fixture doesn't have gives an empty Finding, which
    // draws a bare grid instead of failing.
    auto find = [&snap](const QString& id) {
        for (const Finding& f : snap.findings)
            if (f.id == id)
                return f;
        return Finding();
    };
    // The same leftover, but its remedy names a pid that the sample doesn't hold, as when the
    // process has ended since. There is no tree to draw then, and with the starter removed as
    // well, the grid has only the evidence text to go by.
    Finding gone = find(QStringLiteral("orphan:4711"));
    gone.remedy = Remedy::killTrees({ 9999 });
    gone.startedBy.reset();
    return Gallery::column({
        Gallery::captioned(QStringLiteral("a leftover dev server: started by, its tree"), new EvidenceGrid(find(QStringLiteral("orphan:4711")), snap)),
        Gallery::captioned(QStringLiteral("its root gone from the sample: the evidence pieces"), new EvidenceGrid(gone, snap)),
        Gallery::captioned(QStringLiteral("a browser to quit"), new EvidenceGrid(find(QStringLiteral("holder:chrome")), snap)),
        Gallery::captioned(QStringLiteral("advice"), new EvidenceGrid(find(QStringLiteral("thrash")), snap)),
    });
}

MIREV_GALLERY_VIEW("design.flow-layout", 300, 0)
{
    auto* legend = new QWidget;
    // The layout is given the legend as its parent, and the entries added below become children of
    // the legend. The caption's 268 is the view's width of 300 less 32.
    auto* flow = new FlowLayout(16, 4, legend);
    for (const QString& entry : { QStringLiteral("Apps"), QStringLiteral("Free can give back"), QStringLiteral("Quit gives back"),
                                  QStringLiteral("Leftovers"), QStringLiteral("Swap"), QStringLiteral("Everything else") }) {
        // Mark and words share one widget, so the flow layout moves them to the next line
        // together; added one by one, a mark could end a line and its words begin the next.
        auto* item = new QWidget;
        auto* layout = new QHBoxLayout(item);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        QWidget* mark = Gallery::swatch(RVColor::rvSignalFill().resolve(gallery.palette), QSize(10, 10));
        layout->addWidget(mark);
        layout->addWidget(text(entry, RVFont::rvCaption()));
        flow->addWidget(item);
    }
    return Gallery::column({ Gallery::captioned(QStringLiteral("a legend wrapping at 268 points"), legend) });
}

MIREV_GALLERY_VIEW("design.switch", 420, 0)
{
    // Covers the four pairs of on and enabled. Setting the check from code also works on a switch
    // that is disabled, so on and disabled can be shown too; only the user is kept from changing
    // it.
    auto make = [](bool on, bool enabled) {
        auto* toggle = new Switch;
        toggle->setChecked(on);
        toggle->setEnabled(enabled);
        return toggle;
    };
    return Gallery::row({
        Gallery::captioned(QStringLiteral("off"), make(false, true)),
        Gallery::captioned(QStringLiteral("on"), make(true, true)),
        Gallery::captioned(QStringLiteral("off, disabled"), make(false, false)),
        Gallery::captioned(QStringLiteral("on, disabled"), make(true, false)),
    });
}

MIREV_GALLERY_VIEW("design.page-states", 520, 0)
{
    auto* empty = new ContentUnavailable(QStringLiteral("Collecting"), QStringLiteral("clock"),
                                         QStringLiteral("History fills in hour by hour. Check back soon."));
    // A set size gives each state the room it would have on a page, so its place within that room
    // can be seen; left to itself it could shrink to its words.
    empty->setFixedSize(480, 200);
    auto* busy = new ProgressView(QStringLiteral("Reading the log…"));
    busy->setFixedSize(480, 120);
    return Gallery::column({ Gallery::captioned(QStringLiteral("content unavailable"), empty),
                             Gallery::captioned(QStringLiteral("progress"), busy) });
}
