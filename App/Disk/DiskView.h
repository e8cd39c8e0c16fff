// DiskView: the Disk page — free space as a ring, the scan and its progress, the table of what was found.
#pragma once

#include "App/Disk/DiskModel.h"
#include "Core/Process/Thresholds.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class AmberButton;
class ContentUnavailable;
class DiskRing;
class Hero;
class Monitor;
class Nav;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QTableWidget;

// Follows the disk model and the monitor's snapshot; has no state of its own and starts no scan.
class DiskView : public QWidget {
    Q_OBJECT
public:
    // The explanations shown under the ring before the first scan, as (heading, body) pairs, for
    // the thresholds in force.
    using Sections = QList<std::pair<QString, QString>>;
    using SectionsFor = std::function<Sections(const Thresholds&)>;

    // What the header shows.
    struct Header {
        QString value;
        bool live = false;
        QString label;
        QString line;
        QString scanTitle;
        bool scanAmber = true;     // the amber style; the default style beside "Move to Trash…"
        bool scanEnabled = true;
        bool moveShown = false;    // "Move to Trash…"
        bool moveEnabled = false;
        QString unit = QStringLiteral("GB");   // of value: MB for what is found under a gigabyte

        bool operator==(const Header&) const = default;
    };
    enum class Content { idle, scanning, failed, nothingFound, table };

    // Free space in whole GB of 2^30 bytes; "—" before the first sample (0).
    static QString freeValue(uint64_t free);
    static Header header(const DiskModel::Phase& phase, const QList<Reclaimable>& items, bool anyChecked,
                         const std::optional<QString>& trashed, uint64_t free);
    static Content content(const DiskModel::Phase& phase, const QList<Reclaimable>& items);
    // "Looking for folders…" before the first report, then "3 of 12 folders".
    static QString caption(int done, int total);
    // The progress bar's value and maximum: done of the larger of total and 1.
    static std::pair<int, int> progress(int done, int total);
    // The widths of the columns other than "where": tick, size and what; why at its ideal and
    // at its least.
    struct Fixed {
        int tick = 24;
        int size = 70;
        int what = 170;
        int whyIdeal = 260;
        int whyLeast = 200;

        bool operator==(const Fixed&) const = default;
    };
    // What the fixed widths are measured from: the header's font, its room beside a title
    // (margins, sort arrow), the cells' font, the room on each side of a cell's text, the tick box,
    // and the texts of the "Size", "What" and "Why" cells.
    struct Measures {
        QFont header;
        int headerChrome = 0;
        QFont cell;
        int cellPadding = 0;
        int indicator = 0;
        QStringList size;
        QStringList what;
        QStringList why;
    };
    // The design's widths (Fixed{}) as the least, widened to hold each title in the header and each
    // column's widest cell: the tick box, "999.9 GB" or a larger size shown, the longest kind; why's ideal holds the longest
    // reason, its least the title.
    static Fixed fixedWidths(const Measures& measures);
    // The table's column widths for `available` points: tick, size and what as `fixed` says,
    // "where" the rest, why at its ideal shrinking to its least before "where" goes under its own
    // minimum.
    static std::array<int, 5> columnWidths(int available, const Fixed& fixed);
    static constexpr int whereMinimum = 120;
    // How a column's text is cut when it does not fit: "Where" at the head, so that the end of
    // the path stays visible; the others at the tail.
    static Qt::TextElideMode elideMode(int column);
    // The start-up volume's size (the file system of the free figure), read once per launch.
    static uint64_t capacity();

    // The explanations the application shows: the disk page's information sections.
    static Sections explanations(const Thresholds& thresholds);

    // `capacity`: the volume's size; by default capacity(). `nav` opens the explanation sheet.
    DiskView(DiskModel* disk, Monitor* monitor, Nav* nav, SectionsFor sections,
             std::optional<uint64_t> capacity = std::nullopt, QWidget* parent = nullptr);

    Hero* hero() const { return hero_; }
    Content shownContent() const { return content_; }
    QPushButton* scanButton() const;
    AmberButton* moveButton() const { return move_; }
    QTableWidget* table() const { return table_; }
    QLabel* captionLabel() const { return caption_; }
    ContentUnavailable* unavailable() const { return unavailable_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    uint64_t free() const;
    void refresh();
    void fillTable();
    void followChecks();
    void fitColumns();
    void measureColumns();
    QWidget* ringPage(bool scanning);
    Sections sectionsNow() const;
    // The idle page's explanations follow the thresholds when they change.
    void followThresholds();

    QPointer<DiskModel> disk_;
    QPointer<Monitor> monitor_;
    SectionsFor sections_;
    QList<QLabel*> sectionBodies_;   // the idle page's, in the order of the sections
    uint64_t capacity_;
    Header shown_;
    Content content_ = Content::idle;
    QString failure_;

    Hero* hero_;
    AmberButton* amberScan_;
    QPushButton* plainScan_;
    AmberButton* move_;
    QStackedLayout* stack_;
    QWidget* idle_;
    QWidget* scanning_;
    QWidget* failedPage_;
    QWidget* nothing_;
    QTableWidget* table_;
    Fixed fixed_;
    QList<DiskRing*> rings_;
    QProgressBar* progress_ = nullptr;
    QLabel* caption_ = nullptr;
    ContentUnavailable* unavailable_ = nullptr;
};
