// The main window on its own and against fake ports: layout, the hidden
// option, the panel, one poll cycle and the connect and disconnect paths.

#include "tests/support/box_watcher.h"
#include "tests/support/fake_port.h"
#include "tests/support/fenster.h"
#include "tests/support/window_helpers.h"

#include "link/interface_link.h"
#include "window/lampe.h"
#include "window/motorgruppe.h"
#include "window/unit1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace bxwindow;

namespace {

// Returns the text a control shows, for the widget kinds the layout table covers. QAbstractButton
// matches both the check box and the push buttons. A spin box gives its value as a decimal string,
// so SpE_pnr at 2 compares as "2". Any other widget gives an empty string.
QString textOf(QWidget *w)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *s = qobject_cast<QSpinBox *>(w))
        return QString::number(s->value());
    return {};
}

// Whether the control's text is drawn whole in the room it has.
bool textFits(QWidget *w)
{
    // Measures with the widget's own font, so the widths match what the control actually draws.
    const QFontMetrics fm(w->font());
    // A label must fit its text both across and in height. A label that grows to fit its text
    // still passes.
    if (auto *l = qobject_cast<QLabel *>(w))
        return fm.horizontalAdvance(l->text()) <= l->width() && fm.height() <= l->height();
    // For a check box the size hint is used instead of the text advance, because the hint also
    // counts the indicator box beside the text.
    if (auto *c = qobject_cast<QCheckBox *>(w))
        return c->sizeHint().width() <= c->width();
    // A push button needs at least 4 pixels beyond the text's advance.
    if (auto *b = qobject_cast<QPushButton *>(w))
        return fm.horizontalAdvance(b->text()) + 4 <= b->width();
    // Any other widget kind passes without a check.
    return true;
}

// One cycle on one interface, every motor off.
QList<QByteArray> cycle()
{
    // Builds the expected commands in the order they are sent: four motor commands, then eight
    // inputs, then EX and EY, 14 in all.
    QList<QByteArray> c;
    // The trailing 'a' is the letter richtung_zeichen gives for index 0. Index 2 of the list is
    // motor 3, which oneCycleWithOneInterface overwrites.
    for (int i = 1; i <= 4; ++i)
        c << "M" + QByteArray::number(i) + "a";
    for (int i = 1; i <= 8; ++i)
        c << "E" + QByteArray::number(i);
    // The analog inputs come last, after all eight digital ones.
    c << "EX"
      << "EY";
    return c;
}

// A window connected to two healthy fake interfaces.
struct ConnectedToTwo {
    // Members are built in declaration order and destroyed in reverse. The rig therefore exists
    // before the window and outlives it.
    fake::Rig rig;
    Fenster w;
    // Both fakes must be scripted before the window connects. Otherwise the connect would meet an
    // unscripted port.
    ConnectedToTwo()
    {
        rig.first->script = fake::healthy();
        rig.second->script = fake::healthy();
        w.show();
        // The option must be checked before verbinde, so that the connect opens both interfaces.
        // The tests using this fixture rely on anz_interfaces being 2.
        w.CheckBox1->setChecked(true);
        // The result is not checked here; each test that uses the fixture asserts w.verbunden
        // itself.
        verbinde(w);
    }
};

} // namespace

// Qt Test runs each private slot as one test, calling init before each one. A slot with a _data
// companion runs once per row of that table.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    // anz_interfaces is global and outlives every window. Resetting it keeps a count left by an
    // earlier, failed test from leaking into the next test's checks.
    void init() { anz_interfaces = 0; }

    void startLayout_data();
    void startLayout();
    void windowSizeAndTitle();
    void tabOrder();
    void noTextClipped();

    void hiddenKey_data();
    void hiddenKey();
    void optionSwitch();
    void optionIgnoredWhileConnected();
    void optionUncheckedAfterTwoInterfaces();
    void panelAufbauen();

    void portFields_data();
    void portFields();
    void bothLostAtOnce();
    void richtungZeichen_data();
    void richtungZeichen();
    void oneCycleWithOneInterface();
    void oneCycleWithTwoInterfaces();
    void disconnectSwitchesEverythingOff();
    void closingWhileConnected();
    void connectFailures_data();
    void connectFailures();
    void refusedPortExplainsWhy();
    void lostInterfaceDisconnectsOnce_data();
    void lostInterfaceDisconnectsOnce();
};

