// Confirm: the asker's "confirm" line, and the modal confirmation dialog.
#include "App/Panel/Confirm.h"

#include "App/Design/AmberButton.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/IconView.h"
#include "Core/Base/Fmt.h"
#include "Platform/Desktop/Compositor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

// Puts one yes-or-no question to the user in a modal dialog and logs how it was answered.
// Asker::ask drives it: it emits closePopover, waits in answer() and then writes one "confirm"
// line. Confirm::answer builds a ConfirmDialog, places it and blocks in its event loop. The dialog
// is a frameless shell around a ConfirmView, which lays out the texts, the list boxes and the two
// buttons; its answered signal becomes accept or reject. Width is fixed and height follows from
// the wrapped text, so the content must exist before the dialog is sized. Colours come from the
// palette and are applied again when it changes.
size_t qHash(const EvidenceLine& line, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(line.tone), line.name, line.line, line.amount, line.icon);
}

// ---------------------------------------------------------------------------------------------
// Asker

Asker::Asker(Log::Sink log, QObject* parent)
    : QObject(parent)
    , log_(std::move(log))
{
}

bool Asker::ask(const Confirmation& confirmation)
{
    // Emitted before the question opens, so directly connected slots have run by the time answer()
    // looks for a window to stand above.
    emit closePopover();
    QElapsedTimer started;
    started.start();
    const bool confirmed = answer(confirmation);
    // Written for a yes and a no alike, with the title as the caller gave it. The seconds cover
    // the whole of answer(): 2 500 000 000 ns is logged as 2.5. "active" is read after the answer,
    // so it describes the application once the question is over.
    Log::to(log_, QStringLiteral("confirm"), {
        {QStringLiteral("title"), confirmation.title},
        {QStringLiteral("confirmed"), confirmed},
        {QStringLiteral("seconds"), static_cast<double>(started.nsecsElapsed()) / 1e9},
        {QStringLiteral("active"), QGuiApplication::applicationState() == Qt::ApplicationActive},
    });
    return confirmed;
}

Confirm::Confirm(Log::Sink log, QObject* parent)
    : Asker(std::move(log), parent)
{
}

Confirm::Rows Confirm::rows(qsizetype count)
{
    // A negative count is treated as zero, giving no rows and nothing more. A list two longer than
    // shownRows gives shownRows rows and 2 for the "more" line.
    const int n = static_cast<int>(std::max<qsizetype>(count, 0));
    return {std::min(n, shownRows), std::max(n - shownRows, 0)};
}

QString Confirm::moreLine(int more)
{
    return QObject::tr("+ %1 more").arg(more);
}

bool Confirm::answer(const Confirmation& confirmation)
{
    // The window that asked: the one with the focus, unless it is a popup about to close.
    QWidget* owner = QApplication::activeWindow();
    // Without a usable owner the dialog gets no transient parent and is centred on the primary
    // screen.
    if (owner && (!owner->isVisible() || owner->windowType() == Qt::Popup))
        owner = nullptr;
    // Lives on the stack for the length of exec(), so it is gone when this returns. The owner is
    // not touched once exec() starts, since the nested event loop could delete it.
    ConfirmDialog dialog(confirmation);
    dialog.fitToContent();
    dialog.standAbove(owner);
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // Needs the final size, hence after fitToContent(). In an available area of 1920 by 1040 at
    // the origin, the centre is (959, 519); a 400 by 300 dialog has its own centre at (199, 149),
    // so its corner goes to (760, 370).
    if (screen)
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    // Blocks in a nested event loop. Whatever closes the dialog other than accept(), such as
    // Escape, counts as a no.
    return dialog.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------------
// Dialog

namespace {

// The question as the user reads it: the names, commands and paths in it as they are (Fmt::visible),
// so nothing in them reorders or hides the words the user decides by. The log keeps the bytes.
Confirmation asShown(Confirmation c)
{
    // Works on the by-value copy, so the caller's confirmation, which ask() logs, keeps its
    // original text.
    for (QString* text : {&c.title, &c.message, &c.verb, &c.endsHeading, &c.footnote})
        *text = Fmt::visible(*text);
    for (QList<EvidenceLine>* lines : {&c.ends, &c.leftAlone})
        for (EvidenceLine& line : *lines) {
            line.name = Fmt::visible(line.name);
            line.line = Fmt::visible(line.line);
        }
    return c;
}

// One line of text cut in the middle when it does not fit.
class MiddleElidedLabel : public QWidget {
public:
    MiddleElidedLabel(QString text, QWidget* parent = nullptr)
        : QWidget(parent)
        , text_(std::move(text))
    {
        // Ignoring the width hint keeps a long name from widening the row; the label takes what
        // the layout leaves and cuts the text to that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The full text, so assistive tools read the name uncut even when the painted one is
        // shortened.
        setAccessibleName(text_);
    }
    QString text() const { return text_; }
    // Worked out from the current width at each call, so a resize needs no cached text to be
    // refreshed.
    QString elided() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, elided());
    }

private:
    QString text_;
};

