// ResolvedRow: the icon, the plain name and the result line with its mark.
#include "App/Diagnosis/ResolvedRow.h"

#include "App/Design/CardFace.h"
#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/IconView.h"
#include "App/Design/Plain.h"
#include "App/Design/ResultMark.h"
#include "App/Design/Symbols.h"
#include "App/Panel/Actions.h"
#include "Core/Base/Fmt.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// The result line with its symbol, on one line, cut in the middle when it does not fit.
class ResultLabel : public QWidget {
public:
    ResultLabel(QString line, bool done, QWidget* parent)
        : QWidget(parent)
        , line_(std::move(line))
        , done_(done)
    {
        setFont(RVFont::rvCallout());
        // The painted line may be cut, so the tooltip keeps the whole of it within reach.
        setToolTip(line_);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        // Symbol, gap and full text, plus one pixel beyond the measured advance.
        return QSize(symbolSide() + gap + m.horizontalAdvance(line_) + 1, m.height());
    }
    QSize minimumSizeHint() const override
    {
        const QFontMetrics m(font());
        // The layout may squeeze the label down to the symbol and the width of four ellipses; the
        // text is then cut to fit.
        return QSize(symbolSide() + gap + m.horizontalAdvance(QStringLiteral("…")) * 4, m.height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Resolved at each paint and not stored, so a repaint is enough to follow a palette
        // change.
        const QColor colour = ResultMark::colour(done_).resolve(palette());
        const int side = symbolSide();
        const QString symbol = ResultMark::symbol(done_);
        painter.drawPixmap(QRect(0, (height() - side) / 2, side, side),
                           Symbols::pixmap(symbol, side, colour, devicePixelRatioF()));
        painter.setPen(colour);
        // The text gets what the symbol and gap leave: with a 12-pixel symbol it starts at 17, and
        // a 200-pixel label has 183 for it.
        const int x = side + gap;
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         ResolvedRow::shown(line_, font(), width() - x));
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            update();
    }

private:
    static constexpr int gap = 5;
    // Follows the font's ascent, so the symbol grows with the text; both size hints and the
    // painting rely on this one figure.
    int symbolSide() const { return QFontMetrics(font()).ascent(); }

    QString line_;
    bool done_;
};

} // namespace

// The outcome is judged from the line as passed in, not from the form made visible for display.
ResolvedRow::ResolvedRow(const Finding& f, const QString& line, const Snapshot& snap, QWidget* parent)
    : QWidget(parent)
    , f_(f)
    , line_(Fmt::visible(line))
    , done_(Actions::fixed(line))
{
    const CardFace face(f, snap);
    name_ = Fmt::visible(Plain::name(f, face));
    setMinimumHeight(60);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);

    auto* icon = new IconView(face.icon, 28, this);
    // The icon takes ownership of the effect.
    auto* faded = new QGraphicsOpacityEffect(icon);
    faded->setOpacity(0.5);
    icon->setGraphicsEffect(faded);
    row->addWidget(icon);

    auto* name = new ClampedLabel(name_, 1, this);
    name->setObjectName(QStringLiteral("name"));
    QFont font = RVFont::rvBody();
    font.setStrikeOut(done_);
    name->setFont(font);
    name->setColor(RVColor::secondary(palette()));
    // The name's own width hint is ignored, so a long name does not widen the row; its stretch of
    // 1 takes the space the result leaves.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Measured with the font set above, so that a few letters and the ellipsis still fit.
    name->setMinimumWidth(QFontMetrics(font).horizontalAdvance(QStringLiteral("Wwwww\u2026")));
    row->addWidget(name, 1, Qt::AlignVCenter);

    auto* result = new ResultLabel(line_, done_, this);
    result->setObjectName(QStringLiteral("result"));
    row->addWidget(result, 0);

    setAccessibleName(name_ + QStringLiteral(", ") + line_);
}

QString ResolvedRow::shown(const QString& line, const QFont& font, int width)
{
    // A line that already fits comes back unchanged.
    return QFontMetrics(font).elidedText(line, Qt::ElideMiddle, width);
}