// Each row gives one control's starting geometry, text, visibility and enabled state, as found in
// a freshly shown window.
void TestWindow::startLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("autoSize"); // labels may grow to fit their text

    // enabled defaults to true. autoSize is derived from the name, so only Label1 to Label7 get
    // the looser size check.
    auto row
        = [](const char *name, int l, int t, int w, int h, const QString &text, bool visible, bool enabled = true) {
              QTest::newRow(name) << QString::fromLatin1(name) << QRect(l, t, w, h) << text << visible << enabled
                                  << QByteArray(name).startsWith("Label");
          };
    row("Label1", 16, 38, 91, 13, QStringLiteral("virtueller COM-Port:"), true);
    row("Label2", 106, 251, 27, 24, QStringLiteral("EX"), true);
    row("Label3", 224, 251, 25, 24, QStringLiteral("EY"), true);
    // The second interface's controls (Label4 to Label7, e_ez, e_et, SpE_2pnr) start hidden, as
    // does CheckBox1 itself.
    row("Label4", 546, 251, 25, 24, QStringLiteral("EZ"), false);
    row("Label5", 664, 251, 25, 24, QStringLiteral("ET"), false);
    row("Label6", 608, 288, 81, 20, QStringLiteral("2. Interface"), false);
    row("Label7", 576, 38, 103, 13, QStringLiteral("2. virtueller COM-Port:"), false);
    row("SpE_pnr", 120, 29, 41, 22, QStringLiteral("2"), true);
    row("e_ex", 136, 255, 41, 21, QStringLiteral("---"), true);
    row("e_ey", 255, 253, 41, 21, QStringLiteral("---"), true);
    // The close button starts disabled, since no port is open yet.
    row("b_schliessen", 288, 32, 75, 25, QStringLiteral("Port schließen"), true, false);
    row("b_oeffnen", 184, 32, 75, 25, QStringLiteral("Port öffnen"), true);
    row("CheckBox1", 232, 8, 97, 17, QStringLiteral("Zwei Interfaces"), false);
    row("e_ez", 584, 255, 41, 21, QStringLiteral("---"), false);
    row("e_et", 703, 253, 41, 21, QStringLiteral("---"), false);
    row("SpE_2pnr", 688, 29, 41, 22, QStringLiteral("3"), false);
}

void TestWindow::startLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(bool, autoSize);
    // Each row builds its own window, so no row sees another's changes.
    Fenster w;
    w.show();
    // Controls are looked up by object name, so renaming a widget breaks its row.
    auto *c = w.findChild<QWidget *>(name);
    QVERIFY(c);
    // Checking that the control is a direct child makes geometry() window coordinates, which are
    // what the table holds.
    QCOMPARE(c->parentWidget(), &w);
    // An auto-sized label only has to keep its top-left corner and be at least as large as listed.
    if (autoSize) {
        QCOMPARE(c->pos(), geometry.topLeft());
        QVERIFY(c->width() >= geometry.width() && c->height() >= geometry.height());
    } else {
        QCOMPARE(c->geometry(), geometry);
    }
    QCOMPARE(textOf(c), text);
    QCOMPARE(c->isVisible(), visible);
    QCOMPARE(c->isEnabled(), enabled);
    // The line edits only display values and must reject typing. hiddenKey depends on this too.
    if (auto *e = qobject_cast<QLineEdit *>(c))
        QVERIFY(e->isReadOnly());
    // Both port fields accept only 1 to 9. Comparing a pair reports both bounds in one failure
    // message.
    if (auto *s = qobject_cast<QSpinBox *>(c))
        QCOMPARE(std::make_pair(s->minimum(), s->maximum()), std::make_pair(1, 9));
}

