// PanelRow: a row of the panel's findings part — an open finding with its button or mark, or one
// fixed from the panel.
#include "App/Panel/PanelRow.h"

#include "App/Design/CardFace.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Glyph.h"
#include "App/Design/IconView.h"
#include "App/Design/Plain.h"
#include "App/Design/ResultMark.h"
#include "App/Design/RowMenu.h"
#include "App/Design/Tone.h"
#include "App/Design/VerdictMark.h"
#include "App/Design/Words.h"
#include "App/Diagnosis/FindingRow.h"
#include "App/Panel/Actions.h"
#include "App/Panel/PanelFigures.h"
#include "App/Panel/PanelParts.h"
#include "Core/Base/Fmt.h"
#include "Core/Monitor/Monitor.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using namespace PanelParts;

namespace PanelRow {

namespace {

// A row of the list, named for what it shows: the line its parts sit on.
QHBoxLayout* rowLine(QWidget* w, const QString& name, int height)
{
    w->setObjectName(name);
    w->setMinimumHeight(height);
    auto* line = new QHBoxLayout(w);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    return line;
}

} // namespace

QString shape(const Finding& f, const Snapshot& snap)
{
    QString shape = QStringLiteral("row:") + f.id;
    if (!Words::remedyLabel(f, snap))
        shape += QStringLiteral("\nmark:%1:").arg(int(tone(f)))
            + PanelFigures::criticalWord(f, snap).value_or(Words::markWord(f).value_or(QString()));
    return shape;
}

QWidget* make(const Finding& f, const Snapshot& snap, bool running, Monitor* monitor, QObject* context,
              std::function<void(const QString& id)> run, const QPalette& palette)
{
    auto* w = new QWidget;
    auto* line = rowLine(w, QStringLiteral("row:") + f.id, 40);
    line->addWidget(new IconView(IconRef(), 26, w));

    auto* name = new QWidget(w);
    auto* nameRow = new QHBoxLayout(name);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(4);
    QLabel* title = cutLabel(QString(), RVFont::rvBody(), RVColor::primary(palette), Qt::ElideRight, name);
    title->setObjectName(QStringLiteral("name"));
    nameRow->addWidget(title);
    if (f.id == QLatin1String("sessions")) {
        QLabel* count = label(QString(), RVFont::rvBody(), RVColor::secondary(palette), name);
        count->setObjectName(QStringLiteral("sessionCount"));
        nameRow->addWidget(count);
    }
    line->addWidget(name, 1);
    line->addSpacing(8);

    QLabel* gain = label(QString(), RVFont::rvMonoNumber(), RVColor::rvSignalText().resolve(palette), w);
    gain->setObjectName(QStringLiteral("gain"));
    line->addWidget(gain);
    if (Words::remedyLabel(f, snap)) {
        auto* button = new QPushButton(w);
        button->setObjectName(QStringLiteral("remedy"));
        // Through the id: what runs is the finding as the panel shows it when pressed.
        QObject::connect(button, &QPushButton::clicked, context, [run = std::move(run), id = f.id] { run(id); });
        line->addWidget(button);
    } else {
        // Left alone as the user's running work: the mark says which. A critical cause with nothing
        // to end says it is what turned the status item's dot red, in the dot's colour.
        if (const std::optional<QString> critical = PanelFigures::criticalWord(f, snap)) {
            auto* mark = new VerdictMark(tone(f), critical, false, w);
            mark->setObjectName(QStringLiteral("critical"));
            mark->setInk(Healths::color(Health::critical));
            mark->setToolTip(QStringLiteral("Critical: this is why the dot in the tray is red"));
            line->addWidget(mark);
        } else {
            line->addWidget(new VerdictMark(tone(f), Words::markWord(f), false, w));
        }
    }

    // An orphan's first process may be kept running from its context menu, which a later sample
    // leaves open: the menu holds the command it was opened with, not the row.
    QObject::connect(w, &QWidget::customContextMenuRequested, w, [w, monitor = QPointer<Monitor>(monitor)](const QPoint& at) {
        const QString command = w->property("keepCommand").toString();
        if (command.isEmpty())
            return;
        RowMenu::popup(w, w->mapToGlobal(at), {{QStringLiteral("Keep This One Running"), QStringLiteral("keep"),
                                                [monitor, command] {
                                                    if (monitor)
                                                        monitor->keepRunning(command);
                                                }}});
    });
    set(w, f, snap, running);
    return w;
}

void set(QWidget* w, const Finding& f, const Snapshot& snap, bool running)
{
    const CardFace face(f, snap);
    w->findChild<IconView*>()->setRef(face.icon);
    auto* title = w->findChild<CutLabel*>(QStringLiteral("name"));
    // Names as they are (Fmt::visible): nothing in them reorders or hides the text.
    title->setFullText(Fmt::visible(Plain::name(f, face)));
    const QString sentence = Fmt::visible(Plain::sentence(f, face, snap));
    QWidget* name = title->parentWidget();
    name->setToolTip(sentence);
    title->setToolTip(sentence);
    name->setAccessibleName(title->fullText());
    name->setAccessibleDescription(sentence);
    if (auto* count = w->findChild<QLabel*>(QStringLiteral("sessionCount")))
        count->setText(QString::number(FindingRow::liveSessions(snap)));

    auto* gain = w->findChild<QLabel*>(QStringLiteral("gain"));
    if (f.gainBytes > 0) {
        const auto amount = Fmt::amount(f.gainBytes);
        gain->setText(amount[0] + QLatin1Char(' ') + amount[1]);
    }
    gain->setVisible(f.gainBytes > 0);

    if (auto* button = w->findChild<QPushButton*>(QStringLiteral("remedy"))) {
        if (const auto remedy = Words::remedyLabel(f, snap))
            button->setText(*remedy);
        button->setEnabled(!running);
        QString does = Fmt::visible(face.does);
        if (!does.isEmpty())
            does[0] = does[0].toUpper();
        button->setToolTip(does);
    }

    const std::optional<QString> command = PanelFigures::keepCommand(f, snap);
    w->setProperty("keepCommand", command.value_or(QString()));
    w->setContextMenuPolicy(command ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

QWidget* resolved(const Finding& f, const QString& line, const Snapshot& snap, const QPalette& palette)
{
    const bool fixed = Actions::fixed(line);
    auto* w = new QWidget;
    auto* row = rowLine(w, QStringLiteral("resolved:") + f.id, 44);
    auto* icon = new IconView(CardFace(f, snap).icon, 26, w);
    auto* faded = new QGraphicsOpacityEffect(icon);
    faded->setOpacity(0.5);
    icon->setGraphicsEffect(faded);
    row->addWidget(icon);
    const QColor tint = ResultMark::colour(fixed).resolve(palette);
    QWidget* said = symbolLine(ResultMark::symbol(fixed), tint, line, RVFont::rvCallout(), RVColor::primary(palette), Fit::wrap, w);
    said->setObjectName(fixed ? QStringLiteral("done") : QStringLiteral("notDone"));
    row->addWidget(said, 1, Qt::AlignVCenter);
    return w;
}

} // namespace PanelRow
