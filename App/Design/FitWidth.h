// FitWidth: widths that follow the font: a design width as the least, widened to hold the texts.
#pragma once

#include <QFont>
#include <QStringList>

class QHeaderView;

namespace FitWidth {

// A text's advance in `font`, in whole points rounded up: a text a fraction wider than its
// rounded advance would be cut.
int advance(const QString& text, const QFont& font);
// The widest of `texts` in `font`.
int widest(const QStringList& texts, const QFont& font);
// `design`, or more to hold the widest of `texts` in `font` with `extra` beside it.
int atLeast(int design, const QStringList& texts, const QFont& font, int extra = 0);

// A title as a table header measures it: in bold, the weight of a highlighted section.
int headerTitle(const QString& title, QFont font);
// The room `header` takes beside a section's title (margins, sort arrow), the most over `sections`.
int headerChrome(const QHeaderView* header, const QList<int>& sections);

// What a fixed column's width is measured from.
struct Column {
    int design = 0;      // the width at the design's font size, the least
    QString title;       // the header's title, measured as headerTitle() does
    QStringList cells;   // the widest texts the cells hold
    int cellPadding = 0; // the cell's room on each side of its text
    int content = 0;     // anything else a cell draws, its padding included
};
// A fixed column's width: its design width, or more to hold its title in `header` with
// `headerChrome` beside it, and its widest cell text in `cell` with the padding on both sides.
int column(const Column& c, const QFont& header, int headerChrome, const QFont& cell);

} // namespace FitWidth
