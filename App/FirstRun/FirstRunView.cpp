// FirstRunView: the steps, their buttons and the "firstRun" lines.
#include "App/FirstRun/FirstRunView.h"

#include "App/Design/AmberButton.h"
#include "App/Design/AppIcons.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/FreeButton.h"
#include "App/Design/Glyph.h"
#include "App/Design/MemoryBar.h"
#include "App/Design/MemoryPicture.h"
#include "App/Design/Readout.h"
#include "App/Panel/Actions.h"
#include "App/Panel/Confirm.h"
#include "Core/Base/Fmt.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Report/Usage.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/Notifications.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

// The system's larger text styles over the 13-point body: title 22, title 2 17, title 3 15.
QFont titleStyle(qreal points, QFont::Weight weight)
{
    QFont font = RVFont::rvBody();
    // Scales by the ratio to a 13-point body, so titles follow the body font in use: 22 stays 22
    // over a 13-point body and becomes about 16.9 over a 10-point one.
    font.setPointSizeF(font.pointSizeF() * points / 13.0);
    font.setWeight(weight);
    return font;
}

// Its sentences may name a finding's program or a Free's result: as they are (Fmt::visible).
QLabel* text(const QString& words, const QFont& font, bool secondary = false)
{
    auto* label = new QLabel(Fmt::visible(words));
    label->setFont(font);
    label->setWordWrap(true);
    // Names from outside can contain angle brackets; plain text keeps QLabel from reading them as
    // markup.
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, RVColor::secondary(label->palette()));
        p.setColor(QPalette::Text, RVColor::secondary(label->palette()));
        label->setPalette(p);
    }
    return label;
}

// Lays the widgets out from top to bottom and turns each null entry into a stretch, which is how
// the steps centre their content and push the button row down. The layout makes the box the parent
// of the widgets; the caller must place the box itself.
QWidget* stack(const QList<QWidget*>& widgets, int spacing = 16)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        if (w)
            layout->addWidget(w);
        else
            layout->addStretch(1);
    }
    return box;
}

// A notification server on the session bus reads as allowed, none as denied.
void alertsFromBus(QObject* context, std::function<void(bool)> done)
{
    DBusNotifications::readOnce(context, [done](Notifications::Permission p) { done(p == Notifications::Permission::granted); });
}

// Calls back when the mouse is released inside the label, so a press dragged off it is dropped, as
// on a button. The callback is called without a test and must not be empty.
class ClickLabel : public QLabel {
public:
    ClickLabel(const QString& text, std::function<void()> clicked)
        : QLabel(text)
        , clicked_(std::move(clicked))
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (rect().contains(event->position().toPoint()))
            clicked_();
    }

private:
    std::function<void()> clicked_;
};

// The step dots: the current one a wide amber capsule, the others small and faint.
class Dots : public QWidget {
public:
    explicit Dots(FirstRunView::Step step)
        : step_(step)
    {
        // Room for three steps: one capsule of 18 and two dots of 6, each dot with a gap of 6,
        // which makes 42. A fourth step would need a wider widget.
        setFixedSize(18 + 2 * (6 + 6), 6);
        setAccessibleName(FirstRunView::dotsLabel(step));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // x moves on by each mark's own width plus 6. On the second step the marks start at 0, 12
        // and 36, and the last one ends at 42, the widget's width.
        qreal x = 0;
        for (FirstRunView::Step s : FirstRunView::allCases()) {
            const bool current = s == step_;
            const qreal w = current ? 18 : 6;
            QColor fill = current ? RVColor::rvSignalFill().resolve(palette()) : RVColor::primary(palette());
            if (!current)
                fill.setAlphaF(0.15);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(x, 0, w, 6), 3, 3);
            x += w + 6;
        }
    }

private:
    FirstRunView::Step step_;
};

} // namespace

// The number step's texts for a sample: another sample with the same texts only redraws the bar.
static QString numberKey(const Snapshot& snap)
{
    // No sampled key is empty, since it contains spaces, so the first real sample always differs
    // from this one and triggers the rebuild that replaces the progress row.
    if (!snap.sampled)
        return QString();
    // Compares formatted text, not bytes: a change too small to alter the shown figure leaves the
    // key as it was.
    const auto amount = Fmt::amount(snap.reclaimableBytes());
    return amount[0] + QLatin1Char(' ') + amount[1] + QLatin1Char(' ') + FirstRunView::numberSentence(snap);
}

const QList<FirstRunView::Step>& FirstRunView::allCases()
{
    static const QList<Step> cases{Step::what, Step::number, Step::button};
    return cases;
}

