// InfoSheet: routing an Info to its sheet, the session sheet, the keep action and following the snapshot.
#include "App/Info/InfoSheet.h"

#include "App/Design/AppIcons.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/FocusFrame.h"
#include "App/Design/IconView.h"
#include "App/Design/TreeView.h"
#include "App/Diagnosis/EvidenceSheet.h"
#include "App/Info/InfoPage.h"
#include "App/Sessions/SessionRing.h"
#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace InfoSheets {

// Chooses which sheet an Info gets under the current snapshot, builds it and keeps it in step as
// snapshots arrive. The functions in InfoSheets hold no state: they look things up, choose the
// Kind through route and phrase the texts. The constructor calls build once; after that follow
// runs on the monitor's snapshotChanged, rebuilding when the kind changes and otherwise updating
// only what differs. kind_, content_ and the shown fields record what is on screen; build resets
// them together, and follow compares each new snapshot against them.
std::optional<Finding> finding(const QString& id, const Snapshot& snap)
{
    for (const Finding& f : snap.findings)
        if (f.id == id)
            return f;
    return std::nullopt;
}

// Returns a copy, so the result stays valid after the snapshot is replaced. With duplicate ids the
// first match wins.
std::optional<AgentSession> session(int32_t pid, const Snapshot& snap)
{
    for (const AgentSession& s : snap.sessions)
        if (s.id == pid)
            return s;
    return std::nullopt;
}

// Both build and follow ask this, so they agree on the kind. `evidence` and `session` mean the
// lookup has just succeeded in this very snapshot, which is what lets build dereference the same
// lookup without a check.
Kind route(const Info& info, const Snapshot& snap)
{
    return std::visit(
        [&snap](const auto& v) -> Kind {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Info::Finding>)
                return finding(v.id, snap) ? Kind::evidence : Kind::alreadyGone;
            else if constexpr (std::is_same_v<T, Info::Session>)
                return session(v.pid, snap) ? Kind::session : Kind::sessionEnded;
            else if constexpr (std::is_same_v<T, Info::Page>)
                return Kind::page;
            else
                return Kind::autopilot;
        },
        info.value());
}

// The command text to keep running, or nothing when the finding offers no such choice. Nothing
// here also means that build passes an empty keep callback to the evidence sheet.
std::optional<QString> keepCommand(const Finding& f, const Snapshot& snap)
{
    if (!f.id.startsWith(QLatin1String("orphan:")))
        return std::nullopt;
    // One command can stand for one process only, so a remedy with two pids, or with none, gives
    // nothing.
    if (f.remedy.kind != Remedy::Kind::killTrees || f.remedy.pids.size() != 1)
        return std::nullopt;
    const Proc* p = ProcessTree::find(snap.processes, f.remedy.pids.first());
    // The process may have left the snapshot while the finding still names it.
    if (!p)
        return std::nullopt;
    return p->command.text();
}

QString capitalizedFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    // A first character outside the basic plane is two code units.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

// "claude" gives "Claude Code session" and "codex" gives "Codex session". When the session is not
// alive the tool is not looked at.
QString sessionTitle(const AgentSession& s)
{
    if (!s.alive)
        return QStringLiteral("Left behind by ended sessions");
    const QString tool = s.tool == QLatin1String("claude") ? QStringLiteral("Claude Code") : capitalizedFirst(s.tool);
    return tool + QStringLiteral(" session");
}

// Used for the first build and for updates in follow, so the wording stays the same in both.
QString sessionLine(const AgentSession& s)
{
    return QStringLiteral("pid ") + QString::number(s.id) + QStringLiteral(" \u00B7 ")
        + Fmt::plural(s.members.size(), QStringLiteral("process")) + QStringLiteral(" \u00B7 ") + Fmt::mb(s.footprintBytes());
}

QString sessionText()
{
    return QStringLiteral("Everything this session started. End session ends all of it, after one confirmation. "
                          "Each slice of the ring beside its name is one of these \u2014 brighter holds more memory.");
}

QList<TreeLine> sessionLines(const AgentSession& s, const Snapshot& snap, const QDateTime& now)
{
    // A live session is drawn as a tree rooted at its own pid, from the snapshot's processes.
    // Otherwise the members are listed flat, with no root to hang them from, and treeCap does not
    // apply.
    if (s.alive)
        return Tree::lines({ s.id }, snap.processes, treeCap);
    QList<TreeLine> lines;
    lines.reserve(s.members.size());
    for (const Proc& m : s.members) {
        TreeLine line;
        line.id = m.id;
        line.depth = 0;
        // Each line is at depth 0 and marked last, as no line has siblings or children to connect
        // to.
        line.last = true;
        // The time is the member's age: seconds from its start to `now`.
        line.label = Classifier::group(m) + QStringLiteral(" \u00B7 pid ") + QString::number(m.id)
            + QStringLiteral(" \u00B7 ") + Diagnoser::hours(double(m.started.secsTo(now)));
        line.mb = Fmt::mb(m.footprintBytes);
        lines.append(line);
    }
    return lines;
}

} // namespace InfoSheets