QLabel* wrapped(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // QLabel would otherwise guess the format, and a program name or command that looks like
    // markup would be rendered instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Sets the three text roles together, so one helper serves both labels and push buttons, which
// draw their text with different roles.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// A titled box of lines on a faint rounded ground.
class ListBox : public QWidget {
public:
    ListBox(const QString& title, const QList<EvidenceLine>& lines, bool highlighted, QWidget* parent)
        : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);

        QFont heading = RVFont::rvCaption();
        heading.setWeight(QFont::DemiBold);
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setObjectName(QStringLiteral("boxTitle"));
        titleLabel->setFont(heading);
        secondary_ << titleLabel;
        column->addWidget(titleLabel);

        const Confirm::Rows rows = Confirm::rows(lines.size());
        for (int i = 0; i < rows.shown; ++i)
            column->addWidget(row(lines.at(i), highlighted));
        if (rows.more > 0) {
            auto* more = new QLabel(Confirm::moreLine(rows.more), this);
            more->setObjectName(QStringLiteral("more"));
            more->setFont(RVFont::rvCaption());
            secondary_ << more;
            column->addWidget(more);
        }
        // Comes last because restyle() colours only the labels already collected in the two lists;
        // row() adds to them as it builds.
        restyle();
    }

    void restyle()
    {
        for (QWidget* w : std::as_const(secondary_))
            setTextColor(w, RVColor::secondary(palette()));
        for (QWidget* w : std::as_const(signal_))
            setTextColor(w, RVColor::rvSignalText().resolve(palette()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = RVColor::primary(palette());
        // A 4 % wash of the text colour, so the ground stays faint on light and dark palettes
        // alike.
        fill.setAlphaF(0.04);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    // restyle() sets palettes on the child labels only, not on the box, so it does not bring this
    // handler back for the box itself.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            restyle();
        QWidget::changeEvent(event);
    }

private:
    QWidget* row(const EvidenceLine& line, bool highlighted)
    {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("row"));
        row->setAccessibleName(line.name);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);

        // The name's first baseline sits 4 points below the icon's centre.
        const int iconSide = 22;
        const int ascent = QFontMetrics(RVFont::rvLabel()).ascent();
        // The baseline sits 22 / 2 + 4 = 15 points below the icon's top. With a label ascent of 13
        // the text moves down 2 and the icon stays; with an ascent of 18 the icon moves down 3 and
        // the text stays. Only one of the two margins is ever above zero.
        const int baselineInIcon = iconSide / 2 + 4;
        auto* icon = new IconView(line.icon, iconSide, row);
        auto* iconBox = new QVBoxLayout;
        iconBox->setContentsMargins(0, std::max(0, ascent - baselineInIcon), 0, 0);
        iconBox->addWidget(icon);
        iconBox->addStretch();
        h->addLayout(iconBox);

        auto* text = new QVBoxLayout;
        text->setContentsMargins(0, std::max(0, baselineInIcon - ascent), 0, 0);
        text->setSpacing(1);
        auto* name = new MiddleElidedLabel(line.name, row);
        name->setObjectName(QStringLiteral("name"));
        name->setFont(RVFont::rvLabel());
        text->addWidget(name);
        if (!line.line.isEmpty()) {
            auto* sentence = wrapped(line.line, RVFont::rvCaption(), row);
            sentence->setObjectName(QStringLiteral("line"));
            secondary_ << sentence;
            text->addWidget(sentence);
        }
        text->addStretch();
        h->addLayout(text, 1);

        if (!line.amount.isEmpty()) {
            h->addSpacing(8);
            auto* amount = new QLabel(line.amount, row);
            amount->setObjectName(QStringLiteral("amount"));
            amount->setFont(RVFont::rvMono());
            amount->setAlignment(Qt::AlignRight | Qt::AlignTop);
            (highlighted ? signal_ : secondary_) << amount;
            auto* amountBox = new QVBoxLayout;
            // Puts the amount on the name's baseline although its font differs. With a label
            // ascent of 13 and a mono ascent of 11 the margin is 2 + 13 - 11 = 4, and 4 + 11 is
            // again 15.
            amountBox->setContentsMargins(0, std::max(0, baselineInIcon - ascent) + ascent
                                                 - QFontMetrics(RVFont::rvMono()).ascent(), 0, 0);
            amountBox->addWidget(amount);
            amountBox->addStretch();
            h->addLayout(amountBox);
        }
        return row;
    }

    // Labels to recolour when the palette changes, in the secondary colour here and the signal
    // colour below. The pointers are borrowed: the widgets belong to the box through Qt's parent
    // chain.
    QList<QWidget*> secondary_;
    QList<QWidget*> signal_;
};

} // namespace

