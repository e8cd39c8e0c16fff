// MenuBarPanel: the panel under the tray icon — header, the sample's state, findings, autopilot rows and footer.
#include "App/Panel/MenuBarPanel.h"

#include "App/Design/CardFace.h"
#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/FreeButton.h"
#include "App/Design/IconView.h"
#include "App/Design/MemoryPicture.h"
#include "App/Design/Plain.h"
#include "App/Design/Readout.h"
#include "App/Design/RowMenu.h"
#include "App/Design/Symbols.h"
#include "App/Design/Tone.h"
#include "App/Design/VerdictMark.h"
#include "App/Design/Words.h"
#include "App/Diagnosis/FindingRow.h"
#include "App/Panel/Actions.h"
#include "App/Panel/Feedback.h"
#include "App/Panel/PanelParts.h"
#include "App/Shell/Popover.h"
#include "App/Shell/StatusItem.h"
#include "Core/Fmt.h"
#include "Core/History.h"
#include "Core/HistoryModel.h"
#include "Core/Monitor.h"
#include "Platform/AppInfo.h"
#include "Platform/PlatformWords.h"
#include "App/Shell/Updates.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace PanelParts;

ClosureItem::ClosureItem(const QString& title, const QString& key, bool enabled, std::function<void()> run,
                         QObject* parent)
    : QAction(title, parent)
{
    connect(this, &QAction::triggered, this, [run = std::move(run)] {
        if (run)
            run();
    });
    if (!key.isEmpty())
        setShortcut(QKeySequence(key));
    setEnabled(enabled);
}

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

    rebuild();
    loadWeek();
}

MenuBarPanel::~MenuBarPanel()
{
    delete legend_;
}