QString FirstRunView::dotsLabel(Step step)
{
    // The number is the enumerator's value plus one, while the 3 is written out. It has to change
    // together with allCases() and the width of Dots.
    return QStringLiteral("Step ") + QString::number(int(step) + 1) + QStringLiteral(" of 3");
}

QString FirstRunView::numberSentence(const Snapshot& snap)
{
    // Memory that can be reclaimed decides the sentence before any finding does; the health cases
    // below apply when the amount is 0.
    if (snap.reclaimableBytes() > 0)
        return QStringLiteral("Amber is memory you can get back. Grey is what your apps are using.");
    // The first of the most severe findings: the one that sets the dot's colour.
    const auto worst = std::max_element(snap.findings.cbegin(), snap.findings.cend(),
                                        [](const Finding& a, const Finding& b) { return a.severity < b.severity; });
    // For an empty list max_element returns the end iterator, which must not be dereferenced. The
    // critical and attention cases therefore rely on there being a finding; the other two do not
    // touch it.
    switch (Healths::of(snap)) {
    case Health::critical:
        return QStringLiteral("Nothing to free right now, but something is serious: ") + worst->title + QLatin1Char('.');
    case Health::attention:
        return QStringLiteral("Nothing to free right now, but something needs a look: ") + worst->title + QLatin1Char('.');
    case Health::reading:
    case Health::stable:
        break;
    }
    return QStringLiteral("Nothing is slowing your ") + PlatformWords::computer() + QStringLiteral(" right now.");
}

FirstRunView::FirstRunView(Monitor& monitor, Asker& asker, Step step, bool share, std::function<void()> done,
                           Services services, QWidget* parent)
    : QWidget(parent)
    , monitor_(monitor)
    , asker_(&asker)
    , services_(std::move(services))
    , done_(std::move(done))
    , step_(step)
    , share_(share)
    , layout_(new QVBoxLayout(this))
{
    // Each service left out gets its real implementation here, so the rest of the class calls them
    // without a test. This must come before rebuild(), because the last step asks usageAvailable()
    // while it is being built.
    if (!services_.log)
        services_.log = [](const QString& kind, const QJsonObject& fields) { Log::event(kind, fields); };
    if (!services_.requestAlerts)
        services_.requestAlerts = alertsFromBus;
    if (!services_.usageAvailable)
        services_.usageAvailable = [] { return Usage::available(); };
    if (!services_.setUsage)
        services_.setUsage = [](bool on) { Usage::setOn(on, QDateTime::currentDateTime()); };

    setFixedSize(width, height);
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(16);
    connect(&monitor_, &Monitor::snapshotChanged, this, &FirstRunView::snapshotChanged);
    rebuild();
}

void FirstRunView::setStep(Step step)
{
    // Setting the current step again neither rebuilds the page nor logs a second number line.
    if (step == step_)
        return;
    step_ = step;
    // Forgets what was logged, so each visit to the number step writes its own line.
    sampled_.reset();
    rebuild();
    // Before the window is first shown nothing is logged here; showEvent() does it then, after the
    // "shown" line.
    if (step_ == Step::number && shown_)
        logNumber(monitor_.snapshot());
}

void FirstRunView::log(const QString& step, const QJsonObject& fields)
{
    QJsonObject all = fields;
    // Inserted last, so it replaces a "step" that the caller's fields may already hold.
    all.insert(QStringLiteral("step"), step);
    services_.log(QStringLiteral("firstRun"), all);
}

void FirstRunView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the window appears again; the log lines belong to the first
    // one.
    if (shown_)
        return;
    shown_ = true;
    log(QStringLiteral("shown"));
    if (step_ == Step::number)
        logNumber(monitor_.snapshot());
}

void FirstRunView::closeEvent(QCloseEvent* event)
{
    emit closing();
    QWidget::closeEvent(event);
}

void FirstRunView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), RVColor::rvContent(palette()));
}