ConfirmView::ConfirmView(const Confirmation& confirmation, QWidget* parent)
    : QWidget(parent)
    , c_(asShown(confirmation))
{
    setAccessibleName(c_.title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto* title = wrapped(c_.title, RVFont::rvHeadline(), this);
    title->setObjectName(QStringLiteral("title"));
    heading->addWidget(title);
    auto* message = wrapped(c_.message, RVFont::rvCallout(), this);
    message->setObjectName(QStringLiteral("message"));
    heading->addWidget(message);
    stack->addLayout(heading);

    // An empty list gets no box at all, rather than a heading over nothing. The amounts in this
    // box take the signal colour; those under "Stays running" stay secondary.
    if (!c_.ends.isEmpty()) {
        auto* box = new ListBox(c_.endsHeading.isEmpty() ? tr("Will end") : c_.endsHeading, c_.ends, true, this);
        box->setObjectName(QStringLiteral("willEnd"));
        stack->addWidget(box);
    }
    if (!c_.leftAlone.isEmpty()) {
        auto* box = new ListBox(tr("Stays running"), c_.leftAlone, false, this);
        box->setObjectName(QStringLiteral("staysRunning"));
        stack->addWidget(box);
    }

    auto* footnote = wrapped(c_.footnote.isEmpty()
            ? tr("Mirev checks each one is still the same program, asks it to stop, and tells you if anything doesn't.")
            : c_.footnote,
        RVFont::rvCaption(), this);
    footnote->setObjectName(QStringLiteral("footnote"));
    stack->addWidget(footnote);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    auto* verb = new QPushButton(c_.verb, this);
    // The object names are more than labels: restyle() finds "message", "footnote" and "verb" by
    // name, and the dialog finds "cancel" to focus it. Both skip a name they don't find, so a
    // rename loses the colour or focus without an error.
    verb->setObjectName(QStringLiteral("verb"));
    // Cancel is the default; Enter presses the verb only while the verb has the focus, as the
    // focus frame shows.
    verb->setAutoDefault(true);
    verb->setDefault(false);
    verb->setToolTip(c_.verb + QStringLiteral(" (Ctrl+Backspace)"));
    verb->setAccessibleName(c_.verb);
    connect(verb, &QPushButton::clicked, this, [this] { emit answered(true); });
    buttons->addWidget(verb, 0, Qt::AlignVCenter);
    auto* cancel = new AmberButton(tr("Cancel"), false, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(true);
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { emit answered(false); });
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    stack->addLayout(buttons);

    setFixedWidth(contentWidth);
    // Runs after the children are built, because it looks them up by name.
    restyle();
}

int ConfirmView::heightForWidth(int w) const
{
    // The layout answers -1 when nothing in it depends on width; the plain size hint then serves
    // as the height.
    const int h = layout()->totalHeightForWidth(w);
    return h >= 0 ? h : layout()->totalSizeHint().height();
}

void ConfirmView::restyle()
{
    // setPalette() below delivers a PaletteChange to this same view at once. The flag makes
    // changeEvent() ignore it; without it restyle() would call itself again.
    restyling_ = true;
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, RVColor::rvTint(tinted));
    // Set before the children are coloured, so their copies start from the tinted palette they
    // inherit.
    setPalette(tinted);
    for (const char* name : {"message", "footnote"})
        if (auto* w = findChild<QWidget*>(QLatin1String(name)))
            setTextColor(w, RVColor::secondary(palette()));
    if (auto* verb = findChild<QWidget*>(QStringLiteral("verb")))
        setTextColor(verb, RVColor::rvNever().resolve(palette()));
    restyling_ = false;
}

