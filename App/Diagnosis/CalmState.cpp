// CalmState: the verdict row, the bars and the watching line.
#include "App/Diagnosis/CalmState.h"

#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/InfoButton.h"
#include "App/Design/MemoryPicture.h"
#include "App/Design/Symbols.h"
#include "App/Design/Words.h"
#include "App/Diagnosis/BeforeAfter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Builds one page from top to bottom: a verdict with icon, title and second line, the memory bars
// when there is something to draw, and the text on what is being watched. The constructor lays
// everything out from the snapshot it is given, and no method takes a later one, so new data needs
// a new widget. The static functions hold the choices and texts the constructor uses.
QLabel* symbol(const QString& name, int size, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap pixmap = Symbols::pixmap(name, size, colour, ratio);
    // Tells Qt the pixmap's density, so it is laid out in logical units: 64 pixels at a ratio of 2
    // take up 32.
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    return label;
}

} // namespace

CalmState::CalmState(const Snapshot& snap, const std::optional<LastFix>& lastFix, uint64_t ram, Nav* nav,
                     QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    const Words::Calm calm = Words::calm(snap, ram);
    auto* verdict = new QHBoxLayout;
    verdict->setSpacing(12);
    auto* icon = calm.fine ? symbol(QStringLiteral("checkmark.circle.fill"), 32, RVColor::rvSafe().resolve(palette()), this)
                           : symbol(QStringLiteral("exclamationmark.circle.fill"), 32, RVColor::rvCaution().resolve(palette()), this);
    icon->setObjectName(calm.fine ? QStringLiteral("fine") : QStringLiteral("notFine"));
    verdict->addWidget(icon, 0, Qt::AlignVCenter);

    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* title = new QLabel(calm.title, this);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = RVFont::rvHeadline();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 17.0 / 15.0);   // title 2 over title 3
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    // Keeps characters such as < and & in the title from being read as rich text.
    title->setTextFormat(Qt::PlainText);
    words->addWidget(title);
    auto* line = new ClampedLabel(secondLine(calm.fine, calm.line, lastFix), 2, this);
    line->setObjectName(QStringLiteral("line"));
    line->setFont(RVFont::rvCallout());
    line->setColor(RVColor::secondary(palette()));
    words->addWidget(line);
    verdict->addLayout(words, 1);
    verdict->addWidget(new InfoButton(Info::page(Destination::diagnosis), nav, this), 0, Qt::AlignVCenter);
    column->addLayout(verdict);

    if (showsBars(snap, ram)) {
        auto* bars = new BeforeAfter(snap, ram, this);
        bars->setObjectName(QStringLiteral("beforeAfter"));
        column->addWidget(bars);
    }

    auto* watch = new QHBoxLayout;
    watch->setSpacing(6);
    // Sized by the ascent of the text font, so the eye is about as tall as the letters beside it.
    const int side = QFontMetrics(RVFont::rvCallout()).ascent();
    watch->addWidget(symbol(QStringLiteral("eye"), side, RVColor::secondary(palette()), this), 0, Qt::AlignTop);
    auto* watching = new ClampedLabel(CalmState::watching(), 0, this);
    watching->setObjectName(QStringLiteral("watching"));
    watching->setFont(RVFont::rvCallout());
    watching->setColor(RVColor::secondary(palette()));
    watch->addWidget(watching, 1);
    column->addLayout(watch);
    // Takes the spare height, so the rows stay together at the top.
    column->addStretch(1);
}

QString CalmState::secondLine(bool fine, const QString& calmLine, const std::optional<LastFix>& lastFix)
{
    if (!fine)
        return calmLine;
    if (!lastFix)
        return QStringLiteral("Nothing to free. Mirev keeps watching.");
    // lastFix holds a value here, as the empty case returned above. Its line gets its full stop
    // here, so it should come without one.
    return QStringLiteral("Nothing to free. Last fix: ") + lastFix->line + QLatin1Char('.');
}

bool CalmState::showsBars(const Snapshot& snap, uint64_t ram)
{
    // Uses the same 6 as BeforeAfter does for its own picture, so the test and the bars work from
    // equal data.
    return MemoryPicture(snap, ram, 6).held() > 0;
}

QString CalmState::watching()
{
    return QStringLiteral("Watching for an app whose memory suddenly grows, programs left behind by AI tools, hidden "
                          "automation browsers, VMs, a browser open for days, and a full disk \u2014 every few seconds.");
}