// Return presses the step's own button, wherever the focus is.
void FirstRunView::keyPressEvent(QKeyEvent* event)
{
    // Key_Enter is the keypad's key. While the button is disabled the event goes on to the base
    // class instead of being swallowed.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && primary_ && primary_->isEnabled()) {
        primary_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A new sample changes the step's figures, not the widgets a person may be pressing: the Free
// button takes the new amount; the number step redraws only when what it shows differs.
void FirstRunView::snapshotChanged()
{
    const Snapshot snap = monitor_.snapshot();
    // The explanation step shows no figures, so a sample there changes nothing. Here the button is
    // updated in place, which keeps the result sentence and the alert buttons as they are.
    if (step_ == Step::button && free_) {
        free_->setState(FreeButton::leading(snap.freeableBytes()), std::nullopt);
    } else if (step_ == Step::number) {
        // The first sample also takes this branch, because the key for no sample is empty. When
        // the texts are equal the bar may still have moved by less than they show, so it gets the
        // new picture. With no sample yet there is no bar, and nothing is done.
        if (numberKey(snap) != numberShown_)
            rebuild();
        else if (bar_)
            bar_->setPicture(MemoryPicture(snap, monitor_.ramBytes(), 6));
        if (shown_)
            logNumber(snap);
    }
}

// Once for each change of the sample's state while the step shows, and only for a real sample.
void FirstRunView::logNumber(const Snapshot& snap)
{
    // sampled_ starts empty, which equals neither true nor false. A step opened before the first
    // sample stores false and logs nothing; the first sample stores true and logs; later samples
    // are equal and stop here.
    if (sampled_ == snap.sampled)
        return;
    sampled_ = snap.sampled;
    if (!snap.sampled)
        return;
    // The shift by 20 gives whole units of 2^20 bytes and drops the rest: one and a half of them
    // are logged as 1.
    log(QStringLiteral("number"), {
        {QStringLiteral("reclaimableMB"), qint64(snap.reclaimableBytes() >> 20)},
        {QStringLiteral("findings"), qint64(snap.findings.size())},
    });
}

// Replaces the whole page for the current step. What must outlive a rebuild, such as asked_,
// share_ and result_, is held in the view and read again by the step functions.
void FirstRunView::rebuild()
{
    if (content_) {
        layout_->removeWidget(content_);
        // A rebuild often starts in the click handler of a button on this very page, so deleting
        // the page at once would destroy the button during its own signal. It is hidden because it
        // would otherwise stay drawn, outside the layout, until the event loop deletes it.
        content_->deleteLater();
        content_->hide();
    }
    // These point into the old page. They are cleared first, and each step function sets the ones
    // it has, so a null free_ or bar_ means the step lacks that widget.
    primary_ = nullptr;
    free_ = nullptr;
    bar_ = nullptr;
    const Snapshot snap = monitor_.snapshot();
    // Taken from the same snapshot as the page below, so snapshotChanged() compares new samples
    // with what is really on show.
    numberShown_ = numberKey(snap);
    QWidget* body = nullptr;
    switch (step_) {
    case Step::what: body = what(); break;
    case Step::number: body = number(snap); break;
    case Step::button: body = oneButton(snap); break;
    }
    content_ = stack({topBar(), body});
    layout_->addWidget(content_);
}

QWidget* FirstRunView::topBar()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new Dots(step_), 0, Qt::AlignVCenter);
    row->addStretch(1);
    {
        // Kept in place, hidden, on the last step, so the dots stay where they were.
        auto* skip = new QPushButton(QStringLiteral("Skip"));
        QSizePolicy keep = skip->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        skip->setSizePolicy(keep);
        skip->setVisible(step_ != Step::button);
        skip->setFlat(true);
        // A focused auto-default button takes Return for itself. With this off the key travels up
        // to keyPressEvent(), which presses the step's own button.
        skip->setAutoDefault(false);
        QPalette p = skip->palette();
        p.setColor(QPalette::ButtonText, RVColor::secondary(palette()));
        skip->setPalette(p);
        // The log line is written before done_() runs, and nothing after the callback uses the
        // view, so the callback is free to close it.
        connect(skip, &QPushButton::clicked, this, [this] {
            log(QStringLiteral("skip"));
            if (done_)
                done_();
        });
        row->addWidget(skip);
    }
    return bar;
}

// The row of a spacer and the step's own button.
static QWidget* primaryRow(AmberButton* button)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(button);
    return row;
}

QWidget* FirstRunView::what()
{
    auto* icon = new QLabel;
    const QIcon own = QApplication::windowIcon();
    icon->setPixmap(!own.isNull() ? own.pixmap(96, 96) : AppIcons::image(QString(), 96));
    icon->setFixedSize(96, 96);
    // QIcon::pixmap() may return less than the size asked for; scaling makes a smaller picture
    // fill the 96 by 96 label.
    icon->setScaledContents(true);
    icon->setAccessibleName(QString());
    auto* next = new AmberButton(QStringLiteral("Next"));
    // Registers the button for keyPressEvent(); each step must do this, or Return does nothing on
    // it.
    primary_ = next;
    connect(next, &QPushButton::clicked, this, [this] { setStep(Step::number); });
    return stack({
        nullptr,
        icon,
        text(QStringLiteral("Mirev finds what slows your ") + PlatformWords::computer(), titleStyle(22, QFont::DemiBold)),
        text(QStringLiteral("It sits in the ") + PlatformWords::tray() + QStringLiteral(" and checks your memory every few seconds."),
             titleStyle(15, QFont::Normal), true),
        nullptr,
        primaryRow(next),
    });
}

