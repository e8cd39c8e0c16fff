// PageToolbar: the item a page puts in the main window's toolbar, beside the page's title.
#pragma once

class QWidget;

// A page names one widget for the toolbar's primary-action place; the main window moves it there
// while the page is shown and deletes it with the page. Shown anywhere else (a test, the gallery),
// the item stays a hidden child of its page.
namespace PageToolbar {
void setItem(QWidget* page, QWidget* item);
QWidget* item(const QWidget* page);
}
