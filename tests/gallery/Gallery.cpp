// mirev-gallery's registry, palettes and layout helpers.
#include "Gallery.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace Gallery {

namespace {

// Collects the views that MIREV_GALLERY_VIEW blocks register during static initialisation, and
// supplies the palettes and layout helpers they draw with. The list is a static inside registry()
// because add() is called from the statics of other source files, whose order of initialisation is
// not fixed; this way the list is built on first use. add() appends to it and views() hands out a
// sorted copy. The layout helpers make the widgets they are given children of a new host, so
// deleting the outermost host frees the whole picture.
QList<View>& registry()
{
    static QList<View> all;
    return all;
}

class Swatch : public QWidget {
public:
    Swatch(const QColor& color, QSize size)
        : color_(color)
    {
        setFixedSize(size);
    }

protected:
    // The temporary painter ends with the statement. It blends by default, so a colour with alpha
    // lets the background through.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

QWidget* box(QBoxLayout::Direction direction, const QList<QWidget*>& widgets, int spacing, int margin)
{
    auto* host = new QWidget;
    auto* layout = new QBoxLayout(direction, host);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    // A row keeps its widgets at their height, a column lets them take its width if they grow.
    const Qt::Alignment align = direction == QBoxLayout::LeftToRight ? Qt::AlignTop : Qt::Alignment();
    // Adding a widget to the layout makes `host` its parent. Stretch 0 leaves spare room to the
    // stretch added at the end, which keeps the widgets at the top or left.
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, align);
    layout->addStretch(1);
    return host;
}

} // namespace

// Names are not compared, so a name registered twice stays in the list twice.
bool add(const QString& name, QSize size, Factory make)
{
    registry().append({ name, size, std::move(make) });
    return true;
}

QList<View> views()
{
    QList<View> all = registry();
    // Registration order across source files is not fixed, so sorting gives a steady order. The
    // shorter name comes first: "disk.idle" before "disk.idle-before-first-sample".
    std::stable_sort(all.begin(), all.end(), [](const View& a, const View& b) { return a.name < b.name; });
    return all;
}

QPalette palette(Appearance appearance)
{
    QPalette p;
    // Active and Inactive get the same colour, so a picture does not depend on whether its window
    // has the focus.
    auto set = [&p](QPalette::ColorRole role, QColor active, QColor disabled) {
        p.setColor(QPalette::Active, role, active);
        p.setColor(QPalette::Inactive, role, active);
        p.setColor(QPalette::Disabled, role, disabled);
    };
    if (appearance == Appearance::light) {
        set(QPalette::Window, QColor(0xF0, 0xF0, 0xF0), QColor(0xF0, 0xF0, 0xF0));
        set(QPalette::Base, QColor(0xFF, 0xFF, 0xFF), QColor(0xF0, 0xF0, 0xF0));
        set(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5), QColor(0xF5, 0xF5, 0xF5));
        set(QPalette::Button, QColor(0xF0, 0xF0, 0xF0), QColor(0xF0, 0xF0, 0xF0));
        set(QPalette::WindowText, QColor(0x1C, 0x1C, 0x1E), QColor(0x9A, 0x9A, 0x9A));
        set(QPalette::Text, QColor(0x1C, 0x1C, 0x1E), QColor(0x9A, 0x9A, 0x9A));
        set(QPalette::ButtonText, QColor(0x1C, 0x1C, 0x1E), QColor(0x9A, 0x9A, 0x9A));
        set(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80), QColor(0x9A, 0x9A, 0x9A));
        set(QPalette::Highlight, QColor(0x35, 0x84, 0xE4), QColor(0xC0, 0xC0, 0xC0));
        set(QPalette::HighlightedText, Qt::white, Qt::white);
        set(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1), QColor(0xFF, 0xFF, 0xE1));
        set(QPalette::ToolTipText, Qt::black, Qt::black);
    } else {
        set(QPalette::Window, QColor(0x24, 0x24, 0x24), QColor(0x24, 0x24, 0x24));
        set(QPalette::Base, QColor(0x1E, 0x1E, 0x1E), QColor(0x24, 0x24, 0x24));
        set(QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A), QColor(0x2A, 0x2A, 0x2A));
        set(QPalette::Button, QColor(0x30, 0x30, 0x30), QColor(0x30, 0x30, 0x30));
        set(QPalette::WindowText, QColor(0xF2, 0xF2, 0xF2), QColor(0x70, 0x70, 0x70));
        set(QPalette::Text, QColor(0xF2, 0xF2, 0xF2), QColor(0x70, 0x70, 0x70));
        set(QPalette::ButtonText, QColor(0xF2, 0xF2, 0xF2), QColor(0x70, 0x70, 0x70));
        set(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90), QColor(0x70, 0x70, 0x70));
        set(QPalette::Highlight, QColor(0x35, 0x84, 0xE4), QColor(0x50, 0x50, 0x50));
        set(QPalette::HighlightedText, Qt::white, Qt::white);
        set(QPalette::ToolTipBase, QColor(0x30, 0x30, 0x30), QColor(0x30, 0x30, 0x30));
        set(QPalette::ToolTipText, QColor(0xF2, 0xF2, 0xF2), QColor(0xF2, 0xF2, 0xF2));
    }
    return p;
}

QWidget* row(const QList<QWidget*>& widgets, int spacing, int margin)
{
    return box(QBoxLayout::LeftToRight, widgets, spacing, margin);
}

QWidget* column(const QList<QWidget*>& widgets, int spacing, int margin)
{
    return box(QBoxLayout::TopToBottom, widgets, spacing, margin);
}

QWidget* captioned(const QString& caption, QWidget* widget)
{
    auto* label = new QLabel(caption);
    label->setFont(RVFont::rvCaption());
    QPalette p = label->palette();
    // Only this label's text colour changes, derived from the palette it already has.
    p.setColor(QPalette::WindowText, RVColor::secondary(p));
    label->setPalette(p);
    // Margin 0, because an enclosing row() or column() adds its own.
    auto* host = column({ widget, label }, 6, 0);
    return host;
}

QWidget* swatch(const QColor& color, QSize size)
{
    return new Swatch(color, size);
}

} // namespace Gallery
