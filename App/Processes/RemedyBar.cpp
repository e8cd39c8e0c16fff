// The processes page's remedy bar: which buttons stand for the selected row, and their widget.
#include "App/Processes/RemedyBar.h"

#include "Core/Base/Fmt.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Platform/Base/PlatformWords.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace RemedyBar {

namespace {

QString ellipsis()
{
    return QString(QChar(0x2026));
}

// Split with SkipEmptyParts, so an empty command and one made only of spaces both count as blank.
bool blank(const QString& command)
{
    return command.split(QLatin1Char(' '), Qt::SkipEmptyParts).isEmpty();
}

} // namespace

QString keptLine()
{
    return QStringLiteral("Kept: never in Free or the autopilot");
}

QString keptHelp()
{
    return QStringLiteral("On your Keep list. Undo in Settings \u203A Kept running.");
}

QString endName(const QString& command)
{
    // Takes the first space-separated piece and keeps what follows its last slash: "/usr/bin/node
    // server.js" gives "node". A blank command has no pieces, so first() must not be reached for
    // it.
    const QStringList pieces = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("process") : Classifier::lastPathComponent(pieces.first());
}

QString endLabel(const ProcRow& row)
{
    // The pid stands in only when the command says nothing. A blank row without a pid falls
    // through to endName, which answers "process".
    if (blank(row.command) && row.pid)
        return QStringLiteral("process ") + QString::number(*row.pid);
    return endName(row.command);
}

std::optional<QString> keepCommand(const ProcRow& row, const Snapshot& snap)
{
    if (!row.pid)
        return std::nullopt;
    // The row carries only a pid, so the process is looked up in this snapshot and must also be
    // among its orphans. The text returned is the snapshot's command line, not the row's copy.
    const Proc* p = ProcessTree::find(snap.processes, *row.pid);
    if (!p || !snap.orphans.contains(*p))
        return std::nullopt;
    return p->command.text();
}

QList<RemedyButton> buttons(const std::optional<ProcRow>& row, const Snapshot& snap)
{
    using Kind = RemedyButton::Kind;
    // The order of these cases matters: each later one relies on the earlier ones having returned.
    // No selection still yields one disabled End button, whose help tells the user what to do.
    if (!row)
        return { { Kind::end, QStringLiteral("End") + ellipsis(), false, QStringLiteral("Pick a program first") } };
    if (row->app)
        return { { Kind::quit, QStringLiteral("Quit ") + *row->app + ellipsis(), true,
                   QStringLiteral("Asks the app to quit, like ") + PlatformWords::shortcutPrefix() + QStringLiteral("Q") } };
    if (!row->pid)
        return { { Kind::quit, QStringLiteral("Quit") + ellipsis(), false,
                   QStringLiteral("Not an app. End it from Left running or Everything.") } };
    // Nothing is left to end here, so the bar stands empty while keeping its width.
    if (row->ended)
        return {};
    QList<RemedyButton> list;
    const bool never = row->tone == Tone::never;
    QString help = QStringLiteral("Ends it and what it started, after a safety check");
    // A row that must never be ended keeps its End button, disabled, so that the help can give the
    // reason: the row's why, else its word, else a fixed sentence.
    if (never)
        help = row->why.value_or(row->word.value_or(QStringLiteral("Mirev leaves this one alone")));
    else if (row->tone == Tone::caution && row->why)
        help = QStringLiteral("Asks first: ") + *row->why;
    list.append({ Kind::end, QStringLiteral("End ") + endName(row->command) + ellipsis(), !never, help });
    // Kept is tested first, so a kept row shows the disabled Kept button and is never offered Keep
    // again. Other rows get Keep only when keepCommand finds a command to store.
    if (row->kept)
        list.append({ Kind::keep, QStringLiteral("Kept"), false, keptHelp() });
    else if (keepCommand(*row, snap))
        list.append({ Kind::keep, QStringLiteral("Keep"), true,
                      QStringLiteral("Leave this one running. Undo in Settings \u203A Kept running.") });
    return list;
}

} // namespace RemedyBar

