// FitWidth: the texts measured in their fonts.
#include "App/Design/FitWidth.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>
#include <cmath>

namespace FitWidth {

int advance(const QString& text, const QFont& font)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

int widest(const QStringList& texts, const QFont& font)
{
    // No texts give 0, so atLeast() then returns the larger of the design width and the extra.
    int most = 0;
    for (const QString& text : texts)
        most = std::max(most, advance(text, font));
    return most;
}

int atLeast(int design, const QStringList& texts, const QFont& font, int extra)
{
    return std::max(design, widest(texts, font) + extra);
}

int headerTitle(const QString& title, QFont font)
{
    // The font came by value, so the caller's stays as it was.
    font.setBold(true);
    return advance(title, font);
}

int headerChrome(const QHeaderView* header, const QList<int>& sections)
{
    int chrome = 0;
    const QAbstractItemModel* model = header->model();
    for (int section : sections) {
        const QString title = model ? model->headerData(section, header->orientation()).toString() : QString();
        // What the size hint holds beyond the bold title is the chrome. Without a model the title
        // is empty and the whole hint counts.
        chrome = std::max(chrome, header->sectionSizeHint(section) - headerTitle(title, header->font()));
    }
    return chrome;
}

int column(const Column& c, const QFont& header, int headerChrome, const QFont& cell)
{
    const int title = c.title.isEmpty() ? 0 : headerTitle(c.title, header) + headerChrome;
    const int text = c.cells.isEmpty() ? 0 : widest(c.cells, cell) + 2 * c.cellPadding;
    // With design 60, a title of 50 plus chrome 20, and cells of 48 with padding 8, the candidates
    // are 60, 70 and 64, so the column is 70 wide.
    return std::max({c.design, title, text, c.content});
}

} // namespace FitWidth