QSize MenuBarPanel::sizeHint() const
{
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
        if (hero_ && hero_->isVisible() && hero_->button()->isEnabled()) {
            hero_->button()->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void MenuBarPanel::rebuild()
{
    if (!s_.monitor)
        return;
    const Snapshot& snap = s_.monitor->snapshot();
    section_ = PanelFigures::section(snap, !out_->done.isEmpty(), out_->result.has_value());

    // The readout lives on across redraws so that a change of the amount rolls.
    if (readout_)
        readout_->setParent(nullptr);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(12);

    column->addWidget(header(snap));
    switch (section_) {
    case PanelFigures::Section::pending: {
        QWidget* w = pending();
        w->setContentsMargins(0, 8, 0, 8);
        column->addWidget(w);
        break;
    }
    case PanelFigures::Section::calm: {
        QWidget* w = calm(snap);
        w->setContentsMargins(0, 4, 0, 4);
        column->addWidget(w);
        break;
    }
    case PanelFigures::Section::findings:
        column->addWidget(findings(snap));
        break;
    }
    if (section_ != PanelFigures::Section::findings && readout_) {
        delete readout_;
        readout_ = nullptr;
    }
    if (!s_.monitor->suggestions().isEmpty()) {
        column->addWidget(new Divider(body));
        column->addWidget(suggestionRows(s_.monitor->suggestions()));
    }
    if (!s_.monitor->live().isEmpty()) {
        column->addWidget(new Divider(body));
        for (QWidget* w : liveRows(s_.monitor->live(), QDateTime::currentDateTimeUtc()))
            column->addWidget(w);
    }
    column->addWidget(new Divider(body));
    column->addWidget(footer());

    if (body_) {
        stack_->removeWidget(body_);
        delete body_;
    }
    body_ = body;
    stack_->addWidget(body_);
    refreshAge();
    updateGeometry();
    adjustSize();
    emit contentChanged();
}

void MenuBarPanel::refreshAge()
{
    if (!age_ || !s_.monitor)
        return;
    const Snapshot& snap = s_.monitor->snapshot();
    age_->setText(PanelFigures::ago(double(snap.takenAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0));
    age_->setToolTip(PanelFigures::ageHelp(snap.takenAt, s_.monitor->interval()));
}

void MenuBarPanel::loadWeek()
{
    if (!s_.history)
        return;
    // One load at a time in the program: when one runs already, its result is the one that arrives.
    connect(s_.history, &HistoryModel::dataChanged, this, [this] {
        const std::optional<QString> line = WeekProof::line(s_.history->days(), QDateTime::currentDateTime());
        if (line == week_)
            return;
        week_ = line;
    }, Qt::SingleShotConnection);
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
        age_ = age;
        row->addWidget(age);
    }
    auto* info = new QToolButton(w);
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
    sheet->adjustSize();
    // Below the legend button, its right edge under the button's.
    QPoint anchor = mapToGlobal(QPoint(width() - margin, margin + 20));
    if (QWidget* button = findChild<QWidget*>(QStringLiteral("legendButton")))
        anchor = button->mapToGlobal(QPoint(button->width(), button->height() + 4));
    sheet->move(anchor.x() - sheet->width(), anchor.y());
    legend_ = sheet;
    sheet->show();
}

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

QWidget* MenuBarPanel::calm(const Snapshot& snap)
{
    const Words::Calm c = Words::calm(snap, s_.monitor->ramBytes());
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
    column->addWidget(memoryBar(MemoryPicture(snap, s_.monitor->ramBytes(), 6), 18, 12, w));
    column->addWidget(scaleLine(snap));
    return w;
}

QWidget* MenuBarPanel::scaleLine(const Snapshot& snap)
{
    const MemoryPicture picture(snap, s_.monitor->ramBytes(), 6);
    const PanelFigures::ScaleLine line = PanelFigures::scaleLine(picture.held(), s_.monitor->ramBytes());
    QString html;
    const QColor primary = RVColor::primary(palette());
    for (const auto& run : line.runs) {
        if (run.amount)
            html += QStringLiteral("<span style=\"color:%1; font-weight:500\">%2</span>")
                        .arg(primary.name(), run.text.toHtmlEscaped());
        else
            html += run.text.toHtmlEscaped();
    }
    QFont caption = RVFont::rvCaption();
    QLabel* l = label(html, caption, RVColor::secondary(palette()));
    l->setTextFormat(Qt::RichText);
    l->setObjectName(QStringLiteral("scaleLine"));
    l->setAccessibleName(line.text());
    l->setToolTip(line.tooltip);
    return l;
}

QWidget* MenuBarPanel::findings(const Snapshot& snap)
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("findings"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The amount and what it is.
    const auto amount = Fmt::amount(snap.reclaimableBytes());
    const Readout::State state = out_->result ? Readout::State::resolved : Readout::State::live;
    if (!readout_) {
        readout_ = new Readout(amount[0], amount[1], 32, state);
    } else {
        if (snap.reclaimableBytes() != shownReclaimable_)
            readout_->setValue(amount[0], RVMotion::respecting(RVMotion::reduceMotion(), RVMotion::tickDown()));
        readout_->setUnit(amount[1]);
        readout_->setState(state);
    }
    shownReclaimable_ = snap.reclaimableBytes();
    const Words::Headline headline = Words::headline(snap);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(readout_, 0, Qt::AlignBottom);
    QLabel* said = cutLabel(headline.label, RVFont::rvBody(), RVColor::secondary(palette()), Qt::ElideRight, w);
    said->setObjectName(QStringLiteral("headline"));
    top->addWidget(said, 1, Qt::AlignBottom);
    readout_->setAccessibleName(amount[0] + QLatin1Char(' ') + amount[1] + QLatin1Char(' ') + headline.label);
    column->addLayout(top);

    column->addWidget(memoryBar(MemoryPicture(snap, s_.monitor->ramBytes(), 6), 20, 13, w));
    column->addWidget(scaleLine(snap));

    // Up to three rows: what was fixed here, then what is still open.
    const PanelFigures::Rows rows = PanelFigures::rows(snap.findings, out_->done);
    auto* list = new QWidget(w);
    list->setObjectName(QStringLiteral("rows"));
    auto* rowsColumn = new QVBoxLayout(list);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    auto place = [&](const QString& id, QWidget* r) {
        if (id != rows.firstID)
            rowsColumn->addWidget(new Divider(list));
        rowsColumn->addWidget(r);
    };
    for (const auto& pair : rows.resolved)
        place(pair.first.id, resolvedRow(pair.first, pair.second, snap));
    for (const Finding& f : rows.open)
        place(f.id, row(f, snap));
    column->addWidget(list);

    if (rows.more > 0) {
        auto* more = new QPushButton(PanelFigures::moreTitle(rows.more), w);
        more->setObjectName(QStringLiteral("more"));
        more->setFlat(true);
        more->setCursor(Qt::PointingHandCursor);
        more->setFont(RVFont::rvCallout());
        QPalette p = more->palette();
        p.setColor(QPalette::ButtonText, RVColor::rvSignalText().resolve(palette()));
        more->setPalette(p);
        more->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; color: %1; }")
                                .arg(RVColor::rvSignalText().resolve(palette()).name()));
        connect(more, &QPushButton::clicked, this, &MenuBarPanel::open);
        column->addWidget(more, 0, Qt::AlignLeft);
    }

    auto* hero = new FreeOrQuitButton(true, [this] { free(); }, [this](const Finding& f) { run(f); }, w);
    QStringList doneIDs;
    for (const auto& pair : out_->done)
        doneIDs << pair.first.id;
    hero->setState(snap, running_, doneIDs);
    hero_ = hero;
    column->addWidget(hero);

    if (out_->result) {
        const QColor tint = out_->resultFixed ? RVColor::rvSafe().resolve(palette()) : RVColor::rvCaution().resolve(palette());
        QFont font = RVFont::rvCallout();
        font.setWeight(QFont::Medium);
        QWidget* line = symbolLine(out_->resultFixed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle"),
                                   tint, *out_->result, font, tint, Fit::cutMiddle, w);
        line->setObjectName(QStringLiteral("result"));
        line->setProperty("fixed", out_->resultFixed);
        line->setToolTip(*out_->result);
        column->addWidget(line);
    }
    return w;
}

