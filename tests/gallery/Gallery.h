// mirev-gallery's registry of views: each view draws itself from fixture data, in light and dark.
//
// mirev-gallery OUT_DIR [--scale N] [--list] [VIEW…] saves OUT_DIR/<view>-light.png and
// OUT_DIR/<view>-dark.png for every view (or for the views named; "panel" or "panel.*" names all of an
// area's views, and * matches anything).
//
// Adding views: each area of App/ has its own file here, tests/gallery/<Area>.cpp (Design.cpp,
// Panel.cpp, Diagnosis.cpp …); CMake builds every .cpp of this folder, so a new file needs no list.
// In it, one block per view or state:
//
//     #include "Gallery.h"
//     #include "App/Panel/MenuBarPanel.h"
//
//     MIREV_GALLERY_VIEW("panel.calm", 360, 0)
//     {
//         return new MenuBarPanel(GalleryFixtures::calmSnapshot(), …);
//     }
//
// - The name is "<area>.<view>" in lower case, with "-<state>" for a state ("design.amber-button",
//   "panel.findings-long-texts"); it names the PNG files.
// - Width and height are the design's size of the view, in points; 0 takes the view's own size for the
//   other measure (its height for that width when it has one, else its size hint).
// - The body sees `gallery` (Gallery::Context): the appearance drawn and its palette, which is already
//   the application's palette, so widgets read colours as they do in the program. It returns a new
//   widget; the gallery shows it on the content ground at the size given, saves it and deletes it. It
//   runs once per appearance.
// - Shared made-up data lives in GalleryFixtures (Fixtures.h); data only one area needs stays in its file.
// - Gallery::row, Gallery::column and Gallery::captioned lay several states of a small component out
//   in one picture.
#pragma once

#include "App/Design/DesignSystem.h"

#include <QList>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace Gallery {

struct Context {
    Appearance appearance = Appearance::light;
    QPalette palette;
};

using Factory = std::function<QWidget*(const Context&)>;

struct View {
    QString name;
    QSize size;
    Factory make;
};

// Registers a view; returns true so that it can initialise a static.
bool add(const QString& name, QSize size, Factory make);
// Every registered view, ordered by name.
QList<View> views();

// The palettes the program draws with under a light and a dark desktop.
QPalette palette(Appearance appearance);

// Widgets side by side (row) or one under another (column), top- and left-aligned.
QWidget* row(const QList<QWidget*>& widgets, int spacing = 16, int margin = 16);
QWidget* column(const QList<QWidget*>& widgets, int spacing = 12, int margin = 16);
// The widget over a small secondary caption naming its state.
QWidget* captioned(const QString& caption, QWidget* widget);
// A rectangle painted in a colour (its alpha over what lies behind).
QWidget* swatch(const QColor& color, QSize size);

} // namespace Gallery

#define MIREV_GALLERY_JOIN2(a, b) a##b
#define MIREV_GALLERY_JOIN(a, b) MIREV_GALLERY_JOIN2(a, b)
#define MIREV_GALLERY_VIEW_AT(function, name, width, height) \
    static QWidget* function(const Gallery::Context& gallery); \
    [[maybe_unused]] static const bool MIREV_GALLERY_JOIN(function, Registered) \
        = Gallery::add(QStringLiteral(name), QSize(width, height), function); \
    static QWidget* function([[maybe_unused]] const Gallery::Context& gallery)
// Registers the block that follows as the view `name` of width × height points.
#define MIREV_GALLERY_VIEW(name, width, height) \
    MIREV_GALLERY_VIEW_AT(MIREV_GALLERY_JOIN(galleryView, __LINE__), name, width, height)