namespace {

// Taken from InfoPage so that the session sheet has the same width and margins as the text pages.
constexpr int sheetWidth = InfoPage::sheetWidth;
constexpr int padding = InfoPage::padding;
constexpr int spacing = InfoPage::spacing;
constexpr int ringSide = 72;
constexpr int leftoversIcon = 40;
constexpr int maxTreeHeight = 320;

} // namespace

InfoSheet::InfoSheet(const Info& info, Monitor* monitor, Nav* nav, Parts parts, QWidget* parent)
    : QWidget(parent)
    , info_(info)
    , monitor_(monitor)
    , nav_(nav)
    , parts_(std::move(parts))
{
    setObjectName(QStringLiteral("sheet.") + info.id());
    // Parts the caller left out get their defaults here, so build can call the evidence maker
    // without checking it.
    if (!parts_.evidence)
        parts_.evidence = [](const Finding& f, const Snapshot& snap, std::function<void()> keep,
                             std::function<void()> close) -> QWidget* {
            return new EvidenceSheet(f, snap, std::move(keep), std::move(close));
        };
    // A negative pid stands for "not given" and becomes this process's own.
    if (parts_.ownPid < 0)
        parts_.ownPid = QCoreApplication::applicationPid();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Ties the widget to its layout's size hint, so it resizes itself when build swaps the
    // content.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    // Stands in when there is no monitor. With no findings or sessions in it, those two kinds of
    // Info route to `alreadyGone` and `sessionEnded`.
    static const Snapshot none;
    build(monitor_ ? monitor_->snapshot() : none);
    // Connected after the first build, so follow finds kind_ already set. Without a monitor there
    // is no connection, which is why follow uses monitor_ unchecked.
    if (monitor_)
        connect(monitor_, &Monitor::snapshotChanged, this, &InfoSheet::follow);
}

QDateTime InfoSheet::now() const
{
    return parts_.now ? parts_.now() : QDateTime::currentDateTimeUtc();
}

// Does not hide the widget itself: it clears the info held by `nav_`. Without one, closing does
// nothing here.
void InfoSheet::close()
{
    if (nav_)
        nav_->setInfo(std::nullopt);
}

void InfoSheet::keep(const QString& command)
{
    if (monitor_)
        monitor_->keepRunning(command);
    close();
}

void InfoSheet::follow()
{
    const Snapshot& snap = monitor_->snapshot();
    const InfoSheets::Kind next = InfoSheets::route(info_, snap);
    // For example, a session that drops out of the snapshot goes from `session` to `sessionEnded`,
    // and back if its pid returns.
    if (next != kind_) {
        build(snap);
        return;
    }
    switch (kind_) {
    case InfoSheets::Kind::evidence: {
        const auto f = InfoSheets::finding(std::get<Info::Finding>(info_.value()).id, snap);
        // The keep command is compared as well because it comes from the process list: it can
        // vanish while the finding itself stays equal. An unchanged finding keeps its sheet, and
        // with it whatever state the sheet holds.
        if (f != shownFinding_ || (f ? InfoSheets::keepCommand(*f, snap) : std::nullopt) != shownKeep_)
            build(snap);
        return;
    }
    case InfoSheets::Kind::session: {
        const auto s = InfoSheets::session(std::get<Info::Session>(info_.value()).pid, snap);
        // An equal session needs no redraw. Otherwise the line, tree and ring are updated in place
        // rather than rebuilt.
        if (!s || s == shownSession_)
            return;
        shownSession_ = s;
        sessionLine_->setText(InfoSheets::sessionLine(*s));
        tree_->setLines(InfoSheets::sessionLines(*s, snap, now()));
        // setWidget moved the tree into the scroll area's viewport, so the scroll area is the
        // tree's grandparent. Its height has to be fitted again because the number of lines may
        // differ.
        if (auto* scroll = qobject_cast<QScrollArea*>(tree_->parentWidget() ? tree_->parentWidget()->parentWidget() : nullptr))
            scroll->setFixedHeight(std::min(maxTreeHeight, tree_->sizeHint().height() + 2));
        // Null on a sheet built for leftovers, which shows an icon instead.
        if (ring_)
            ring_->setSession(*s);
        return;
    }
    case InfoSheets::Kind::page:
        // The texts carry figures from the snapshot, so they are made anew each time; setContent
        // skips the work when they come out equal.
        if (auto* page = qobject_cast<InfoPage*>(content_)) {
            const Destination d = std::get<Info::Page>(info_.value()).page;
            page->setContent(InfoText::title(d), InfoText::sections(d, snap, monitor_->ramBytes(), monitor_->thresholds(), parts_.ownPid));
        }
        return;
    // Nothing in these sheets is filled from the snapshot by this class, so there is nothing to
    // refresh.
    case InfoSheets::Kind::alreadyGone:
    case InfoSheets::Kind::sessionEnded:
    case InfoSheets::Kind::autopilot:
        return;
    }
}