void TestWindow::windowSizeAndTitle()
{
    Fenster w;
    w.show();
    // Object name and title are checked on a window that has not connected.
    QCOMPARE(w.objectName(), QStringLiteral("F_BXUSB"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Bautrix USB"));
    // The client size is the outer size minus the frame constants. An outer width of 420 is the
    // one-interface width; optionSwitch shows 810 with two.
    QCOMPARE(w.size(), QSize(420 - TF_BXUSB::rahmen_breite, 348 - TF_BXUSB::rahmen_hoehe));
    // Equal minimum and maximum mean the window cannot be resized.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.aussen_breite(), 420);
    QVERIFY(!w.verbunden);
    QVERIFY(!w.sitzung()->ist_verbunden());
    QVERIFY(!w.CheckBox1->isChecked());
    // Lamps run from 1 to 16 and motors from 1 to 8. The n > 8 guard keeps motoren from being read
    // past 8. Before connecting, no lamp, lamp label or motor exists.
    for (int n = 1; n <= 16; ++n) {
        QVERIFY(!w.lampen[n] && !w.lampen_texte[n]);
        QVERIFY(n > 8 || !w.motoren[n]);
    }
}

void TestWindow::tabOrder()
{
    Fenster w;
    w.show();
    // The hidden second-interface controls are listed after CheckBox1, because the focus chain
    // also holds hidden widgets.
    const QList<QWidget *> expected {w.SpE_pnr,   w.e_ex, w.e_ey, w.b_schliessen, w.b_oeffnen,
                                     w.CheckBox1, w.e_ez, w.e_et, w.SpE_2pnr};
    // Walk the focus chain once round and note our controls in the order met.
    QList<QWidget *> met;
    // Walks the chain from SpE_pnr until it returns there, so each widget in the chain is met
    // once.
    QWidget *x = w.SpE_pnr;
    do {
        // A control counts when the chain reaches it or one of its children, such as a spin box's
        // inner line edit. The contains test keeps each control from being recorded twice.
        for (QWidget *c : expected)
            if ((x == c || c->isAncestorOf(x)) && !met.contains(c))
                met.append(c);
        x = x->nextInFocusChain();
    } while (x != w.SpE_pnr);
    QCOMPARE(met, expected);
}

void TestWindow::noTextClipped()
{
    // Shows the option, checks it and calls its click handler directly, then builds the full
    // panel. This puts the widest layout, with all 16 lamps and 8 motors, under test.
    Fenster w;
    w.CheckBox1->show();
    w.CheckBox1->setChecked(true);
    w.CheckBox1Click();
    w.panel_aufbauen(true);
    w.show();
    const QRect room = w.rect();
    // Takes direct children only. Each one's text is measured against its own size, and its
    // rectangle must lie wholly inside the client area.
    const QList<QWidget *> fixed = w.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *c : fixed) {
        QVERIFY2(textFits(c), qPrintable(c->objectName() + QLatin1Char(' ') + textOf(c)));
        QVERIFY2(room.contains(c->geometry()), qPrintable(c->objectName()));
    }
    // The port labels end before their spin fields begin.
    QVERIFY(w.Label1->geometry().right() < w.SpE_pnr->x());
    // Both port labels must end left of their spin fields, even when they have grown to fit their
    // text.
    QVERIFY(w.Label7->geometry().right() < w.SpE_2pnr->x());
}

void TestWindow::hiddenKey_data()
{
    // The string is a key script: each control character stands for a key that hiddenKey maps it
    // to.
    QTest::addColumn<QString>("typed"); // one key per character, in order
    QTest::addColumn<bool>("shown");
    // z holds freigabe_zeichen as a one-character string, so rows can join it with other keys.
    const QString z(QLatin1Char(TF_BXUSB::freigabe_zeichen));
    // From the rows: typing z reveals CheckBox1. A later typed key, Backspace, Enter, Escape or
    // Ctrl+a hides it again, and typing z once more reveals it again.
    QTest::newRow("the letter") << z << true;
    QTest::newRow("twice") << z + z << true;
    // The lower-case form of the character does not count as the same key.
    QTest::newRow("then lower case") << z + z.toLower() << false;
    QTest::newRow("then another") << z + QStringLiteral("A") << false;
    QTest::newRow("then Backspace") << z + QStringLiteral("\b") << false;
    QTest::newRow("then Enter") << z + QStringLiteral("\r") << false;
    QTest::newRow("then Escape") << z + QStringLiteral("\x1b") << false;
    QTest::newRow("again after hiding") << z + QStringLiteral("q") + z << true;
    QTest::newRow("lower case alone") << z.toLower() << false;
    // Keys that move the focus, delete, or are shortcuts type nothing, so a
    // keyboard user can tab on to the revealed box.
    QTest::newRow("then Tab") << z + QStringLiteral("\t") << true;
    // Shift+Tab, Delete and Alt+a leave the box shown, like Tab.
    QTest::newRow("then Shift+Tab") << z + QStringLiteral("\x02") << true;
    QTest::newRow("then Delete") << z + QStringLiteral("\x7f") << true;
    QTest::newRow("then Alt+a") << z + QStringLiteral("\x01") << true;
    // Ctrl+a hides the box, like a typed character.
    QTest::newRow("then Ctrl+a") << z + QStringLiteral("\x03") << false;
}

void TestWindow::hiddenKey()
{
    QFETCH(QString, typed);
    QFETCH(bool, shown);
    Fenster w;
    w.show();
    // Waiting for exposure makes sure the key events reach a mapped window.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The box is checked before typing, so the final checks show that hiding and showing never
    // change the checked state.
    w.CheckBox1->setChecked(true);
    // Every key goes to e_ex, a read-only field. Each special character becomes its key, and any
    // other character is sent as its Latin-1 code.
    for (QChar ch : typed) {
        if (ch == QLatin1Char('\b'))
            QTest::keyClick(w.e_ex, Qt::Key_Backspace);
        else if (ch == QLatin1Char('\r'))
            QTest::keyClick(w.e_ex, Qt::Key_Return);
        else if (ch == QLatin1Char('\x1b'))
            QTest::keyClick(w.e_ex, Qt::Key_Escape);
        else if (ch == QLatin1Char('\t'))
            QTest::keyClick(w.e_ex, Qt::Key_Tab);
        else if (ch == QLatin1Char('\x02'))
            QTest::keyClick(w.e_ex, Qt::Key_Backtab, Qt::ShiftModifier);
        else if (ch == QLatin1Char('\x7f'))
            QTest::keyClick(w.e_ex, Qt::Key_Delete);
        else if (ch == QLatin1Char('\x01'))
            QTest::keyClick(w.e_ex, 'a', Qt::AltModifier);
        else if (ch == QLatin1Char('\x03'))
            QTest::keyClick(w.e_ex, 'a', Qt::ControlModifier);
        else
            QTest::keyClick(w.e_ex, ch.toLatin1());
    }
    // Arrow keys type nothing and change nothing.
    QTest::keyClick(w.e_ex, Qt::Key_Left);
    // The Left arrow sent after every script must not change the visibility the row expects.
    QCOMPARE(w.CheckBox1->isVisible(), shown);
    // Hiding the option must leave it checked.
    QVERIFY(w.CheckBox1->isChecked());
    // The field keeps its placeholder, since read-only fields ignore every typed key.
    QCOMPARE(w.e_ex->text(), QStringLiteral("---"));
}

void TestWindow::optionSwitch()
{
    Fenster w;
    w.show();
    w.CheckBox1->show();
    // A mouse click only reaches a visible widget, hence the show() just before it.
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    QVERIFY(w.CheckBox1->isChecked());
    // With the option checked the outer width doubles to 810, and the second interface's seven
    // controls appear.
    QCOMPARE(w.aussen_breite(), 810);
    for (QWidget *c :
         std::initializer_list<QWidget *> {w.e_ez, w.e_et, w.Label4, w.Label5, w.Label6, w.Label7, w.SpE_2pnr})
        QVERIFY2(c->isVisible(), qPrintable(c->objectName()));
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    QCOMPARE(w.aussen_breite(), 420);
    for (QWidget *c :
         std::initializer_list<QWidget *> {w.e_ez, w.e_et, w.Label4, w.Label5, w.Label6, w.Label7, w.SpE_2pnr})
        QVERIFY2(!c->isVisible(), qPrintable(c->objectName()));
    // The first interface's fields stay visible after the option is unchecked.
    QVERIFY(w.e_ex->isVisible() && w.Label2->isVisible());
}

void TestWindow::optionIgnoredWhileConnected()
{
    // Only the first fake is scripted, since the option is off when verbinde runs.
    fake::Rig rig;
    rig.first->script = fake::healthy();
    Fenster w;
    w.show();
    QVERIFY(verbinde(w));
    QVERIFY(w.verbunden);
    w.CheckBox1->show();
    // The click still toggles the box. While connected, though, the window does not react: the
    // width stays 420, e_ez stays hidden and no motor 5 is built.
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    QVERIFY(w.CheckBox1->isChecked());
    QCOMPARE(w.aussen_breite(), 420);
    QVERIFY(!w.e_ez->isVisible());
    QVERIFY(!w.motoren[5]);
    // Disconnecting before the rig goes out of scope closes the port while the fake still exists.
    QVERIFY(trenne(w));
}

void TestWindow::optionUncheckedAfterTwoInterfaces()
{
    fake::Rig rig;
    rig.first->script = fake::healthy();
    rig.second->script = fake::healthy();
    Fenster w;
    w.show();
    w.CheckBox1->show();
    w.CheckBox1->setChecked(true);
    QVERIFY(verbinde(w));
    // Both healthy fakes answered, so two interfaces came up.
    QCOMPARE(anz_interfaces, 2);
    QVERIFY(trenne(w));
    // Once disconnected, the option acts again. Unchecking hides motors 5 to 8 and lamps 9 to 16
    // but keeps them in the arrays, unlike panel_aufbauen(false).
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    QVERIFY(!w.CheckBox1->isChecked());
    for (int n = 5; n <= 8; ++n)
        QVERIFY(w.motoren[n] && !w.motoren[n]->isVisible());
    for (int n = 9; n <= 16; ++n)
        QVERIFY(w.lampen[n] && !w.lampen[n]->isVisible() && !w.lampen_texte[n]->isVisible());
    // The first interface's eight lamps stay visible.
    for (int n = 1; n <= 8; ++n)
        QVERIFY(w.lampen[n]->isVisible());

    // Checking it again and connecting two shows them again.
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    // Reconnecting with the option checked shows the hidden controls again, without building new
    // ones.
    QVERIFY(verbinde(w));
    for (int n = 5; n <= 8; ++n)
        QVERIFY(w.motoren[n]->isVisible());
    for (int n = 9; n <= 16; ++n)
        QVERIFY(w.lampen[n]->isVisible() && w.lampen_texte[n]->isVisible());
    QVERIFY(trenne(w));
}

void TestWindow::panelAufbauen()
{
    Fenster w;
    w.show();
    // With false, the panel has motors 1 to 4 and lamps 1 to 8; nothing is built above those.
    w.panel_aufbauen(false);
    for (int n = 1; n <= 8; ++n) {
        QCOMPARE(n <= 4, w.motoren[n] != nullptr);
        QVERIFY(w.lampen[n] && w.lampen_texte[n]);
    }
    for (int n = 9; n <= 16; ++n)
        QVERIFY(!w.lampen[n] && !w.lampen_texte[n]);

    // Existing ones are kept as they are; missing ones appear fresh.
    Motorgruppe *m2 = w.motoren[2];
    // Motor 2 and lamp 3 are changed before the rebuild, to tell kept objects from fresh ones.
    Lampe *l3 = w.lampen[3];
    m2->setItemIndex(2);
    l3->setFarbe(grau);
    // With true, the missing controls for the second interface are added. The existing ones keep
    // their identity and state.
    w.panel_aufbauen(true);
    QCOMPARE(w.motoren[2], m2);
    QCOMPARE(m2->itemIndex(), 2);
    QCOMPARE(w.lampen[3], l3);
    QCOMPARE(l3->farbe(), grau);
    for (int n = 1; n <= 8; ++n) {
        Motorgruppe *m = w.motoren[n];
        QVERIFY(m);
        QCOMPARE(m->title(), QStringLiteral("Motor %1").arg(n));
        // Motor n sits at x = 96n − 80: motor 1 at 16, motor 8 at 688, all at y 72 with size 81 by
        // 73.
        QCOMPARE(m->geometry(), QRect(96 * n - 80, 72, 81, 73));
        QVERIFY(m->isVisible());
        if (n > 4)
            QCOMPARE(m->itemIndex(), 0);
    }
    for (int n = 1; n <= 16; ++n) {
        // Lamps 1 to 8 sit at 10 + 40n (lamp 1 at 50, lamp 8 at 330). Lamps 9 to 16 get 60 more
        // pixels (lamp 9 at 430, lamp 16 at 710), leaving a gap between the two interfaces.
        const int left = n <= 8 ? 10 + 40 * n : 70 + 40 * n;
        QCOMPARE(w.lampen[n]->geometry(), QRect(left, 150, 20, 65));
        QCOMPARE(w.lampen_texte[n]->text(), QStringLiteral("E%1").arg(n));
        // Each lamp's label starts 3 pixels right of its lamp, at y 200.
        QCOMPARE(w.lampen_texte[n]->pos(), QPoint(left + 3, 200));
        // Freshly built lamps are red. Lamp 3 is skipped because it kept the grey it was given
        // before the rebuild.
        if (n != 3)
            QCOMPARE(w.lampen[n]->farbe(), rot);
    }

    // With one interface again, the second one's controls are destroyed.
    QPointer<Motorgruppe> m6 = w.motoren[6];
    // A QPointer turns null when its object is deleted. This checks that the controls were really
    // destroyed, not just dropped from the arrays.
    QPointer<QLabel> t12 = w.lampen_texte[12];
    w.panel_aufbauen(false);
    QVERIFY(m6.isNull() && t12.isNull());
    QVERIFY(!w.motoren[6] && !w.lampen[12] && !w.lampen_texte[12]);
    // The first interface's motors survive the shrink unchanged.
    QCOMPARE(w.motoren[2], m2);
}

// What is typed into a port field is the port that is opened, brought
// into 1..9 when the field loses the focus or the button is clicked.
void TestWindow::portFields_data()
{
    // vorher is the field's value before typing, and port is the number expected to reach the
    // fake.
    QTest::addColumn<int>("vorher");
    QTest::addColumn<QString>("getippt");
    QTest::addColumn<bool>("fokus_weg"); // the focus leaves before the click
    QTest::addColumn<int>("port");
    // A digit in range is taken as it is.
    QTest::newRow("7") << 2 << QStringLiteral("7") << false << 7;
    QTest::newRow("empty") << 2 << QString() << false << 1;
    QTest::newRow("empty, focus out") << 2 << QString() << true << 1;
    QTest::newRow("0 after 5") << 5 << QStringLiteral("0") << false << 1;
    QTest::newRow("0 after 5, focus out") << 5 << QStringLiteral("0") << true << 1;
    // Values too small or too large end at the bound: 0 becomes 1 and 12 becomes 9.
    QTest::newRow("12") << 2 << QStringLiteral("12") << false << 9;
    QTest::newRow("12, focus out") << 2 << QStringLiteral("12") << true << 9;
    // Letters leave nothing in the field, which ends at 1.
    QTest::newRow("letters are not taken") << 4 << QStringLiteral("ab") << true << 1;
}

void TestWindow::portFields()
{
    QFETCH(int, vorher);
    QFETCH(QString, getippt);
    QFETCH(bool, fokus_weg);
    QFETCH(int, port);
    fake::Rig rig;
    rig.first->script = fake::healthy();
    Fenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.SpE_pnr->setValue(vorher);
    // Focus, select-all and Backspace clear the field, so the typed text replaces vorher instead
    // of being appended to it.
    w.SpE_pnr->setFocus();
    w.SpE_pnr->selectAll();
    QTest::keyClick(w.SpE_pnr, Qt::Key_Backspace);
    QTest::keyClicks(w.SpE_pnr, getippt);
    // When the focus leaves first, the corrected value must already be in the field before any
    // connect.
    if (fokus_weg) {
        w.e_ey->setFocus();
        QCOMPARE(w.SpE_pnr->value(), port);
    }
    // verbinde goes through the button, which must also bring the field into range.
    QVERIFY(verbinde(w));
    // The fake records each settings string it is opened with. A typed 7 becomes
    // "COM7:4800,n,8,1".
    QCOMPARE(rig.first->settings_.value(0), "COM" + QByteArray::number(port) + ":4800,n,8,1");
    // After the connect, the field shows the port that was actually used.
    QCOMPARE(w.SpE_pnr->value(), port);
    QVERIFY(trenne(w));
}

// Both interfaces gone in the same cycle: one box, naming both.
void TestWindow::bothLostAtOnce()
{
    ConnectedToTwo c;
    // The structured binding gives references to the fixture's members, so rig and w are not
    // copies.
    auto &[rig, w] = c;
    QVERIFY(w.verbunden);
    // The watcher is created after the connect, so only boxes caused by the loss are counted.
    BoxWatcher boxes;
    // Both devices vanish together. Polling runs by itself, so QTRY_VERIFY waits for the window to
    // notice.
    rig.first->gone = rig.second->gone = true;
    QTRY_VERIFY(!w.verbunden);
    // The extra wait gives a possible second box time to appear before the boxes are counted.
    QTest::qWait(100);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("Interface reagiert nicht! Stromversorgung ok?"));
    // The informative text has one line per interface. COM2 and COM3 are the port fields' starting
    // values, 2 and 3.
    const QStringList zeilen = boxes.boxes.first().informative.split(QLatin1Char('\n'));
    QCOMPARE(zeilen.size(), 2);
    QVERIFY2(zeilen[0].startsWith(QStringLiteral("1. Interface, COM2 = /dev/fake: Gerät verschwunden")),
             qPrintable(zeilen[0]));
    QVERIFY2(zeilen[1].startsWith(QStringLiteral("2. Interface, COM3 = /dev/fake: Gerät verschwunden")),
             qPrintable(zeilen[1]));
    // A vanished device gets nothing more, not even its "off".
    QCOMPARE(rig.journal.last(), QStringLiteral("1 close"));
}