QWidget* MenuBarPanel::row(const Finding& f, const Snapshot& snap)
{
    const CardFace face(f, snap);
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("row:") + f.id);
    w->setMinimumHeight(40);
    auto* line = new QHBoxLayout(w);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    line->addWidget(new IconView(face.icon, 26, w));

    auto* name = new QWidget(w);
    auto* nameRow = new QHBoxLayout(name);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(4);
    QLabel* title = cutLabel(Plain::name(f, face), RVFont::rvBody(), RVColor::primary(palette()), Qt::ElideRight, name);
    title->setObjectName(QStringLiteral("name"));
    nameRow->addWidget(title);
    if (f.id == QLatin1String("sessions")) {
        QFont digits = RVFont::rvBody();
        QLabel* count = label(QString::number(FindingRow::liveSessions(snap)), digits, RVColor::secondary(palette()), name);
        count->setObjectName(QStringLiteral("sessionCount"));
        nameRow->addWidget(count);
    }
    const QString sentence = Plain::sentence(f, face, snap);
    name->setToolTip(sentence);
    title->setToolTip(sentence);
    name->setAccessibleName(title->text());
    name->setAccessibleDescription(sentence);
    line->addWidget(name, 1);
    line->addSpacing(8);

    if (f.gainBytes > 0) {
        const auto amount = Fmt::amount(f.gainBytes);
        QLabel* gain = label(amount[0] + QLatin1Char(' ') + amount[1], RVFont::rvMonoNumber(),
                             RVColor::rvSignalText().resolve(palette()), w);
        gain->setObjectName(QStringLiteral("gain"));
        line->addWidget(gain);
    }
    if (const auto remedy = Words::remedyLabel(f, snap)) {
        auto* button = new QPushButton(*remedy, w);
        button->setObjectName(QStringLiteral("remedy"));
        button->setEnabled(!running_);
        QString does = face.does;
        if (!does.isEmpty())
            does[0] = does[0].toUpper();
        button->setToolTip(does);
        connect(button, &QPushButton::clicked, this, [this, f] { run(f); });
        line->addWidget(button);
    } else {
        line->addWidget(new VerdictMark(tone(f), std::nullopt, false, w));
    }

    // An orphan's first process may be kept running from its context menu, which the next sample's
    // rebuild leaves open: it holds the command, not the row.
    if (const auto command = PanelFigures::keepCommand(f, snap)) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, w,
                [w, monitor = QPointer<Monitor>(s_.monitor), command = *command](const QPoint& at) {
                    RowMenu::popup(w, w->mapToGlobal(at), {{QStringLiteral("Keep This One Running"), QStringLiteral("keep"),
                                                            [monitor, command] {
                                                                if (monitor)
                                                                    monitor->keepRunning(command);
                                                            }}});
                });
    } else {
        w->setContextMenuPolicy(Qt::NoContextMenu);
    }
    return w;
}