RemedyBarView::RemedyBarView(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The leading stretch pushes the buttons to the trailing edge when they need less than the
    // fixed width.
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RemedyBarView::buttonSize(const QString& title) const
{
    // A throwaway button is measured in the bar's own font, so the width follows the current style
    // and font without touching the buttons shown.
    QPushButton probe(title);
    probe.setFont(font());
    return probe.sizeHint();
}

int RemedyBarView::budget() const
{
    const QString name(20, QLatin1Char('n'));
    return buttonSize(QStringLiteral("End ") + name + RemedyBar::ellipsis()).width() + 12
        + buttonSize(QStringLiteral("Keep")).width();
}

QSize RemedyBarView::sizeHint() const
{
    return QSize(budget(), buttonSize(QStringLiteral("Keep")).height());
}

void RemedyBarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Both the cut name and the bar's width come from font and style measures, so both are
        // worked out again.
        fit();
        updateGeometry();
    }
}

void RemedyBarView::fit()
{
    if (buttons_.isEmpty())
        return;
    // Each button after the first takes its own width plus the 12 of spacing. With a budget of 300
    // and a Keep 70 wide, others is 82 and the first button has room for 218; at 250 wide it is 32
    // over.
    int others = 0;
    for (qsizetype i = 1; i < buttons_.size(); ++i)
        others += buttons_.at(i)->sizeHint().width() + 12;
    const QString title = shown_.first().title;
    QPushButton* first = buttons_.first();
    // The full title goes back before measuring. Otherwise a second call would measure, and cut, a
    // name that was cut already.
    first->setText(title);
    const int room = budget() - others;
    const int over = first->sizeHint().width() - room;
    const qsizetype space = title.indexOf(QLatin1Char(' '));
    // Only a title of the form verb, space, name, ellipsis can be cut. "Quit…" has no space and
    // stays whole. In "End node…" (9 characters, space at 3) the name is the 4 characters from
    // index 4.
    if (over <= 0 || space < 0 || !title.endsWith(RemedyBar::ellipsis()))
        return;
    // "End " + name + "…": the name gives up what the bar lacks.
    const QString name = title.mid(space + 1, title.size() - space - 2);
    const QFontMetrics metrics(first->font());
    // Never less than the width of one "n", so a very large overrun cannot ask for a zero or
    // negative width.
    const int nameRoom = qMax(metrics.horizontalAdvance(QStringLiteral("n")), metrics.horizontalAdvance(name) - over);
    first->setText(title.left(space + 1) + metrics.elidedText(name, Qt::ElideMiddle, nameRoom) + RemedyBar::ellipsis());
}

void RemedyBarView::show(const QList<RemedyButton>& given)
{
    // A program's name on a button as it is (Fmt::visible).
    QList<RemedyButton> buttons = given;
    // Converted before the comparison below, because shown_ holds converted texts.
    for (RemedyButton& b : buttons) {
        b.title = Fmt::visible(b.title);
        b.help = Fmt::visible(b.help);
    }
    // An unchanged list keeps its buttons, and with them the keyboard focus, when show() is called
    // again with the same row.
    if (buttons == shown_)
        return;
    shown_ = buttons;
    qDeleteAll(buttons_);
    buttons_.clear();
    // New buttons join the end of the focus chain: Tab takes them where the bar stands, after the
    // control before it (the bar itself takes no focus, so it cannot lead the order).
    QWidget* previous = previousInFocusChain();
    for (const RemedyButton& b : buttons) {
        auto* button = new QPushButton(b.title, this);
        button->setEnabled(b.enabled);
        button->setToolTip(b.help);
        button->setAccessibleName(b.title);
        button->setAccessibleDescription(b.help);
        button->setFocusPolicy(Qt::TabFocus);
        // A disabled button still explains itself on hover.
        button->setAttribute(Qt::WA_AlwaysShowToolTips);
        connect(button, &QPushButton::clicked, this, [this, kind = b.kind] { emit triggered(kind); });
        layout()->addWidget(button);
        buttons_.append(button);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        button->setVisible(true);
        if (previous && previous != this)
            QWidget::setTabOrder(previous, button);
        previous = button;
    }
    fit();
}

QPushButton* RemedyBarView::button(RemedyButton::Kind kind) const
{
    // shown_ and buttons_ are filled in the same order, so one index serves both.
    for (qsizetype i = 0; i < shown_.size(); ++i)
        if (shown_.at(i).kind == kind)
            return buttons_.at(i);
    return nullptr;
}