void TestWindow::richtungZeichen_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<char>("letter");
    // Index 1 gives 'r' and index 2 gives 'l'. Every other index, including −1 for no selection
    // and 3, gives 'a'.
    QTest::newRow("aus") << 0 << 'a';
    QTest::newRow("rechts") << 1 << 'r';
    QTest::newRow("links") << 2 << 'l';
    QTest::newRow("nothing selected") << -1 << 'a';
    QTest::newRow("other") << 3 << 'a';
}

void TestWindow::richtungZeichen()
{
    QFETCH(int, index);
    QFETCH(char, letter);
    QCOMPARE(richtung_zeichen(index), letter);
}

void TestWindow::oneCycleWithOneInterface()
{
    fake::Rig rig;
    // The script answers each command. Motor commands get "k". Inputs get a digit followed by OK
    // or NO.
    rig.first->script = [](const QByteArray &c) -> std::vector<fake::Piece> {
        if (c.startsWith('M'))
            return {{1, "k"}};
        if (c == "E2" || c == "E5")
            return {{1, "1OK"}};
        // E7 answers "0NO" yet is expected green, together with E2 and E5, which answer "1OK".
        // Every other input answers "0OK" and stays red.
        if (c == "E7")
            return {{1, "0NO"}};
        // EX answers with a raw byte of value 7, which e_ex shows as "7". EY's "?NO" is expected
        // to show as "0".
        if (c == "EX")
            return {{1, QByteArray(1, char(7)) + "OK"}};
        if (c == "EY")
            return {{1, "?NO"}};
        return {{1, "0OK"}};
    };
    Fenster w;
    w.show();
    QVERIFY(verbinde(w));
    QVERIFY(w.verbunden);
    // The journal is cleared, but sent is not. That is why sent.mid(1) below drops the one command
    // sent while connecting.
    rig.journal.clear();
    // Index 2 selects 'l', so the third entry becomes "M3l".
    w.motoren[3]->setItemIndex(2);
    // abfrage is called directly to run exactly one cycle on this thread.
    w.sitzung()->abfrage();

    QList<QByteArray> expected = cycle();
    expected[2] = "M3l";
    QCOMPARE(rig.first->sent.mid(1), expected);
    // With one interface, the second fake receives nothing at all.
    QVERIFY(rig.second->sent.isEmpty());
    for (int n = 1; n <= 8; ++n) {
        const bool gruen_erwartet = n == 2 || n == 5 || n == 7;
        QCOMPARE(w.lampen[n]->farbe(), gruen_erwartet ? gruen : rot);
    }
    QCOMPARE(w.e_ex->text(), QStringLiteral("7"));
    QCOMPARE(w.e_ey->text(), QStringLiteral("0"));
    // The second interface's fields keep "---" when only one interface is connected.
    QCOMPARE(w.e_ez->text(), QStringLiteral("---"));
    QCOMPARE(w.e_et->text(), QStringLiteral("---"));
    QVERIFY(trenne(w));
}