QWidget* FirstRunView::number(const Snapshot& snap)
{
    QWidget* figure = nullptr;
    if (!snap.sampled) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* progress = new QProgressBar;
        // An equal minimum and maximum of 0 make the bar show activity without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(60);
        layout->addWidget(progress);
        layout->addWidget(text(QStringLiteral("Reading your ") + PlatformWords::computer() + QStringLiteral("…"), RVFont::rvBody(), true), 1);
        figure = row;
    } else {
        const uint64_t reclaimable = snap.reclaimableBytes();
        const auto amount = Fmt::amount(reclaimable);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // An amount of 0 is still shown as a number, but in the resolved state; anything above it
        // is live.
        auto* readout = new Readout(amount[0], amount[1], 56,
                                    reclaimable == 0 ? Readout::State::resolved : Readout::State::live);
        layout->addWidget(readout, 0, Qt::AlignTop);
        // Both widgets are aligned to the top of the row, so a top margin equal to the difference
        // of their ascents brings the baselines together: a number with ascent 50 and words with
        // ascent 14 give 36. A difference below zero counts as 0.
        QLabel* canFree = text(QStringLiteral("you can free"), titleStyle(15, QFont::Normal), true);
        canFree->setWordWrap(false);
        // On the number's baseline.
        canFree->setContentsMargins(
            0, qMax(0, QFontMetrics(readout->numberFont()).ascent() - QFontMetrics(canFree->font()).ascent()), 0, 0);
        layout->addWidget(canFree, 0, Qt::AlignTop);
        layout->addStretch(1);
        // snapshotChanged() later builds its picture with the same RAM size and the same 6. Keep
        // the two calls alike, or the bar would change its look at the next sample.
        bar_ = new MemoryBar(MemoryPicture(snap, monitor_.ramBytes(), 6), std::nullopt, 40, 20, std::nullopt, false);
        figure = stack({row, bar_, text(numberSentence(snap), RVFont::rvBody(), true)}, 8);
    }
    auto* next = new AmberButton(QStringLiteral("Next"));
    primary_ = next;
    connect(next, &QPushButton::clicked, this, [this] { setStep(Step::button); });
    return stack({nullptr, text(QStringLiteral("Your number"), titleStyle(17, QFont::DemiBold)), figure, nullptr,
                  primaryRow(next)});
}