void ConfirmView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !restyling_)
        restyle();
}

void ConfirmView::setRounded(bool rounded)
{
    rounded_ = rounded;
    update();
}

void ConfirmView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    const qreal radius = rounded_ ? 16 : 0;
    p.setPen(Qt::NoPen);
    p.setBrush(RVColor::rvContent(palette()));
    p.drawRoundedRect(outer, radius, radius);
    // The border lies inside the edge.
    p.setPen(QPen(RVColor::rvSeparator(palette()), rounded_ ? 0.5 : 1));
    p.setBrush(Qt::NoBrush);
    const qreal inset = rounded_ ? 0.25 : 0.5;
    // Insetting by half the pen width keeps the whole stroke inside the widget. Rounded, a 0.5 pen
    // is inset by 0.25 and the radius falls from 16 to 15.75; square, a 1 pen is inset by 0.5 and
    // the radius is held at 0 instead of -0.5.
    p.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), qMax(0.0, radius - inset), qMax(0.0, radius - inset));
}

// Tells whether translucent corners can be shown. Wayland always composites, X11 does so only
// while a compositor runs on the display, and other platforms are answered with no.
bool ConfirmDialog::composited()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return false;
    const QByteArray display = qgetenv("DISPLAY");
    // An unset and an empty DISPLAY are handled alike: both are passed as no display name.
    return Compositor::running(display.isEmpty() ? std::nullopt : std::optional<QByteArray>(display));
}

ConfirmDialog::ConfirmDialog(const Confirmation& confirmation, QWidget* parent, bool rounded)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , view_(new ConfirmView(confirmation, this))
{
    view_->setRounded(rounded);
    // Lets the area outside the rounded corners show what lies behind the window. It has to be set
    // before the native window is created, which standAbove() or show() does.
    if (rounded)
        setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setAccessibleName(confirmation.title);
    setWindowTitle(confirmation.title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    connect(view_, &ConfirmView::answered, this, [this](bool confirmed) { confirmed ? accept() : reject(); });

    // With the focus on Cancel from the start, an Enter pressed by reflex declines the question.
    if (auto* cancel = view_->findChild<QWidget*>(QStringLiteral("cancel")))
        cancel->setFocus();
    fitToContent();
}

// The keypad flag is masked out before the comparison, and the rest must be exactly Ctrl, so
// Ctrl+Shift+Backspace does not confirm. accept() is called directly and gives the same result as
// a click on the verb, without emitting answered.
void ConfirmDialog::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Backspace presses the verb button; Return, Enter and Escape stay the dialog's own.
    if (event->key() == Qt::Key_Backspace && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConfirmDialog::standAbove(QWidget* owner)
{
    if (!owner || !owner->window()->windowHandle())
        return;
    // A parent widget would own the dialog and could delete it under a running question; a
    // transient parent only tells the window manager whose dialog it is.
    winId();
    // windowHandle() is null until a native window exists; the winId() call before it forces one
    // to be created.
    windowHandle()->setTransientParent(owner->window()->windowHandle());
}

void ConfirmDialog::mousePressEvent(QMouseEvent* event)
{
    // A press on the ground (the buttons and boxes take their own) moves the dialog: through the
    // window manager where it can, else by hand.
    if (event->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(event);
    // Returns false where the platform can't move the window itself; only then is the drag
    // followed by hand.
    if (windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    // The pointer's offset inside the window, kept for the drag. Pressed at (500, 400) on a window
    // at (460, 380) it is (40, 20); when the pointer reaches (520, 410), mouseMoveEvent() moves
    // the window to (480, 390).
    grip_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void ConfirmDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Without a grip no drag by hand is under way, either because none began or because the window
    // manager took it over.
    if (!grip_)
        return QDialog::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - *grip_);
    event->accept();
}

void ConfirmDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (!grip_)
        return QDialog::mouseReleaseEvent(event);
    // Ends the drag; later moves go to the base class until the next press sets a new grip.
    grip_.reset();
    event->accept();
}

// The order matters: the width is fixed first, pending layout changes are then applied, and only
// then is the view asked how tall its wrapped text is at that width. Call it again if the content
// changes, since the height is fixed too.
void ConfirmDialog::fitToContent()
{
    setFixedWidth(contentWidth);
    layout()->activate();
    setFixedHeight(view_->heightForWidth(contentWidth));
}
