// PageToolbar: the toolbar item, kept as a property of its page.
#include "App/Navigation/PageToolbar.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace PageToolbar {

namespace {
constexpr const char* property = "mirevToolbarItem";
}

void setItem(QWidget* page, QWidget* item)
{
    if (item && item->parentWidget() != page) {
        item->setParent(page);
        item->hide();
    }
    page->setProperty(property, QVariant::fromValue(QPointer<QWidget>(item)));
}

QWidget* item(const QWidget* page)
{
    return page ? page->property(property).value<QPointer<QWidget>>().data() : nullptr;
}

} // namespace PageToolbar
