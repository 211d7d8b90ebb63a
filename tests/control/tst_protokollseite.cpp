// The protocol's manual page against the protocol's own tables: every
// request, error code, event, closing error event and cause of a stop
// that the code knows is listed there, and nothing else.

#include "control/protokoll.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

QString seite()
{
    QFile f(QStringLiteral(PROTOKOLLSEITE));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The part of the page from the line `von` to the next line that starts
// with `bis`.
QString abschnitt(const QString &text, const QString &von, const QString &bis)
{
    const qsizetype a = text.indexOf(von);
    if (a < 0)
        return {};
    const qsizetype b = text.indexOf(bis, a + von.size());
    return text.mid(a, b < 0 ? -1 : b - a);
}

QStringList treffer(const QString &text, const QString &muster)
{
    QStringList n;
    const QRegularExpression re(muster, QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(text); it.hasNext();)
        n << it.next().captured(1);
    n.removeDuplicates();
    n.sort();
    return n;
}

QStringList sortiert(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

class TestProtokollseite : public QObject {
    Q_OBJECT
private slots:
    void listen_data();
    void listen();
};

void TestProtokollseite::listen_data()
{
    const QString text = seite();
    QVERIFY(!text.isEmpty());
    QTest::addColumn<QStringList>("seite");
    QTest::addColumn<QStringList>("tabelle");
    QTest::newRow("requests") << treffer(text, QStringLiteral(R"x(^\.B \\%\{"cmd":"(\w+)")x"))
                              << sortiert(bxcontrol::befehlsnamen());
    QTest::newRow("errors") << treffer(abschnitt(text, QStringLiteral(".SH ERRORS"), QStringLiteral("\n.SH ")),
                                       QStringLiteral(R"x(^\.TP\n\.B (\w+)$)x"))
                            << sortiert(bxcontrol::codenamen());
    QTest::newRow("events") << treffer(text, QStringLiteral(R"x(\{"(?:error":"\w+",")?event":"(\w+)")x"))
                            << sortiert(bxcontrol::ereignisnamen());
    QTest::newRow("closing error events") << treffer(text, QStringLiteral(R"x(\{"error":"(\w+)","event":"error"\})x"))
                                          << sortiert(bxcontrol::fehlerereignisnamen());
    QTest::newRow("causes") << treffer(abschnitt(text, QStringLiteral(".B cause\nis one of:"), QStringLiteral("\n.RE")),
                                       QStringLiteral(R"x(^\.TP\n\.B (\w+)$)x"))
                            << sortiert(bxcontrol::ursachennamen());
}

void TestProtokollseite::listen()
{
    QFETCH(QStringList, seite);
    QFETCH(QStringList, tabelle);
    QVERIFY(!tabelle.isEmpty());
    QCOMPARE(seite, tabelle);
}

QTEST_GUILESS_MAIN(TestProtokollseite)
#include "tst_protokollseite.moc"