void InfoSheet::build(const Snapshot& snap)
{
    // Deleting the widget also takes it out of the layout. The line, ring and tree were its
    // children, so their pointers are cleared before anything can use them.
    delete content_;
    content_ = nullptr;
    sessionLine_ = nullptr;
    ring_ = nullptr;
    tree_ = nullptr;
    shownFinding_.reset();
    shownKeep_.reset();
    shownSession_.reset();
    kind_ = InfoSheets::route(info_, snap);
    // The callback is handed to content that may call it at any later time. The QPointer turns a
    // call after this sheet is gone into nothing.
    auto closing = [self = QPointer<InfoSheet>(this)] {
        if (self)
            self->close();
    };
    switch (kind_) {
    case InfoSheets::Kind::evidence: {
        const Finding f = *InfoSheets::finding(std::get<Info::Finding>(info_.value()).id, snap);
        shownFinding_ = f;
        shownKeep_ = InfoSheets::keepCommand(f, snap);
        // Stays empty unless there is a command to keep. The command is captured by value, as it
        // was when this sheet was built.
        std::function<void()> keeping;
        if (shownKeep_)
            keeping = [self = QPointer<InfoSheet>(this), command = *shownKeep_] {
                if (self)
                    self->keep(command);
            };
        content_ = parts_.evidence(f, snap, keeping, closing);
        break;
    }
    case InfoSheets::Kind::alreadyGone:
        content_ = new InfoPage(QStringLiteral("Already gone"),
                                { { QString(), QStringLiteral("This one ended or changed since you opened it.") } }, closing);
        break;
    case InfoSheets::Kind::session: {
        const AgentSession s = *InfoSheets::session(std::get<Info::Session>(info_.value()).pid, snap);
        // Sets shownSession_, sessionLine_, tree_ and, for a live session, ring_, which follow
        // needs later.
        content_ = sessionSheet(s, snap);
        break;
    }
    case InfoSheets::Kind::sessionEnded:
        content_ = new InfoPage(QStringLiteral("Session ended"),
                                { { QString(), QStringLiteral("This session is no longer running.") } }, closing);
        break;
    case InfoSheets::Kind::page: {
        const Destination d = std::get<Info::Page>(info_.value()).page;
        // Without a monitor the page is still shown, with 0 bytes of RAM and default thresholds.
        content_ = new InfoPage(InfoText::title(d),
                                InfoText::sections(d, snap, monitor_ ? monitor_->ramBytes() : 0,
                                                   monitor_ ? monitor_->thresholds() : Thresholds(), parts_.ownPid), closing);
        break;
    }
    case InfoSheets::Kind::autopilot:
        // With no maker given, a page with just the title and Close takes its place.
        content_ = parts_.autopilot ? parts_.autopilot(closing) : new InfoPage(InfoText::title(Destination::autopilot), {}, closing);
        break;
    }
    content_->setParent(this);
    layout_->addWidget(content_);
    // A child added to a parent already on screen stays hidden until shown, and this also runs for
    // rebuilds from follow.
    content_->show();
    // A sheet of another kind has another size.
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && dialog != static_cast<QWidget*>(this))
        dialog->adjustSize();
}

// Builds the sheet without a parent; build adopts it right after. The widgets that change with the
// session are kept in members so that follow can update them.
QWidget* InfoSheet::sessionSheet(const AgentSession& s, const Snapshot& snap)
{
    shownSession_ = s;
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("sheet.session"));
    sheet->setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    if (s.alive) {
        ring_ = new SessionRing(s, ringSide, sheet);
        head->addWidget(ring_, 0, Qt::AlignVCenter);
    } else {
        auto* icon = new IconView(AppIcons::ref(QStringLiteral("Claude Code"), {}), leftoversIcon, sheet);
        icon->follow(QStringLiteral("Claude Code"));
        head->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* nameBox = new QWidget(sheet);
    auto* names = new QVBoxLayout(nameBox);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(2);
    auto* title = new QLabel(InfoSheets::sessionTitle(s), nameBox);
    title->setObjectName(QStringLiteral("session.title"));
    title->setFont(RVFont::rvHeadline());
    names->addWidget(title);
    sessionLine_ = secondaryLabel(InfoSheets::sessionLine(s), RVFont::rvMono(), nameBox);
    sessionLine_->setObjectName(QStringLiteral("session.line"));
    names->addWidget(sessionLine_);
    head->addWidget(nameBox, 1, Qt::AlignVCenter);
    column->addLayout(head);

    auto* text = secondaryLabel(InfoSheets::sessionText(), RVFont::rvCallout(), sheet);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addWidget(new Divider(sheet));

    auto* scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    FocusFrame::follow(scroll);
    // Has no parent until setWidget below gives it to the scroll area. Its size hint then sets the
    // height.
    tree_ = new TreeView(InfoSheets::sessionLines(s, snap, now()));
    tree_->setObjectName(QStringLiteral("session.tree"));
    scroll->setWidget(tree_);
    scroll->setFixedHeight(std::min(maxTreeHeight, tree_->sizeHint().height() + 2));
    column->addWidget(scroll);

    column->addWidget(closeRow([self = QPointer<InfoSheet>(this)] {
        if (self)
            self->close();
    }, nullptr, sheet));
    return sheet;
}