QWidget* FirstRunView::oneButton(const Snapshot& snap)
{
    // The label uses freeableBytes(), not the reclaimableBytes() of the number step, so the two
    // steps may show different amounts.
    auto* freeButton = new FreeButton(FreeButton::leading(snap.freeableBytes()), std::nullopt, true, [this] { free(); });
    free_ = freeButton;
    // Shows the last result once there has been one. It lives in result_, so it is still there
    // when an answer about alerts rebuilds the page.
    QLabel* said = text(result_.value_or(QStringLiteral("Free ends only what is safe to end, and asks you first.")),
                        RVFont::rvBody(), true);

    auto* divider = new QWidget;
    auto* dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(0, 8, 0, 8);
    dividerLayout->addWidget(new Divider);

    QWidget* alerts = nullptr;
    if (asked_) {
        alerts = text(QStringLiteral("Done. Change it any time in Settings."), RVFont::rvCallout(), true);
    } else {
        auto* row = new QWidget;
        auto* buttons = new QHBoxLayout(row);
        buttons->setContentsMargins(0, 0, 0, 0);
        auto* allow = new QPushButton(QStringLiteral("Allow alerts"));
        auto* notNow = new QPushButton(QStringLiteral("Not now"));
        for (QPushButton* b : {allow, notNow}) {
            b->setAutoDefault(false);
            buttons->addWidget(b);
        }
        buttons->addStretch(1);
        connect(allow, &QPushButton::clicked, this, &FirstRunView::allowAlerts);
        // Setting asked_ before the rebuild is what puts the "Done" sentence in place of the two
        // buttons. Nothing is requested from the system on this path.
        connect(notNow, &QPushButton::clicked, this, [this] {
            asked_ = true;
            log(QStringLiteral("notifications"), {{QStringLiteral("allowed"), false}});
            rebuild();
        });
        alerts = stack({text(QStringLiteral("Tell you when something slows your ") + PlatformWords::computer() + QLatin1Char('?'), RVFont::rvLabel()),
                        row},
                       8);
    }

    // Stays null when usage counts are not available, and stack() then puts a stretch in its
    // place.
    QWidget* usage = nullptr;
    if (services_.usageAvailable()) {
        // A switch whose long title wraps beside it; the title toggles it too.
        const QString title = QStringLiteral(
            "Share anonymous usage counts (no names, no paths). You can read each report in Settings.");
        usage = new QWidget;
        auto* row = new QHBoxLayout(usage);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* box = new QCheckBox;
        box->setAccessibleName(title);
        // Set before toggled is connected, so restoring the choice after a rebuild neither calls
        // setUsage() nor logs a change nobody made.
        box->setChecked(share_);
        // Clicking the box, not setting its state, sends both ways of switching through the same
        // toggled handler. The box and the label sit in the same row and are deleted together.
        auto* words = new ClickLabel(title, [box] { box->click(); });
        words->setFont(RVFont::rvCallout());
        words->setWordWrap(true);
        row->addWidget(box, 0, Qt::AlignTop);
        row->addWidget(words, 1);
        connect(box, &QCheckBox::toggled, this, [this](bool on) {
            // Remembered so that the next rebuild shows the box as it was left.
            share_ = on;
            services_.setUsage(on);
            log(QStringLiteral("usage"), {{QStringLiteral("on"), on}});
        });
    }

    auto* doneButton = new AmberButton(QStringLiteral("Done"));
    primary_ = doneButton;
    connect(doneButton, &QPushButton::clicked, this, [this] {
        log(QStringLiteral("done"));
        if (done_)
            done_();
    });
    return stack({nullptr, text(QStringLiteral("The one button"), titleStyle(17, QFont::DemiBold)), freeButton, said,
                  divider, alerts, usage, nullptr, primaryRow(doneButton)});
}

void FirstRunView::free()
{
    if (!asker_)
        return;
    Actions::freeAll(monitor_, *asker_, this, {}, [this](const Actions::FreeResult& r) {
        // A result without a line has nothing to tell, so the page and the earlier sentence stay
        // as they are.
        if (!r.line)
            return;
        log(QStringLiteral("free"), {{QStringLiteral("result"), *r.line}});
        // Must be stored before rebuild(), which reads it for the sentence under the button.
        result_ = *r.line;
        rebuild();
    });
}

void FirstRunView::allowAlerts()
{
    // The page changes at once and does not wait for the answer, so the buttons are gone and the
    // question cannot be sent twice. The answer itself only reaches the monitor and the log.
    asked_ = true;
    rebuild();
    // The answer may come later, so the monitor is held by a pointer that turns null when it is
    // destroyed. The callback also uses the view, which is passed as the context; a service must
    // not call back once that is gone.
    services_.requestAlerts(this, [this, monitor = QPointer<Monitor>(&monitor_)](bool allowed) {
        if (monitor)
            monitor->checkNotifications();
        log(QStringLiteral("notifications"), {{QStringLiteral("allowed"), allowed}});
    });
}

QStringList FirstRunView::texts() const
{
    QStringList out;
    if (!content_)
        return out;
    // Searches the current page only: a replaced page stays a child of the view until its deferred
    // deletion, and its texts would be found too.
    for (QWidget* w : content_->findChildren<QWidget*>()) {
        // isHidden() tells whether a widget was hidden itself, so this works before the window is
        // shown, when isVisible() would be false for all of them. It leaves out Skip on the last
        // step.
        if (w->isHidden())
            continue;
        // The icon's label has a picture and no text. It fails this test, matches neither of the
        // others, and adds nothing.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty())
            out.append(label->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            out.append(b->text());
        else if (auto* r = dynamic_cast<Readout*>(w))
            out.append(r->value() + QLatin1Char(' ') + r->unit());
    }
    return out;
}

QAbstractButton* FirstRunView::button(const QString& title) const
{
    if (!content_)
        return nullptr;
    // The title must match exactly, and the first match is returned. A hidden button counts as
    // absent, so asking for "Skip" on the last step gives null.
    for (QAbstractButton* b : content_->findChildren<QAbstractButton*>())
        if (b->text() == title && !b->isHidden())
            return b;
    return nullptr;
}
