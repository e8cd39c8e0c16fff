// MenuBarPanel: the panel under the tray icon — header, the sample's state, findings, autopilot rows and footer.
#include "App/Panel/MenuBarPanel.h"

#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/FreeButton.h"
#include "App/Design/Glyph.h"
#include "App/Design/MemoryBar.h"
#include "App/Design/MemoryPicture.h"
#include "App/Design/PopupKeeper.h"
#include "App/Design/Readout.h"
#include "App/Design/ResultMark.h"
#include "App/Design/Symbols.h"
#include "App/Design/Words.h"
#include "App/Panel/Actions.h"
#include "App/Panel/AutopilotRows.h"
#include "App/Panel/Feedback.h"
#include "App/Panel/PanelFooter.h"
#include "App/Panel/PanelParts.h"
#include "App/Panel/PanelRow.h"
#include "Core/Autopilot/Approvals.h"
#include "Core/Base/Fmt.h"
#include "Core/History/History.h"
#include "Core/History/HistoryModel.h"
#include "Core/Monitor/Monitor.h"
#include "Platform/Base/PlatformWords.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace PanelParts;

// Builds only the fixed frame, a zero-margin outer column around one body widget with margins, and
// leaves all visible content to rebuild. out_ reads s_ and not `services`, which has been moved
// from by then, so s_ must stay declared before out_. A host that passes `outcomes` shares them
// with the panel; otherwise the panel starts with an empty set of its own.
MenuBarPanel::MenuBarPanel(Services services, QWidget* parent)
    : QWidget(parent)
    , s_(std::move(services))
    , out_(s_.outcomes ? s_.outcomes : std::make_shared<Outcomes>())
    , stack_(new QVBoxLayout(this))
    , ageTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("menuBarPanel"));
    setAccessibleName(QStringLiteral("Mirev"));
    setFixedWidth(panelWidth);
    setFocusPolicy(Qt::StrongFocus);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    QPalette p = palette();
    p.setColor(QPalette::Highlight, RVColor::rvTint(p));
    setPalette(p);
    auto* body = new QWidget(this);
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(margin, margin, margin, margin);
    column_->setSpacing(12);
    stack_->addWidget(body);

    // Ctrl+Q quits and Ctrl+O opens the main window while the panel is open.
    quitShortcut_ = new QAction(this);
    quitShortcut_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quitShortcut_->setShortcutContext(Qt::WindowShortcut);
    connect(quitShortcut_, &QAction::triggered, this, [this] {
        if (s_.quit)
            s_.quit();
    });
    addAction(quitShortcut_);
    openShortcut_ = new QAction(this);
    openShortcut_->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    openShortcut_->setShortcutContext(Qt::WindowShortcut);
    connect(openShortcut_, &QAction::triggered, this, &MenuBarPanel::open);
    addAction(openShortcut_);

    // Without a monitor nothing is connected and rebuild returns at once, so the panel stays an
    // empty body. An interval change touches only the age label's tooltip, hence refreshAge rather
    // than a rebuild.
    if (s_.monitor) {
        connect(s_.monitor, &Monitor::snapshotChanged, this, &MenuBarPanel::rebuild);
        connect(s_.monitor, &Monitor::suggestionsChanged, this, &MenuBarPanel::rebuild);
        connect(s_.monitor, &Monitor::liveChanged, this, &MenuBarPanel::rebuild);
        connect(s_.monitor, &Monitor::intervalChanged, this, &MenuBarPanel::refreshAge);
    }
    // The age text stays current while shown.
    ageTimer_->setInterval(1000);
    connect(ageTimer_, &QTimer::timeout, this, &MenuBarPanel::refreshAge);
    ageTimer_->start();

    // The content is built before the constructor returns, so the host can measure the panel
    // before showing it.
    rebuild();
    loadWeek();
}

MenuBarPanel::~MenuBarPanel()
{
    // The legend is a child of the panel but a window of its own. It is deleted here, while the
    // panel's members still exist, and not later with the other children in QWidget's destructor.
    delete legend_;
}

QSize MenuBarPanel::sizeHint() const
{
    // The width never varies, so the height is asked for at exactly that width. The layout's plain
    // size hint is worked out at the width it would prefer, where wrapped labels can take a
    // different number of lines.
    const int height = stack_->hasHeightForWidth() ? stack_->heightForWidth(panelWidth) : stack_->sizeHint().height();
    return QSize(panelWidth, height);
}

void MenuBarPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), RVColor::rvContent(palette()));
}

void MenuBarPanel::keyPressEvent(QKeyEvent* event)
{
    // Return presses the hero button when it can be pressed.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // The hero is made only with the findings section and can be hidden or disabled there. In
        // those cases the key falls through to QWidget's own handling.
        if (hero_ && hero_->isVisible() && hero_->button()->isEnabled()) {
            hero_->button()->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

namespace {

// A change inside a kept part reaches the layouts above it through posted layout requests, after
// the panel would have been measured: settles them now, innermost first.
void settle(QWidget* widget)
{
    // Children settle before the widget's own layout, so each layout adds up sizes that are
    // already current. Child windows such as the open legend are skipped, as they take no part in
    // the panel's height.
    for (QObject* child : widget->children()) {
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            settle(static_cast<QWidget*>(child));
    }
    if (QLayout* layout = widget->layout())
        layout->activate();
}

} // namespace

// Every change of content comes through here: it picks the section, lists the wanted parts in
// order, lets place() build or reuse them, then fills in the figures and measures. The builders
// may capture `snap` by reference because place() calls them before this method returns; they must
// not be stored for later.
void MenuBarPanel::rebuild()
{
    if (!s_.monitor)
        return;
    const Snapshot& snap = s_.monitor->snapshot();
    section_ = PanelFigures::section(snap, !out_->done.isEmpty(), out_->result.has_value());

    // A part is kept while its key stays; what changes with every sample (the amount, the bar, the
    // rows' figures) is then set in place, so that a sample repaints what it changed.
    QList<Part> parts;
    // The key changes when the first sample arrives, because header() adds the age label only for
    // a sampled snapshot. From then on the same header is kept.
    parts.append({snap.sampled ? QStringLiteral("header:sampled") : QStringLiteral("header"), [this, &snap] { return header(snap); }});
    switch (section_) {
    case PanelFigures::Section::pending:
        // The constant key keeps the same widget through repeated rebuilds, so the spinner is not
        // restarted while the first sample is awaited.
        parts.append({QStringLiteral("pending"), [this] {
            QWidget* w = pending();
            w->setContentsMargins(0, 8, 0, 8);
            return w;
        }});
        break;
    case PanelFigures::Section::calm: {
        const Words::Calm c = Words::calm(snap, s_.monitor->ramBytes());
        // All the words are in the key, so a changed sentence builds a new part, while the bar and
        // scale line are left to fillMemory. Title and line go in through one two-argument arg()
        // call, so a "%3" inside the title is not taken for the line's place.
        parts.append({QStringLiteral("calm:%1\n%2\n%3").arg(c.fine).arg(c.title, c.line), [this, c] {
            QWidget* w = calm(c);
            w->setContentsMargins(0, 4, 0, 4);
            return w;
        }});
        break;
    }
    case PanelFigures::Section::findings:
        parts.append({QStringLiteral("findings"), [this, &snap] { return findings(snap); }});
        break;
    }
    if (!s_.monitor->suggestions().isEmpty()) {
        // Each divider has its own key. place() matches a key to the first unused part that bears
        // it, so keys must differ within one list for parts to be reused in the right place.
        parts.append({QStringLiteral("divider:suggestions"), [] { return new Divider; }});
        parts.append({AutopilotRows::suggestionsKey(s_.monitor->suggestions(), s_.monitor),
                      [this] { return suggestionRows(s_.monitor->suggestions()); }});
    }
    if (!s_.monitor->live().isEmpty()) {
        // One `now` serves both the key and the builder, so the rows that are drawn agree with the
        // key they are kept under.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        parts.append({QStringLiteral("divider:live"), [] { return new Divider; }});
        parts.append({AutopilotRows::liveKey(s_.monitor->live(), now),
                      [this, now] { return AutopilotRows::live(s_.monitor->live(), now, s_.monitor, palette()); }});
    }
    const int approved = int(Approvals::actions().size());
    parts.append({QStringLiteral("divider:footer"), [] { return new Divider; }});
    // The flag in the middle tells "no feedback line" from an empty one. With two approvals and no
    // line the key is "footer:2:0\n"; once the archive is saved it is "footer:2:1\nSaved to the
    // Desktop", and the footer is built anew.
    parts.append({QStringLiteral("footer:%1:%2\n%3").arg(approved).arg(feedback_.has_value()).arg(feedback_.value_or(QString())),
                  [this, approved] {
                      return PanelFooter::make(feedback_, approved, palette(), devicePixelRatioF(), [this] { open(); },
                                               [this] { moreMenu(); });
                  }});

    // Filling comes after placing, because the widgets to fill may only just have been built. The
    // pending section has no bar or scale line, so fillMemory is skipped for it.
    const bool built = place(parts);
    if (section_ == PanelFigures::Section::findings)
        fillFindings(snap);
    if (section_ != PanelFigures::Section::pending)
        fillMemory(snap);
    refreshAge();
    settle(this);
    const QSize hint = sizeHint();
    // The host hears of a change only when parts were exchanged or the size differs. A sample that
    // merely alters figures leaves the window's geometry alone. The new hint is stored before the
    // signal, so a rebuild started from a slot compares against the current size.
    if (built || hint != shownHint_) {
        shownHint_ = hint;
        updateGeometry();
        adjustSize();
        emit contentChanged();
    }
}

// Brings the column in line with `parts` and returns whether anything was exchanged. Going from
// calm to findings, for example, the header, divider and footer with unchanged keys are reused,
// only the findings part is built, and the calm part is deleted last.
bool MenuBarPanel::place(const QList<Part>& parts)
{
    bool same = parts.size() == parts_.size();
    // Keys are compared position by position, so a changed order counts as a change. A part whose
    // widget has gone counts as changed too, even under the same key.
    for (qsizetype i = 0; same && i < parts.size(); ++i)
        same = parts_.at(i).widget && parts_.at(i).key == parts.at(i).key;
    if (same)
        return false;

    QList<Kept> next;
    next.reserve(parts.size());
    for (const Part& part : parts) {
        QPointer<QWidget> widget;
        for (Kept& was : parts_) {
            if (was.widget && was.key == part.key) {
                widget = was.widget;
                // Clearing the old entry marks the widget as taken: no second part can claim it,
                // and the deletion loop at the end passes it over.
                was.widget = nullptr;
                break;
            }
        }
        // New parts are built while the old ones still exist. A builder that sets members such as
        // bar_ and scale_ has therefore already pointed them at the new widgets when the old part
        // is deleted.
        if (!widget)
            widget = part.build();
        next.append({part.key, widget});
    }
    // Deleting a layout item does not delete its widget, so the kept parts survive being taken out
    // and can be added again in the new order.
    while (QLayoutItem* item = column_->takeAt(0))
        delete item;
    for (const Kept& kept : next) {
        column_->addWidget(kept.widget);
        // Shown now, not when the layout would show it later, so the size measured below has it.
        kept.widget->show();
    }
    // Only entries that no new part claimed still hold a widget here; for the others this deletes
    // null, which does nothing.
    for (const Kept& was : std::as_const(parts_))
        delete was.widget.data();
    parts_ = std::move(next);
    return true;
}

// Drops all parts and builds them again, since colours and fonts are fixed into labels and pixmaps
// at build time. parts_ must be emptied so that place() finds nothing to reuse, and the row and
// result keys go with it because the widgets they describe are gone.
void MenuBarPanel::restyle()
{
    for (const Kept& was : std::as_const(parts_))
        delete was.widget.data();
    parts_.clear();
    rowShapes_.clear();
    resultKey_.clear();
    rebuild();
}

void MenuBarPanel::changeEvent(QEvent* event)
{
    // The parts are drawn in the palette and fonts they were built with.
    const auto type = event->type();
    // Queued, because restyle deletes child widgets and must not do so while the change is still
    // being delivered through the widget tree. A queued call is also dropped if the panel is
    // destroyed first. The test of column_ is for changes sent before the constructor has made the
    // column, as its setPalette call can do.
    if (column_ && (type == QEvent::PaletteChange || type == QEvent::FontChange || type == QEvent::StyleChange))
        QMetaObject::invokeMethod(this, &MenuBarPanel::restyle, Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

// Rows hand over only an id, so the finding is looked up in the monitor's current snapshot. If it
// has left the snapshot since the row was drawn, or no longer has a remedy label, the press does
// nothing.
void MenuBarPanel::runID(const QString& id)
{
    if (!s_.monitor)
        return;
    for (const Finding& f : s_.monitor->snapshot().findings) {
        if (f.id == id) {
            // A copy is passed because `f` refers into the snapshot, which may be replaced while
            // the question is open. The return after the call matters for the same reason: the
            // loop must not go on over a list that may have changed.
            if (Words::remedyLabel(f, s_.monitor->snapshot()))
                run(Finding(f));
            return;
        }
    }
}

// Called by every rebuild and by the one-second timer. It touches only the header's label, and
// does nothing before the first sample, when the header has none.
void MenuBarPanel::refreshAge()
{
    if (!age_ || !s_.monitor)
        return;
    const Snapshot& snap = s_.monitor->snapshot();
    // Milliseconds are divided as a double to keep the fraction: a sample taken 4250 ms ago is
    // passed on as 4.25 seconds.
    age_->setText(PanelFigures::ago(double(snap.takenAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0));
    age_->setToolTip(PanelFigures::ageHelp(snap.takenAt, s_.monitor->interval()));
}

void MenuBarPanel::loadWeek()
{
    if (!s_.history)
        return;
    // One load at a time in the program: when one runs already, its result is the one that arrives.
    connect(s_.history, &HistoryModel::dataChanged, this, [this] {
        // week_ is read only when the More menu is built, so a new line needs no rebuild; it
        // appears the next time the menu is opened.
        const std::optional<QString> line = WeekProof::line(s_.history->days(), QDateTime::currentDateTime());
        if (line == week_)
            return;
        week_ = line;
    }, Qt::SingleShotConnection);
    // Asked for after connecting, so that a result arriving during this very call is not missed.
    // The single-shot connection then ends, and later loads do not change this panel's line.
    s_.history->refresh();
}

QWidget* MenuBarPanel::header(const Snapshot& snap)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* ring = new QLabel(w);
    const qreal ratio = devicePixelRatioF();
    // The ring is drawn in device pixels and then marked with the ratio, so it stays sharp at its
    // 16-pixel layout size. At a ratio of 2 the image is 32 pixels wide, at 1.5 it is 24.
    QPixmap image = QPixmap::fromImage(Glyph::ring(int(16 * ratio), RVColor::primary(palette())));
    image.setDevicePixelRatio(ratio);
    ring->setPixmap(image);
    ring->setFixedSize(16, 16);
    ring->setAccessibleName(QString());
    row->addWidget(ring);

    row->addWidget(label(QStringLiteral("Mirev"), RVFont::rvLabel(), RVColor::primary(palette()), w));
    row->addStretch(1);
    if (snap.sampled) {
        QFont caption = RVFont::rvCaption();
        QLabel* age = label(QString(), caption, RVColor::secondary(palette()), w);
        age->setObjectName(QStringLiteral("age"));
        // The label starts empty; rebuild calls refreshAge after placing the parts and before
        // measuring, so the text is there when the size is taken.
        age_ = age;
        row->addWidget(age);
    }
    auto* info = new QToolButton(w);
    // toggleLegend finds the button by this name to place the sheet, so the two strings must stay
    // the same.
    info->setObjectName(QStringLiteral("legendButton"));
    info->setAutoRaise(true);
    info->setIcon(QIcon(Symbols::pixmap(QStringLiteral("info.circle"), 14, RVColor::secondary(palette()), ratio)));
    info->setIconSize(QSize(14, 14));
    info->setToolTip(QStringLiteral("What the bar shows"));
    info->setAccessibleName(QStringLiteral("What the bar shows"));
    info->setCursor(Qt::PointingHandCursor);
    info->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px; }"));
    connect(info, &QToolButton::clicked, this, &MenuBarPanel::toggleLegend);
    row->addWidget(info);
    return w;
}

void MenuBarPanel::toggleLegend()
{
    // A press while the sheet is open closes it, and WA_DeleteOnClose then frees it, so each
    // opening starts from a newly built sheet with current figures.
    if (legend_) {
        if (auto* keeper = legend_->findChild<PopupKeeper*>())
            keeper->letGo();
        legend_->close();
        return;
    }
    auto* sheet = legendSheet();
    sheet->setParent(this, Qt::Popup);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    new PopupKeeper(sheet);
    // A window's adjustSize measures the height at its size hint's width, where the legend's rows wrap
    // less than at the sheet's own width: measure at the width the sheet is shown at.
    sheet->resize(sheet->width(),
                  sheet->hasHeightForWidth() ? sheet->heightForWidth(sheet->width()) : sheet->sizeHint().height());
    // Below the legend button, its right edge under the button's.
    QPoint anchor = mapToGlobal(QPoint(width() - margin, margin + 20));
    if (QWidget* button = findChild<QWidget*>(QStringLiteral("legendButton")))
        anchor = button->mapToGlobal(QPoint(button->width(), button->height() + 4));
    // The sheet's left edge is the anchor less its width: with the button's right edge at x = 1000
    // and a sheet 300 wide, it starts at 700. The anchor set first, from the panel's own margin,
    // serves only when no button is found.
    sheet->move(anchor.x() - sheet->width(), anchor.y());
    legend_ = sheet;
    sheet->show();
}

// Uses the monitor without a test: the only way here is the header's button, and rebuild makes a
// header only when there is a monitor.
QWidget* MenuBarPanel::legendSheet()
{
    const Snapshot& snap = s_.monitor->snapshot();
    auto* w = new Ground;
    w->setObjectName(QStringLiteral("legendSheet"));
    w->setFixedWidth(300);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("What the bar shows"), RVFont::rvLabel(), RVColor::primary(palette()), w));
    // The arguments match those in fillMemory, so the legend is worked out from the same picture
    // as the bar it explains.
    const MemoryPicture picture(snap, s_.monitor->ramBytes(), 6);
    column->addWidget(memoryLegend(s_.monitor->ramBytes(), picture.quitBytes() > 0, w));
    if (snap.sampled && !snap.findings.isEmpty()) {
        auto* gap = new ClampedLabel(Words::gapLine(snap), 0, w);
        gap->setFont(RVFont::rvCallout());
        gap->setColor(RVColor::secondary(palette()));
        gap->setObjectName(QStringLiteral("gapLine"));
        column->addWidget(gap);
    }
    return w;
}

QWidget* MenuBarPanel::pending()
{
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* spinner = new Spinner(w);
    top->addWidget(spinner);
    top->addWidget(label(QStringLiteral("Reading your ") + PlatformWords::computer() + QStringLiteral("\u2026"),
                         title3(), RVColor::primary(palette()), w));
    top->addStretch(1);
    column->addLayout(top);
    column->addWidget(label(QStringLiteral("This takes a few seconds."), RVFont::rvCallout(), RVColor::secondary(palette()), w));
    return w;
}

// When all is fine the sentence is composed here and c.title and c.line are not shown; otherwise
// both are, the line wrapped below the title.
QWidget* MenuBarPanel::calm(const Words::Calm& c)
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("calm"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString text = c.fine
        ? QStringLiteral("Your ") + PlatformWords::computer() + QStringLiteral(" is fine \u2014 nothing to free")
        : c.title;
    column->addWidget(symbolLine(c.fine ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle.fill"),
                                 c.fine ? RVColor::rvSafe().resolve(palette()) : RVColor::rvCaution().resolve(palette()),
                                 text, title3(), RVColor::primary(palette()), Fit::wrap, w));
    if (!c.fine) {
        QLabel* line = label(c.line, RVFont::rvCallout(), RVColor::secondary(palette()), w);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    // Built with an empty picture. rebuild calls fillMemory right after placing the part, so this
    // state is replaced before the panel is measured.
    bar_ = memoryBar(MemoryPicture(), 18, 12, w);
    column->addWidget(bar_);
    scale_ = scaleLine();
    column->addWidget(scale_);
    return w;
}

QLabel* MenuBarPanel::scaleLine()
{
    QLabel* l = label(QString(), RVFont::rvCaption(), RVColor::secondary(palette()));
    // fillMemory supplies escaped HTML, so the format is fixed. Left to detect it, the label could
    // take a line without tags for plain text and show "&amp;" as typed.
    l->setTextFormat(Qt::RichText);
    l->setObjectName(QStringLiteral("scaleLine"));
    return l;
}

// Sets the figures that may change with each sample, for both the calm and the findings section.
// Only the amounts are wrapped in a span with the stronger colour; the words between them keep the
// label's own.
void MenuBarPanel::fillMemory(const Snapshot& snap)
{
    const MemoryPicture picture(snap, s_.monitor->ramBytes(), 6);
    if (bar_)
        bar_->setPicture(picture);
    if (!scale_)
        return;
    const PanelFigures::ScaleLine line = PanelFigures::scaleLine(picture.inUse(), s_.monitor->ramBytes());
    QString html;
    const QColor primary = RVColor::primary(palette());
    for (const auto& run : line.runs) {
        if (run.amount)
            html += QStringLiteral("<span style=\"color:%1; font-weight:500\">%2</span>")
                        .arg(primary.name(), run.text.toHtmlEscaped());
        else
            html += run.text.toHtmlEscaped();
    }
    // The text is set only when it differs, so a sample with the same figures causes no new layout
    // or repaint of the line.
    if (scale_->text() != html)
        scale_->setText(html);
    scale_->setAccessibleName(line.text());
    scale_->setToolTip(line.tooltip);
}

// Builds the section's skeleton and stores its widgets in members. The headline, rows, hero state
// and result line stay empty until fillFindings, which rebuild calls straight after placing the
// parts.
QWidget* MenuBarPanel::findings(const Snapshot& snap)
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("findings"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The amount and what it is; the readout starts at the amount and rolls when it changes.
    const auto amount = Fmt::amount(snap.reclaimableBytes());
    readout_ = new Readout(amount[0], amount[1], 32, out_->result ? Readout::State::resolved : Readout::State::live);
    // Remembers what the readout already shows, so the first fillFindings does not roll the number
    // when its bytes are the same.
    shownReclaimable_ = snap.reclaimableBytes();
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(readout_, 0, Qt::AlignBottom);
    headline_ = cutLabel(QString(), RVFont::rvBody(), RVColor::secondary(palette()), Qt::ElideRight, w);
    headline_->setObjectName(QStringLiteral("headline"));
    top->addWidget(headline_, 1, Qt::AlignBottom);
    column->addLayout(top);

    bar_ = memoryBar(MemoryPicture(), 20, 13, w);
    column->addWidget(bar_);
    scale_ = scaleLine();
    column->addWidget(scale_);

    // Up to three rows: what was fixed here, then what is still open.
    rows_ = new QWidget(w);
    rows_->setObjectName(QStringLiteral("rows"));
    auto* rowsColumn = new QVBoxLayout(rows_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    // The new rows widget is empty, so the remembered shapes of the old one must go; otherwise
    // fillRows could take its rows for already laid out.
    rowShapes_.clear();
    openRows_.clear();
    column->addWidget(rows_);

    auto* hero = new FreeOrQuitButton(true, [this] { free(); }, [this](const Finding& f) { run(f); }, w);
    hero_ = hero;
    column->addWidget(hero);
    resultKey_.clear();
    return w;
}

// Updates the findings section in place after each rebuild. The order of widgets in the column is
// rows, "more" button when needed, hero button, then the result line.
void MenuBarPanel::fillFindings(const Snapshot& snap)
{
    if (!readout_ || !rows_ || !hero_)
        return;
    QStringList doneIDs;
    for (const auto& pair : out_->done)
        doneIDs << pair.first.id;
    const PanelFigures::ReadoutLine readout = PanelFigures::readoutLine(snap);
    const auto amount = Fmt::amount(readout.bytes);
    // The number is set, and so rolls, only when the bytes differ from those last shown. The unit
    // is set every time, since an amount can pass from one unit to the next.
    if (readout.bytes != shownReclaimable_)
        readout_->setValue(amount[0], RVMotion::respecting(RVMotion::reduceMotion(), RVMotion::tickDown()));
    shownReclaimable_ = readout.bytes;
    readout_->setUnit(amount[1]);
    readout_->setState(out_->result ? Readout::State::resolved : Readout::State::live);
    static_cast<CutLabel*>(headline_.data())->setFullText(readout.label);
    readout_->setAccessibleName(amount[0] + QLatin1Char(' ') + amount[1] + QLatin1Char(' ') + readout.label);

    fillRows(snap);

    hero_->setState(snap, running_, doneIDs);

    // The key joins the fixed flag and the text, for example "1Done", so the same words with a
    // different outcome still get a new mark and colour. The second test below tells an empty
    // result from none, and also notices a line that was deleted with its section.
    const QString resultKey = out_->result ? QString::number(out_->resultFixed) + *out_->result : QString();
    if (resultKey == resultKey_ && bool(resultLine_) == out_->result.has_value())
        return;
    resultKey_ = resultKey;
    // Deleted before the test for a result, so that a result which has gone takes its line with
    // it.
    delete resultLine_.data();
    if (!out_->result)
        return;
    const QColor tint = ResultMark::colour(out_->resultFixed).resolve(palette());
    QFont font = RVFont::rvCallout();
    font.setWeight(QFont::Medium);
    QWidget* line = symbolLine(ResultMark::symbol(out_->resultFixed), tint, *out_->result, font, tint, Fit::cutMiddle);
    line->setObjectName(QStringLiteral("result"));
    line->setProperty("fixed", out_->resultFixed);
    line->setToolTip(Fmt::visible(*out_->result));
    rows_->parentWidget()->layout()->addWidget(line);
    line->show();
    resultLine_ = line;
}

void MenuBarPanel::fillRows(const Snapshot& snap)
{
    const PanelFigures::Rows rows = PanelFigures::rows(snap.findings, out_->done);

    // A row is updated in place while its finding and its kind of answer (a button, or the mark of
    // what it is left running as) stay; any other change lays the rows out anew.
    QStringList shapes;
    for (const auto& pair : rows.resolved)
        shapes << QStringLiteral("resolved:") + pair.first.id + QLatin1Char('\n') + pair.second;
    for (const Finding& f : rows.open)
        shapes << PanelRow::shape(f, snap);
    // The shapes carry ids and order, so equal lists mean that openRows_ and rows.open match index
    // by index. The size and null tests make sure that each of those rows still exists before it
    // is updated.
    bool same = shapes == rowShapes_ && openRows_.size() == rows.open.size();
    for (const QPointer<QWidget>& w : std::as_const(openRows_))
        same = same && w;
    if (same) {
        for (qsizetype i = 0; i < rows.open.size(); ++i)
            PanelRow::set(openRows_.at(i), rows.open.at(i), snap, running_.has_value());
    } else {
        rowShapes_ = shapes;
        openRows_.clear();
        // The rows are deleted at once together with their dividers. The "more" button is not
        // touched, because it sits in the section's column and not in this layout.
        QLayout* list = rows_->layout();
        while (QLayoutItem* item = list->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // A local helper, apart from the member of the same name. It puts a divider before each
        // row but the first: A, B and C with firstID A become A, divider, B, divider, C.
        auto place = [&](const QString& id, QWidget* r) {
            if (id != rows.firstID)
                list->addWidget(new Divider(rows_));
            list->addWidget(r);
        };
        for (const auto& pair : rows.resolved)
            place(pair.first.id, PanelRow::resolved(pair.first, pair.second, snap, palette()));
        for (const Finding& f : rows.open) {
            QWidget* r = PanelRow::make(f, snap, running_.has_value(), s_.monitor, this,
                                        [this](const QString& id) { runID(id); }, palette());
            openRows_.append(r);
            place(f.id, r);
        }
        // Children added to a parent already on screen stay hidden until they are shown. Without
        // this the new rows would be missing from the height that rebuild measures next.
        for (QWidget* child : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->show();
    }

    if (rows.more <= 0) {
        delete more_.data();
        return;
    }
    if (!more_) {
        more_ = new QPushButton;
        more_->setObjectName(QStringLiteral("more"));
        more_->setFlat(true);
        more_->setCursor(Qt::PointingHandCursor);
        more_->setFont(RVFont::rvCallout());
        QPalette p = more_->palette();
        p.setColor(QPalette::ButtonText, RVColor::rvSignalText().resolve(palette()));
        more_->setPalette(p);
        more_->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; color: %1; }")
                                 .arg(RVColor::rvSignalText().resolve(palette()).name()));
        connect(more_, &QPushButton::clicked, this, &MenuBarPanel::open);
        auto* column = static_cast<QVBoxLayout*>(rows_->parentWidget()->layout());
        // Inserted directly under the rows by looking up their index, so it stands above the hero
        // button whenever it is created.
        column->insertWidget(column->indexOf(rows_) + 1, more_, 0, Qt::AlignLeft);
        more_->show();
    }
    more_->setText(PanelFigures::moreTitle(rows.more));
}

// Records the result of freeing for whichever panel shows it. An outcome without a line leaves the
// previous result standing. It counts as fixed only if something ended and the line itself also
// passes Actions::fixed; either one alone is not enough.
void MenuBarPanel::Outcomes::freed(const Actions::FreeResult& outcome)
{
    if (!outcome.line)
        return;
    result = outcome.line;
    resultFixed = Actions::tally(outcome.outcomes).anyEnded && Actions::fixed(*outcome.line);
}

void MenuBarPanel::free()
{
    if (!s_.monitor || !s_.asker)
        return;
    // Taken before the question is asked, so the running text describes the snapshot the user
    // acted on, not a later one.
    const QString ending = PanelFigures::endingText(s_.monitor->snapshot());
    QPointer<MenuBarPanel> self(this);
    // The answer outlives the panel: the question closes it, and what comes back is kept in the
    // shared outcomes for the panel the host opens next.
    Actions::freeAll(*s_.monitor, *s_.asker, nullptr,
        [self, ending] {
            if (!self)
                return;
            self->running_ = ending;
            self->rebuild();
        },
        [self, out = out_, answered = s_.answeredClosed](const Actions::FreeResult& outcome) {
            // Stored before looking at the panel, so the result is kept even when the panel has
            // gone. The lambda holds its own shared pointer to the outcomes and its own copy of
            // the host's callback, as s_ and out_ may no longer exist. A living panel redraws
            // itself; otherwise the host is told, provided there is a line to show.
            out->freed(outcome);
            if (self) {
                self->running_.reset();
                self->rebuild();
            } else if (outcome.line && answered) {
                answered(out);
            }
        });
}

// Works like free() for a single finding, but sets no running text. The finding is captured by
// value, since the caller's copy may be gone when the answer arrives.
void MenuBarPanel::run(const Finding& finding)
{
    if (!s_.monitor || !s_.asker)
        return;
    QPointer<MenuBarPanel> self(this);
    Actions::run(finding, *s_.monitor, *s_.asker, nullptr,
        [self, finding, out = out_, answered = s_.answeredClosed](const Actions::Line& line) {
            if (!line)
                return;
            // Adding to `done` is what turns the row into a resolved one: the next rebuild passes
            // the list to PanelFigures::rows and its ids to the hero button.
            out->done.append({ finding, *line });
            if (self)
                self->rebuild();
            else if (answered)
                answered(out);
        });
}

void MenuBarPanel::open()
{
    if (s_.openMain)
        s_.openMain();
}

QWidget* MenuBarPanel::suggestionRows(const QList<Decision>& suggestions)
{
    return AutopilotRows::suggestions(suggestions, s_.monitor, palette());
}

QList<QWidget*> MenuBarPanel::liveRows(const QList<LiveAction>& live, const QDateTime& now)
{
    return AutopilotRows::liveRows(live, now, s_.monitor, palette());
}

// The week and feedback lines are read when the menu is built, so changes made while it is open
// show the next time. The guarded pointer makes the feedback item do nothing if the panel has gone
// by then.
QMenu* MenuBarPanel::buildMoreMenu()
{
    return PanelFooter::moreMenu(week_, feedback_, [self = QPointer<MenuBarPanel>(this)] {
        if (self)
            self->sendFeedback();
    }, s_.quit);
}

void MenuBarPanel::moreMenu()
{
    QMenu* menu = buildMoreMenu();
    // A menu hides rather than closes once an item is chosen: it goes when it hides.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    new PopupKeeper(menu);
    // popup() returns at once and the menu lives on after this method, which is why its deletion
    // hangs on aboutToHide and not on this scope.
    menu->popup(QCursor::pos());
}

void MenuBarPanel::sendFeedback()
{
    // The shown text doubles as the busy flag: a second press is ignored until the answer replaces
    // it, and after that a new archive can be asked for.
    if (feedback_ == PanelFigures::buildingText)
        return;
    feedback_ = PanelFigures::buildingText;
    rebuild();
    QPointer<MenuBarPanel> self(this);
    auto done = [self](const QString& line) {
        if (!self)
            return;
        self->feedback_ = line;
        self->rebuild();
    };
    // A host-supplied service takes the place of the real build. Feedback::build drops the
    // callback itself once the panel is gone; the guarded pointer in `done` gives the same
    // protection whichever route is taken. A panel opened while a build is still running joins
    // that build and receives its line.
    if (s_.feedback)
        s_.feedback(this, done);
    else
        Feedback::build(this, done);
}