QWidget* MenuBarPanel::resolvedRow(const Finding& f, const QString& line, const Snapshot& snap)
{
    const bool fixed = Actions::fixed(line);
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("resolved:") + f.id);
    w->setMinimumHeight(44);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* icon = new IconView(CardFace(f, snap).icon, 26, w);
    auto* faded = new QGraphicsOpacityEffect(icon);
    faded->setOpacity(0.5);
    icon->setGraphicsEffect(faded);
    row->addWidget(icon);
    const QColor tint = fixed ? RVColor::rvSafe().resolve(palette()) : RVColor::rvCaution().resolve(palette());
    QWidget* said = symbolLine(fixed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle"),
                               tint, line, RVFont::rvCallout(), RVColor::primary(palette()), Fit::wrap, w);
    said->setObjectName(fixed ? QStringLiteral("done") : QStringLiteral("notDone"));
    row->addWidget(said, 1, Qt::AlignVCenter);
    return w;
}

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
            out->freed(outcome);
            if (self) {
                self->running_.reset();
                self->rebuild();
            } else if (outcome.line && answered) {
                answered(out);
            }
        });
}

void MenuBarPanel::run(const Finding& finding)
{
    if (!s_.monitor || !s_.asker)
        return;
    QPointer<MenuBarPanel> self(this);
    Actions::run(finding, *s_.monitor, *s_.asker, nullptr,
        [self, finding, out = out_, answered = s_.answeredClosed](const Actions::Line& line) {
            if (!line)
                return;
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
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("suggestions"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("Autopilot would"), RVFont::rvCaption(), RVColor::secondary(palette()), w));
    for (const Decision& d : PanelFigures::shownSuggestions(suggestions)) {
        auto* r = new QWidget(w);
        r->setObjectName(QStringLiteral("suggestion:") + d.target);
        auto* line = new QHBoxLayout(r);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(cutLabel(PanelFigures::suggestionTitle(d), RVFont::rvCallout(), RVColor::primary(palette()), Qt::ElideRight, r));
        texts->addWidget(cutLabel(PanelFigures::suggestionDetail(d), RVFont::rvCaption(), RVColor::secondary(palette()), Qt::ElideRight, r));
        line->addLayout(texts, 1);
        QPushButton* doIt = smallButton(QStringLiteral("Do it"), PanelFigures::doItHelp(d.action), r);
        doIt->setObjectName(QStringLiteral("doIt"));
        connect(doIt, &QPushButton::clicked, this, [monitor = QPointer<Monitor>(s_.monitor), d] {
            if (monitor)
                monitor->acceptSuggestion(d, QDateTime::currentDateTimeUtc());
        });
        QPushButton* notThis = smallButton(QStringLiteral("Not this"), PanelFigures::notThisHelp(), r);
        notThis->setObjectName(QStringLiteral("notThis"));
        connect(notThis, &QPushButton::clicked, this, [monitor = QPointer<Monitor>(s_.monitor), d] {
            if (monitor)
                monitor->dismissSuggestion(d, QDateTime::currentDateTimeUtc());
        });
        line->addWidget(doIt, 0, Qt::AlignVCenter);
        line->addWidget(notThis, 0, Qt::AlignVCenter);
        column->addWidget(r);
    }
    return w;
}

QList<QWidget*> MenuBarPanel::liveRows(const QList<LiveAction>& live, const QDateTime& now)
{
    QList<QWidget*> rows;
    for (const LiveAction& action : live) {
        auto* r = new QWidget;
        r->setObjectName(QStringLiteral("live:") + action.decision.target);
        auto* line = new QHBoxLayout(r);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(symbolLine(QStringLiteral("airplane"), RVColor::primary(palette()), PanelFigures::liveTitle(action),
                                   RVFont::rvCallout(), RVColor::primary(palette()), Fit::cutMiddle, r), 1, Qt::AlignVCenter);
        QLabel* left = label(PanelFigures::minutesLeftText(action.at, now), RVFont::rvCaption(), RVColor::secondary(palette()), r);
        left->setObjectName(QStringLiteral("left"));
        line->addWidget(left);
        QPushButton* undo = smallButton(QStringLiteral("Undo"), PanelFigures::undoHelp(action), r);
        undo->setObjectName(QStringLiteral("undo"));
        connect(undo, &QPushButton::clicked, this, [monitor = QPointer<Monitor>(s_.monitor), id = action.id] {
            if (monitor)
                monitor->undoLive(id);
        });
        line->addWidget(undo);
        rows << r;
    }
    return rows;
}

QWidget* MenuBarPanel::footer()
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("footer"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (feedback_) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        if (PanelFigures::feedbackSpins(*feedback_))
            line->addWidget(new Spinner(w));
        auto* text = new ClampedLabel(*feedback_, 2, w);
        text->setObjectName(QStringLiteral("feedback"));
        text->setFont(RVFont::rvCallout());
        text->setColor(RVColor::secondary(palette()));
        line->addWidget(text, 1);
        column->addLayout(line);
    }

    auto* main = new QHBoxLayout;
    main->setSpacing(8);
    main->addWidget(symbolLine(QStringLiteral("airplane"), RVColor::secondary(palette()), QStringLiteral("Autopilot"),
                               RVFont::rvCallout(), RVColor::secondary(palette()), Fit::natural, w), 0, Qt::AlignVCenter);
    const int approved = int(Approvals::actions().size());
    auto* mark = new VerdictMark(Tone::advice, PanelFigures::autopilotWord(approved), false, w);
    mark->setObjectName(QStringLiteral("autopilotMark"));
    mark->setToolTip(PanelFigures::autopilotHelp(approved));
    main->addWidget(mark);
    main->addStretch(1);
    auto* openButton = new QPushButton(QStringLiteral("Open Mirev"), w);
    openButton->setObjectName(QStringLiteral("openMirev"));
    openButton->setToolTip(QStringLiteral("Open Mirev (Ctrl+O)"));
    openButton->setMinimumHeight(30);
    connect(openButton, &QPushButton::clicked, this, &MenuBarPanel::open);
    main->addWidget(openButton);
    auto* more = new QPushButton(w);
    more->setObjectName(QStringLiteral("moreButton"));
    more->setIcon(QIcon(Symbols::pixmap(QStringLiteral("ellipsis"), 16, RVColor::primary(palette()), devicePixelRatioF())));
    more->setToolTip(QStringLiteral("Version, this week, feedback and Quit"));
    more->setAccessibleName(QStringLiteral("More"));
    more->setMinimumHeight(30);
    more->setFixedWidth(QFontMetrics(more->font()).horizontalAdvance(QStringLiteral("Open")) + 28);
    connect(more, &QPushButton::clicked, this, &MenuBarPanel::moreMenu);
    main->addWidget(more);
    column->addLayout(main);
    return w;
}