void TestWindow::oneCycleWithTwoInterfaces()
{
    ConnectedToTwo c;
    auto &[rig, w] = c;
    QCOMPARE(anz_interfaces, 2);
    // Clearing the journal leaves only the cycle's commands, each prefixed with its interface's
    // number.
    rig.journal.clear();
    // Motor 6 is the second interface's motor 2, and index 1 gives 'r', hence "2 M2r".
    w.motoren[6]->setItemIndex(1);
    w.sitzung()->abfrage();

    // Each interface's part in the cycle's one order; here, on one thread,
    // the first line's before the second's.
    QStringList expected;
    // The first interface's 14 commands come before the second's, in the same order as in cycle().
    for (int k = 1; k <= 2; ++k) {
        for (int i = 1; i <= 4; ++i)
            expected << QStringLiteral("%1 M%2%3").arg(k).arg(i).arg(k == 2 && i == 2 ? 'r' : 'a');
        for (int i = 1; i <= 8; ++i)
            expected << QStringLiteral("%1 E%2").arg(k).arg(i);
        expected << QStringLiteral("%1 EX").arg(k) << QStringLiteral("%1 EY").arg(k);
    }
    QCOMPARE(rig.journal, expected);
    // e_ez and e_et show the second interface's EX and EY answers, as given by the healthy script.
    QCOMPARE(w.e_ez->text(), QStringLiteral("7"));
    QCOMPARE(w.e_et->text(), QStringLiteral("200"));
    QVERIFY(trenne(w));
}

