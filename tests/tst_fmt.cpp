// Tests of the text forms of amounts, counts and durations.
#include "Core/Base/Fmt.h"
#include "TestSupport.h"

#include <QLocale>

// Table-driven checks of how amounts, counts, ages and drawn text turn into strings. Most checks
// come as a pair: a function ending in _data fills the rows, and the function of the same name
// runs once for each row and fetches its columns. Qt Test calls init before each of those runs, so
// a test may change the default locale and the next row still starts in US English. The rows sit
// mostly at the limits, one step to either side of the point where the text changes.
class TestFmt : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void mbValue() {
        // One byte short of 2^20 is still no whole MiB, so the value is cut down and not rounded;
        // the next byte makes it 1.
        QCOMPARE(Fmt::mbValue(1048575), 0);
        QCOMPARE(Fmt::mbValue(1048576), 1);
    }

    void mb_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<quint64>("mib");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << "en_US" << quint64(0) << "0";
        QTest::newRow("999") << "en_US" << quint64(999) << "999";
        QTest::newRow("1000 grouped") << "en_US" << quint64(1000) << "1,000";
        QTest::newRow("1 GiB") << "en_US" << quint64(1024) << "1,024";
        QTest::newRow("12345") << "en_US" << quint64(12345) << "12,345";
        // The only row outside US English: the same 1024 takes a point as its grouping mark, which
        // shows that the mark comes from the default locale.
        QTest::newRow("German grouping") << "de_DE" << quint64(1024) << "1.024";
    }
    void mb() {
        QFETCH(QString, locale);
        QFETCH(quint64, mib);
        QFETCH(QString, text);
        // The locale has to be set before Fmt::mb is called; init undoes it before the next row.
        QLocale::setDefault(QLocale(locale));
        // Shifting by 20 turns MiB into bytes, 1024 becoming 1073741824. Number and unit are
        // joined by a no-break space, so a comparison with a plain space would fail.
        QCOMPARE(Fmt::mb(mib << 20), text + QChar(0x00A0) + "MB");
    }

    void mbBelowOneMiB() { QCOMPARE(Fmt::mb(1023), QString("0") + QChar(0x00A0) + "MB"); }

    void gb_data() {
        QTest::addColumn<quint64>("mib");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << quint64(0) << "0.0";
        // The figure is MiB divided by 1000. 0.95 has no exact double and the nearest one lies
        // just below, so it goes to 0.9, while 1.05 is held just above and goes to 1.1. 1250 gives
        // exactly 1.25, a true tie, which goes to the even digit: 1.2.
        QTest::newRow("950 held below a half") << quint64(950) << "0.9";
        QTest::newRow("999") << quint64(999) << "1.0";
        QTest::newRow("1050") << quint64(1050) << "1.1";
        QTest::newRow("1250 half to even") << quint64(1250) << "1.2";
        QTest::newRow("1536") << quint64(1536) << "1.5";
        // 10240 MiB is ten times 1024, yet reads 10.2 and not 10.0, because the divisor is 1000.
        QTest::newRow("10240") << quint64(10240) << "10.2";
        QTest::newRow("15999") << quint64(15999) << "16.0";
    }
    void gb() {
        QFETCH(quint64, mib);
        QFETCH(QString, text);
        QCOMPARE(Fmt::gb(mib << 20), text);
        // Never a decimal comma, whatever the locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(Fmt::gb(mib << 20), text);
    }

    void amount_data() {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("unit");
        QTest::newRow("0") << quint64(0) << "0" << "MB";
        QTest::newRow("999 MiB") << quint64(999) * 1048576 << "999" << "MB";
        // 1000 MiB is 1048576000 bytes; one byte less still counts as 999 whole MiB and stays in
        // MB. The change to GB therefore goes by whole MiB, not by a rounded figure.
        QTest::newRow("last byte under 1000 MiB") << quint64(1048575999) << "999" << "MB";
        QTest::newRow("1000 MiB") << quint64(1048576000) << "1.0" << "GB";
        QTest::newRow("1 GiB") << (quint64(1) << 30) << "1.0" << "GB";
        // 2.047 and 2.048 both round to 2.0, so crossing 2 GiB leaves no jump in the text.
        QTest::newRow("2047 MiB") << quint64(2047) * 1048576 << "2.0" << "GB";
        QTest::newRow("2048 MiB") << quint64(2048) * 1048576 << "2.0" << "GB";
        QTest::newRow("1234 MiB no grouping") << quint64(1234) * 1048576 << "1.2" << "GB";
    }
    void amount() {
        QFETCH(quint64, bytes);
        QFETCH(QString, number);
        QFETCH(QString, unit);
        const auto parts = Fmt::amount(bytes);
        // Number and unit come back apart, in this order, so that a caller can place them
        // separately; there is no space in either.
        QCOMPARE(parts[0], number);
        QCOMPARE(parts[1], unit);
    }

    void ram_data() {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("16 GiB") << (quint64(16) << 30) << "16 GB";
        // The division is by 2^30 and cuts off the rest, so a single missing byte gives 7. This
        // differs from amount, whose GB is 1000 MiB.
        QTest::newRow("one byte under 8 GiB") << ((quint64(8) << 30) - 1) << "7 GB";
        QTest::newRow("0") << quint64(0) << "0 GB";
    }
    void ram() {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(Fmt::ram(bytes), text);
    }

    void plural_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("pluralWord");
        QTest::addColumn<QString>("text");
        // A null plural word means that none is given and the ending is worked out from the word
        // itself.
        QTest::newRow("1 process") << qint64(1) << "process" << QString() << "1 process";
        QTest::newRow("2 processes") << qint64(2) << "process" << QString() << "2 processes";
        QTest::newRow("0 days") << qint64(0) << "day" << QString() << "0 days";
        // Only a count of exactly 1 takes the singular; 0 and -1 take the plural.
        QTest::newRow("-1 days") << qint64(-1) << "day" << QString() << "-1 days";
        QTest::newRow("3 children") << qint64(3) << "child" << "children" << "3 children";
        QTest::newRow("1 child") << qint64(1) << "child" << "children" << "1 child";
        QTest::newRow("2 classes") << qint64(2) << "class" << QString() << "2 classes";
        // The ending "es" depends on a lower-case s at the end of the word: class becomes classes,
        // but CLASS gets a plain s.
        QTest::newRow("upper-case S") << qint64(2) << "CLASS" << QString() << "2 CLASSs";
        QTest::newRow("agent sessions") << qint64(2) << "agent session" << QString() << "2 agent sessions";
    }
    void plural() {
        QFETCH(qint64, count);
        QFETCH(QString, word);
        QFETCH(QString, pluralWord);
        QFETCH(QString, text);
        // isNull and not isEmpty: a null string stands for no plural form, while an empty one
        // would be handed on as a form.
        const std::optional<QString> form = pluralWord.isNull() ? std::nullopt : std::optional<QString>(pluralWord);
        QCOMPARE(Fmt::plural(count, word, form), text);
    }

    void age_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << 59.0 << "0 min";
        QTest::newRow("3599 s") << 3599.0 << "59 min";
        QTest::newRow("3600 s") << 3600.0 << "1 h";
        // Hours run up to 48: 172799 / 3600 is 47.99 and is cut to 47 h, and one second more reads
        // 2 days. Days are cut as well, 1000000 / 86400 = 11.57 giving 11.
        QTest::newRow("172799 s") << 172799.0 << "47 h";
        QTest::newRow("172800 s") << 172800.0 << "2 days";
        QTest::newRow("1000000 s") << 1000000.0 << "11 days";
        QTest::newRow("negative") << -30.0 << "0 min";
        QTest::newRow("nan") << qQNaN() << "0 min";
        QTest::newRow("infinite") << qInf() << "0 min";
        // 1e300 seconds fits no integer type, so the row has a null text and age checks the ending
        // alone.
        QTest::newRow("beyond any integer") << 1e300 << QString();
    }
    void age() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        if (text.isNull())
            QVERIFY(Fmt::age(seconds).endsWith(" days"));
        else
            QCOMPARE(Fmt::age(seconds), text);
    }

    // Names, commands and paths as they are: what would break the line, reorder or hide the text
    // drawn is shown, never obeyed; other text, right-to-left letters included, stays.
    void visible_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Controls that have a picture character are shown by it: U+240A for the line feed, U+2409
        // for the tab, U+2421 for delete. The blank after \x7f ends the hex escape, which would
        // otherwise take the d as a further digit.
        QTest::newRow("controls") << QString("a\nb\tc\x7f d") << QString("a\u240ab\u2409c\u2421 d");
        QTest::newRow("right-to-left override") << QString("\u202Everim") << QString("\\u202Everim");
        QTest::newRow("an override in a file name") << QString("\u202Egnp.exe") << QString("\\u202Egnp.exe");
        QTest::newRow("isolates and marks")
            << QString("a\u2066b\u2067c\u2068d\u2069e\u200Ef\u200Fg\u061Ch") << QString("a\\u2066b\\u2067c\\u2068d\\u2069e\\u200Ef\\u200Fg\\u061Ch");
        QTest::newRow("embeddings") << QString("\u202A\u202B\u202C\u202D") << QString("\\u202A\\u202B\\u202C\\u202D");
        QTest::newRow("line and paragraph separators") << QString("a\u2028b\u2029") << QString("a\\u2028b\\u2029");
        // Controls from U+0080 on are written out as a backslash, a u and four hex digits instead
        // of a picture.
        QTest::newRow("C1 control") << QString("a\u0085b\u009B") << QString("a\\u0085b\\u009B");
        QTest::newRow("ordinary text stays") << QString("caf\u00e9 \ufffd") << QString("caf\u00e9 \ufffd");
        QTest::newRow("right-to-left letters stay") << QString("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627")
                                                   << QString("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627");
        // The zero-width joiner U+200D is invisible too, but it holds the emoji together, so it
        // has to stay.
        QTest::newRow("an emoji sequence stays") << QString("\U0001F469\u200D\U0001F4BB dev") << QString("\U0001F469\u200D\U0001F4BB dev");
        // The text already holds a backslash and letters, not the control itself, and comes back
        // without a second backslash.
        QTest::newRow("a backslash stays") << QString("C:\\u202E") << QString("C:\\u202E");
    }
    void visible()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(Fmt::visible(text), shown);
    }

    void prefix_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("cut");
        const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");         // two code points, one character
        // Three emoji of two code units each and two joiners: eight code units that count as one
        // character.
        const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const QString accent = QString::fromUtf8("e\u0301");
        QTest::newRow("shorter") << "abc" << 5 << "abc";
        QTest::newRow("exact") << "abcde" << 5 << "abcde";
        QTest::newRow("longer") << "abcdef" << 5 << "abcde";
        QTest::newRow("empty") << "" << 3 << "";
        QTest::newRow("none wanted") << "abc" << 0 << "";
        QTest::newRow("flags") << flag + flag + flag << 2 << flag + flag;
        // Two flags are eight code units but two characters. Asked for three characters, prefix
        // must return the whole text, so a length taken in code units would mislead it.
        QTest::newRow("flags, fewer than code units") << flag + flag << 3 << flag + flag;
        QTest::newRow("joined family") << family + "x" << 1 << family;
        // The accent belongs to the e before it, so three characters are four code units here; a
        // cut by units would drop the accent.
        QTest::newRow("combining accent") << "ab" + accent + "c" << 3 << "ab" + accent;
        QTest::newRow("surrogate pair") << QString::fromUtf8("\U0001F600\U0001F600") << 1 << QString::fromUtf8("\U0001F600");
    }
    void prefix() {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(QString, cut);
        QCOMPARE(Fmt::prefix(text, characters), cut);
    }
};

MIREV_TEST_MAIN(TestFmt)
#include "tst_fmt.moc"