QMenu* MenuBarPanel::buildMoreMenu()
{
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("moreMenu"));
    const auto items = PanelFigures::moreMenu(AppInfo::version(), Updates::updatedFrom(), week_, feedback_);
    for (const PanelFigures::MenuItem& item : items) {
        switch (item.kind) {
        case PanelFigures::MenuItem::Kind::info: {
            QAction* a = menu->addAction(item.title);
            a->setEnabled(false);
            break;
        }
        case PanelFigures::MenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case PanelFigures::MenuItem::Kind::feedback:
            menu->addAction(new ClosureItem(item.title, item.shortcut, item.enabled,
                                            [self = QPointer<MenuBarPanel>(this)] {
                                                if (self)
                                                    self->sendFeedback();
                                            }, menu));
            break;
        case PanelFigures::MenuItem::Kind::quit:
            menu->addAction(new ClosureItem(item.title, item.shortcut, item.enabled, [quit = s_.quit] {
                if (quit)
                    quit();
            }, menu));
            break;
        }
    }
    return menu;
}

void MenuBarPanel::moreMenu()
{
    QMenu* menu = buildMoreMenu();
    // A menu hides rather than closes once an item is chosen: it goes when it hides.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    new PopupKeeper(menu);
    menu->popup(QCursor::pos());
}

void MenuBarPanel::sendFeedback()
{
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
    if (s_.feedback)
        s_.feedback(this, done);
    else
        Feedback::build(this, done);
}