void TestWindow::disconnectSwitchesEverythingOff()
{
    ConnectedToTwo c;
    auto &[rig, w] = c;
    // Odd motors get index 1 and even motors index 2, so every motor is running before the
    // disconnect.
    for (int n = 1; n <= 8; ++n)
        w.motoren[n]->setItemIndex(n % 2 ? 1 : 2);
    // One cycle sends the running states. Clearing afterwards leaves only what the disconnect
    // sends.
    w.sitzung()->abfrage();
    rig.journal.clear();

    QVERIFY(trenne(w));
    QStringList motors, closes;
    // The journal is split into motor commands and port closes.
    for (const QString &e : std::as_const(rig.journal)) {
        if (e.contains(QLatin1String(" M")))
            motors << e;
        if (e.endsWith(QLatin1String("close")))
            closes << e;
    }
    // The groups' offs go out at once, between the cycles, as any change
    // does; the last cycle sends every motor's off again.
    const QStringList offs {"1 M1a", "1 M2a", "1 M3a", "1 M4a", "2 M1a", "2 M2a", "2 M3a", "2 M4a"};
    // Each off is sent twice: once as the groups are reset, and once more in the last cycle.
    QCOMPARE(motors, offs + offs);
    // The second port is closed first, and the first port's close is the last entry overall.
    QCOMPARE(closes, (QStringList {"2 close", "1 close"}));
    QVERIFY(rig.journal.last() == QLatin1String("1 close"));
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(w.motoren[n]->itemIndex(), 0);
    for (int n = 1; n <= 16; ++n)
        QCOMPARE(w.lampen[n]->farbe(), grau);
    for (QLineEdit *e : {w.e_ex, w.e_ey, w.e_ez, w.e_et})
        QCOMPARE(e->text(), QStringLiteral("---"));
    QVERIFY(!w.verbunden);
    QVERIFY(!w.sitzung()->ist_verbunden());
    // Buttons, title and interface count are back to their starting state.
    QVERIFY(w.b_oeffnen->isEnabled() && !w.b_schliessen->isEnabled());
    QCOMPARE(w.windowTitle(), QStringLiteral("Bautrix USB"));
    QCOMPARE(anz_interfaces, 0);

    // A new connection reuses the panel as it was left.
    Motorgruppe *m1 = w.motoren[1];
    // The panel is not rebuilt on reconnect: motor 1 is the same object, and the lamp stays grey
    // until a cycle runs.
    QVERIFY(verbinde(w));
    QCOMPARE(w.motoren[1], m1);
    QCOMPARE(w.lampen[1]->farbe(), grau);
    QVERIFY(trenne(w));
}

