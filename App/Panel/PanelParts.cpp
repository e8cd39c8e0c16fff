// PanelParts: the small pieces the menu-bar panel is drawn with — labels, symbol lines, buttons, a spinner.
#include "App/Panel/PanelParts.h"

#include "App/Design/ChartLegend.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/MemoryBar.h"
#include "App/Design/Symbols.h"
#include "Core/Base/Fmt.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace PanelParts {

// The panel's texts carry names, commands and results that name programs: each is shown as it is
// (Fmt::visible), so nothing in a name reorders or hides the words around it.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(Fmt::visible(text), parent);
    l->setFont(font);
    // Plain text keeps markup in a name as literal characters; QLabel's automatic format could
    // render it as rich text.
    l->setTextFormat(Qt::PlainText);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QFont title3()
{
    QFont f = RVFont::rvBody();
    f.setPointSizeF(f.pointSizeF() * 20.0 / 13.0);
    return f;
}

// The whole text stays in full_, while QLabel's own text may be the shortened form; read
// fullText(), not text(), to get what was given.
CutLabel::CutLabel(const QString& given, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , full_(Fmt::visible(given))
    , mode_(mode)
{
    setToolTip(full_);
    setAccessibleName(full_);
    setAccessibleDescription(full_);
    setTextFormat(Qt::PlainText);
    // Ignoring the hint's width lets the layout squeeze the label, so a long name cannot widen the
    // row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The laid-out width is not known yet, so the text goes in whole and resizeEvent cuts it.
    QLabel::setText(full_);
}

void CutLabel::setFullText(const QString& given)
{
    const QString text = Fmt::visible(given);
    if (text == full_)
        return;
    // Each of these three follows the text only while it still equals the old one, so a sentence
    // PanelRow set as tooltip survives. The tests need the old full_, so it is replaced after
    // them.
    if (toolTip() == full_)
        setToolTip(text);
    if (accessibleName() == full_)
        setAccessibleName(text);
    if (accessibleDescription() == full_)
        setAccessibleDescription(text);
    full_ = text;
    QLabel::setText(fontMetrics().elidedText(full_, mode_, width()));
    updateGeometry();
}

QSize CutLabel::sizeHint() const
{
    // Measured on full_, not on the shown text: a label once cut would otherwise ask for just its
    // cut width.
    return { fontMetrics().horizontalAdvance(full_) + 2, fontMetrics().height() };
}

QSize CutLabel::minimumSizeHint() const
{
    return { 24, fontMetrics().height() };
}

void CutLabel::resizeEvent(QResizeEvent* event)
{
    // Cutting starts from full_ each time, so widening brings letters back.
    QLabel::setText(fontMetrics().elidedText(full_, mode_, width()));
    QLabel::resizeEvent(event);
}

void CutLabel::changeEvent(QEvent* event)
{
    // A new font changes the text's width without necessarily resizing the label, so the cut is
    // redone here too.
    if (event->type() == QEvent::FontChange)
        QLabel::setText(fontMetrics().elidedText(full_, mode_, width()));
    QLabel::changeEvent(event);
}

QLabel* cutLabel(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode, QWidget* parent)
{
    auto* l = new CutLabel(text, mode, parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QWidget* symbolLine(const QString& symbol, const QColor& tint, const QString& text, const QFont& font,
                    const QColor& color, Fit fit, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFontMetrics metrics(font);
    const int side = qRound(metrics.height() * 0.9);
    auto* mark = new QLabel(w);
    // Drawn at twice the pixels, so it stays sharp on a doubled screen.
    mark->setPixmap(Symbols::pixmap(symbol, side, tint, 2.0));
    // The symbol's box is one text line high and sits at the top, which centres it on the first
    // line even when the text wraps.
    mark->setFixedSize(side, metrics.height());
    mark->setAlignment(Qt::AlignCenter);
    row->addWidget(mark, 0, Qt::AlignTop);
    // CutLabel passes its text through Fmt::visible itself; the plain label needs it done here.
    QLabel* said = fit == Fit::cutMiddle ? new CutLabel(text, Qt::ElideMiddle, w) : new QLabel(Fmt::visible(text), w);
    said->setObjectName(QStringLiteral("text"));
    said->setFont(font);
    said->setTextFormat(Qt::PlainText);
    said->setWordWrap(fit == Fit::wrap);
    said->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette p = said->palette();
    p.setColor(QPalette::WindowText, color);
    said->setPalette(p);
    row->addWidget(said, fit == Fit::natural ? 0 : 1);
    return w;
}

QPushButton* smallButton(const QString& title, const QString& help, QWidget* parent)
{
    auto* b = new QPushButton(Fmt::visible(title), parent);
    QFont f = RVFont::rvCaption();
    b->setFont(f);
    b->setToolTip(Fmt::visible(help));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

MemoryBar* memoryBar(const MemoryPicture& picture, int height, int iconSize, QWidget* parent)
{
    auto* bar = new MemoryBar(picture, std::nullopt, height, iconSize, std::nullopt, false, parent);
    bar->setObjectName(QStringLiteral("memoryBar"));
    return bar;
}

QWidget* memoryLegend(uint64_t ram, bool quit, QWidget* parent)
{
    auto* legend = new ChartLegend(ChartLegend::memory(ram, quit), parent);
    legend->setObjectName(QStringLiteral("chartLegend"));
    return legend;
}

Spinner::Spinner(QWidget* parent)
    : QWidget(parent)
    , timer_(new QTimer(this))
{
    setFixedSize(14, 14);
    // Twelve steps of 80 ms make one turn in 960 ms.
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
    timer_->start();
    setAccessibleName(QStringLiteral("In progress"));
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = RVColor::secondary(palette());
    for (int i = 0; i < 12; ++i) {
        QColor c = base;
        // The spoke just behind step_ is the brightest and the one at step_ the faintest. At step
        // 5, spoke 4 gives 11/11, full strength, and spoke 5 gives 0, a quarter; adding 12 keeps
        // the remainder from going negative.
        c.setAlphaF(base.alphaF() * (0.25 + 0.75 * ((i + 12 - step_) % 12) / 11.0));
        painter.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        // With the round cap the spoke reaches 6.8 from the centre, inside the widget's half width
        // of 7.
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -6));
        painter.rotate(30);
    }
}

void Ground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), RVColor::rvContent(palette()));
    painter.setPen(RVColor::rvSeparator(palette()));
    // A one-pixel outline extends one past the rectangle's size, so it is drawn one smaller to
    // keep the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace PanelParts