void TestWindow::closingWhileConnected()
{
    fake::Rig rig;
    rig.first->script = fake::healthy();
    // Allocated on the heap with WA_DeleteOnClose, so the window deletes itself once it really
    // closes. The QPointer below watches for that.
    auto *w = new Fenster;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QVERIFY(verbinde(*w));
    w->motoren[2]->setItemIndex(1);
    w->sitzung()->abfrage();
    // Entry 0 was sent while connecting and entry 1 is M1a, so entry 2 shows motor 2 was sent as
    // running.
    QCOMPARE(rig.first->sent.at(2), QByteArray("M2r"));
    rig.journal.clear();
    QPointer<TF_BXUSB> alive(w);
    // The window stays until the motors are off and the port is closed.
    QVERIFY(!w->close());
    // close() returns false and the window stays up. QTRY_VERIFY then waits for the deferred
    // deletion after the off and the close.
    QVERIFY(w->isVisible());
    // The QPointer only turns null once the window object has been deleted.
    QTRY_VERIFY(alive.isNull());
    QVERIFY(rig.journal.contains(QStringLiteral("1 M2a")));
    QCOMPARE(rig.journal.last(), QStringLiteral("1 close"));
    // Closing the window also resets the global interface count.
    QCOMPARE(anz_interfaces, 0);
}

void TestWindow::connectFailures_data()
{
    QTest::addColumn<bool>("zwei");
    QTest::addColumn<int>("second");    // the second port field
    QTest::addColumn<int>("firstOpen"); // OPENCOM's result
    QTest::addColumn<bool>("firstAnswers");
    QTest::addColumn<int>("secondOpen");
    QTest::addColumn<bool>("secondAnswers");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("closes");
    QTest::addColumn<int>("width");

    // The first open is refused, so nothing was opened and nothing gets closed. The width stays at
    // 420.
    QTest::newRow("first refused") << false << 3 << 0 << true << 1 << true
                                   << QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?")
                                   << QStringList {} << 420;
    // The first port opens but stays silent, so it is closed again.
    QTest::newRow("first silent") << false << 3 << 1 << false << 1 << true
                                  << QStringLiteral("Interface reagiert nicht! Stromversorgung ok?")
                                  << QStringList {"1 close"} << 420;
    // A second field of 2 equals the first field's starting 2. The connect fails before the second
    // port is opened, and only the first port is closed.
    QTest::newRow("same numbers") << true << 2 << 1 << true << 1 << true
                                  << QStringLiteral("Zwei gleiche Portnummern sind nicht möglich!")
                                  << QStringList {"1 close"} << 800;
    // The second open is refused, so only the already open first port is closed.
    QTest::newRow("second refused") << true << 3 << 1 << true << 0 << true
                                    << QStringLiteral("Keine Verbindung zu 2. Interface, falsche Portnummer?")
                                    << QStringList {"1 close"} << 800;
    // Both ports opened, so both are closed, the second before the first.
    QTest::newRow("second silent") << true << 3 << 1 << true << 1 << false
                                   << QStringLiteral("2. Interface reagiert nicht! Stromversorgung ok?")
                                   << QStringList {"2 close", "1 close"} << 800;
}

void TestWindow::connectFailures()
{
    QFETCH(bool, zwei);
    QFETCH(int, second);
    QFETCH(int, firstOpen);
    QFETCH(bool, firstAnswers);
    QFETCH(int, secondOpen);
    QFETCH(bool, secondAnswers);
    QFETCH(QString, message);
    QFETCH(QStringList, closes);
    QFETCH(int, width);
    fake::Rig rig;
    // openResult 0 means a refused open; the rows pass 1 for an open that succeeds.
    rig.first->openResult = firstOpen;
    rig.second->openResult = secondOpen;
    rig.first->script = firstAnswers ? fake::healthy() : fake::silent();
    rig.second->script = secondAnswers ? fake::healthy() : fake::silent();

    Fenster w;
    w.show();
    // setChecked works on the hidden box, so no reveal key or click is needed.
    w.CheckBox1->setChecked(zwei);
    w.SpE_2pnr->setValue(second);
    BoxWatcher boxes;
    // verbinde returns true even though the connect fails. The checks below show the failure.
    QVERIFY(verbinde(w));

    // Each failure shows exactly one critical box, titled "Fehler", with a single cancel button.
    QCOMPARE(boxes.boxes.size(), 1);
    const ShownBox &b = boxes.boxes.first();
    QCOMPARE(b.title, QStringLiteral("Fehler"));
    QCOMPARE(b.text, message);
    QCOMPARE(b.icon, QMessageBox::Critical);
    QCOMPARE(b.buttons, QStringList {QStringLiteral("&Abbrechen")});

    QStringList closed;
    for (const QString &e : std::as_const(rig.journal))
        if (e.endsWith(QLatin1String("close")))
            closed << e;
    QCOMPARE(closed, closes);
    // A failed connect leaves no interface counted.
    QCOMPARE(anz_interfaces, 0);
    QVERIFY(!w.verbunden);
    QVERIFY(!w.sitzung()->ist_verbunden());
    QVERIFY(w.b_oeffnen->isEnabled() && !w.b_schliessen->isEnabled());
    QCOMPARE(w.windowTitle(), QStringLiteral("Bautrix USB"));
    QCOMPARE(w.aussen_breite(), width);
    // No panel is built when the connect fails.
    QVERIFY(!w.motoren[1]);
}

void TestWindow::refusedPortExplainsWhy()
{
    fake::Rig rig;
    rig.first->openResult = 0;
    rig.first->reason = QStringLiteral("Permission denied");
    // A refused open with a reason and the denied flag is expected to produce a box that gives the
    // port, the device and the reason.
    rig.first->denied = true;
    Fenster w;
    w.show();
    w.SpE_pnr->setValue(4);
    BoxWatcher boxes;
    QVERIFY(verbinde(w));
    QCOMPARE(boxes.boxes.size(), 1);
    const QString info = boxes.boxes.first().informative;
    // Port 4 appears as COM4, followed by the fake's device path and the reason.
    QVERIFY2(info.startsWith(QStringLiteral("COM4 = /dev/fake: Permission denied")), qPrintable(info));
    // A denied open must also mention dialout.
    QVERIFY2(info.contains(QLatin1String("dialout")), qPrintable(info));
}

void TestWindow::lostInterfaceDisconnectsOnce_data()
{
    QTest::addColumn<int>("silentOne");
    QTest::addColumn<QString>("message");
    // Losing the first interface gives the plain message. Losing the second one gives it prefixed
    // with "2.".
    QTest::newRow("first") << 1 << QStringLiteral("Interface reagiert nicht! Stromversorgung ok?");
    QTest::newRow("second") << 2 << QStringLiteral("2. Interface reagiert nicht! Stromversorgung ok?");
}

void TestWindow::lostInterfaceDisconnectsOnce()
{
    QFETCH(int, silentOne);
    QFETCH(QString, message);
    ConnectedToTwo c;
    auto &[rig, w] = c;
    QVERIFY(w.verbunden);
    // Motor 1 and motor 5, which is the second interface's motor 1, both run. Each interface
    // therefore owes an off.
    w.motoren[1]->setItemIndex(1);
    w.motoren[5]->setItemIndex(1);
    (silentOne == 1 ? rig.first : rig.second)->script = fake::silent();
    // The journal is cleared after one fake goes silent, so only what follows the change is
    // counted.
    rig.journal.clear();

    BoxWatcher boxes;
    // Polling runs by itself, so QTRY_VERIFY waits until the silent interface makes the window
    // disconnect.
    QTRY_VERIFY(!w.verbunden);
    // The longer wait gives a second box, if one came, time to appear before the count.
    QTest::qWait(300);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text, message);
    QVERIFY(!w.sitzung()->ist_verbunden());
    QCOMPARE(anz_interfaces, 0);
    // The one still answering got its "off" in the last cycle; the lost one,
    // whose device may still listen, got its "off" all the same, last
    // before its port closed.
    const QString alive = silentOne == 1 ? QStringLiteral("2") : QStringLiteral("1");
    // The interface that still answers received its motor 1 off.
    QVERIFY(rig.journal.contains(alive + QStringLiteral(" M1a")));
    const QString lost = QString::number(silentOne);
    // Only the lost interface's entries are kept, with their two-character "n " prefix stripped.
    QStringList toLost;
    for (const QString &e : std::as_const(rig.journal))
        if (e.startsWith(lost + QLatin1Char(' ')))
            toLost << e.mid(2);
    // The last five entries to the lost port are the four offs and then the close.
    QCOMPARE(toLost.mid(toLost.size() - 5), (QStringList {"M1a", "M2a", "M3a", "M4a", "close"}));
    // It was not asked anything else after it was given up.
    QVERIFY(toLost.size() - 5 <= bxlink::verloren_nach);
    // The box says where and why.
    const QString info = boxes.boxes.first().informative;
    // The COM number is silentOne + 1, because the port fields start at 2 and 3.
    QVERIFY2(info.contains(QStringLiteral("%1. Interface, COM%2 = /dev/fake: antwortet nicht mehr, nach ")
                               .arg(silentOne)
                               .arg(silentOne + 1)),
             qPrintable(info));
}

// QTEST_MAIN creates the application object and runs the class. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
