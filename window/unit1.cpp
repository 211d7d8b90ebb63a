#include "window/unit1.h"
#include "session/meldungen.h"
#include "window/motorgruppe.h"
#include "window/portfeld.h"
#include "window/steuerelemente.h"
#include "window/stopptaste.h"
#include "window/werkzeuge.h"

#include "session/texte.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace bxwindow {

TF_BXUSB::TF_BXUSB(bxsession::Sitzung *sitzung, Aufzeichnung *aufzeichnung, QWidget *parent)
    : QWidget(parent), m_sitzung(sitzung)
{
    setObjectName(QStringLiteral("F_BXUSB"));
    setWindowTitle(QStringLiteral("Bautrix USB"));
    setFont(fensterschrift());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    move(194, 108);
    breite_setzen(420);

    Label1 = beschriftung(this, "Label1", QStringLiteral("virtueller COM-Port:"), 16, 38, 91, 13);
    Label2 = beschriftung(this, "Label2", QStringLiteral("EX"), 106, 251, 27, 24, 19);
    Label3 = beschriftung(this, "Label3", QStringLiteral("EY"), 224, 251, 25, 24, 19);
    Label4 = beschriftung(this, "Label4", QStringLiteral("EZ"), 546, 251, 25, 24, 19);
    Label5 = beschriftung(this, "Label5", QStringLiteral("ET"), 664, 251, 25, 24, 19);
    Label6 = beschriftung(this, "Label6", QStringLiteral("2. Interface"), 608, 288, 81, 20, 16);
    Label7 = beschriftung(this, "Label7", QStringLiteral("2. virtueller COM-Port:"), 576, 38, 103, 13);
    SpE_pnr = portfeld(this, "SpE_pnr", 120, 2);
    e_ex = anzeige(this, "e_ex", 136, 255);
    e_ey = anzeige(this, "e_ey", 255, 253);
    b_schliessen = knopf(this, "b_schliessen", QStringLiteral("Port schließen"), 288);
    b_schliessen->setEnabled(false);
    b_oeffnen = knopf(this, "b_oeffnen", QStringLiteral("Port öffnen"), 184);
    CheckBox1 = new QCheckBox(QStringLiteral("Zwei Interfaces"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(232, 8, 97, 17);
    einpassen(CheckBox1, CheckBox1->width());
    e_ez = anzeige(this, "e_ez", 584, 255);
    e_et = anzeige(this, "e_et", 703, 253);
    SpE_2pnr = portfeld(this, "SpE_2pnr", 688, 3);
    // Below the analog fields at the first interface's right edge: free at
    // either width, and in reach without looking for the key.
    b_alle_aus = new QPushButton(QStringLiteral("Alle Motoren aus"), this);
    b_alle_aus->setObjectName(QStringLiteral("b_alle_aus"));
    const int aus_breite = std::max(105, b_alle_aus->sizeHint().width());
    b_alle_aus->setGeometry(404 - aus_breite, 284, aus_breite, 25);
    b_alle_aus->setEnabled(false);

    zweite_controls_zeigen(false);
    CheckBox1->hide();

    QWidget *const reihenfolge[] = {SpE_pnr, e_ex, e_ey, b_schliessen, b_oeffnen, CheckBox1, e_ez, e_et, SpE_2pnr};
    for (std::size_t i = 1; i < std::size(reihenfolge); ++i)
        setTabOrder(reihenfolge[i - 1], reihenfolge[i]);

    e_ex->installEventFilter(this);
    SpE_pnr->installEventFilter(this);
    SpE_2pnr->installEventFilter(this);
    connect(CheckBox1, &QCheckBox::clicked, this, &TF_BXUSB::CheckBox1Click);
    connect(b_oeffnen, &QPushButton::clicked, this, &TF_BXUSB::b_oeffnenClick);
    connect(b_schliessen, &QPushButton::clicked, this, &TF_BXUSB::b_schliessenClick);
    connect(b_alle_aus, &QPushButton::clicked, this, [this] { alle_motoren_aus(bxsession::Ursache::knopf); });

    m_werkzeuge = new Werkzeuge(this, aufzeichnung);

    new Stopptaste(
        alle_aus_taste, [this] { alle_motoren_aus(); }, this);

    using bxsession::Sitzung;
    connect(m_sitzung, &Sitzung::verbunden_mit, this, &TF_BXUSB::verbunden_gemeldet);
    connect(m_sitzung, &Sitzung::richtung_geaendert, this, &TF_BXUSB::richtung_gemeldet);
    connect(m_sitzung, &Sitzung::fehlgeschlagen, this, &TF_BXUSB::fehlgeschlagen_gemeldet);
    connect(m_sitzung, &Sitzung::gemessen, this, &TF_BXUSB::gemessen_gemeldet);
    connect(m_sitzung, &Sitzung::getrennt, this, &TF_BXUSB::getrennt_gemeldet);
    connect(m_sitzung, &Sitzung::ansicht_stand_still, this, &TF_BXUSB::ansicht_stand_still_gemeldet);
    connect(m_sitzung, &Sitzung::modell_geaendert, this, &TF_BXUSB::namen_zeigen);
    connect(m_sitzung, &Sitzung::riegel_geaendert, this, &TF_BXUSB::namen_zeigen);
    namen_zeigen();

    FormCreate();
}

TF_BXUSB::~TF_BXUSB()
{
    // Normally closing has disconnected already. Otherwise the program is
    // quitting past the window, and the session's owner switches
    // everything off; nothing more is shown.
    if (m_sitzung)
        disconnect(m_sitzung, nullptr, this, nullptr);
}

void TF_BXUSB::ansicht_stand_still_gemeldet()
{
    // The stop's own notice in the status line says which motors went off
    // and why; a box here would stand between the user and the panel while
    // the session goes on.
    if (verbunden)
        gruppen_auf_aus();
}

void TF_BXUSB::FormCreate()
{
    verbunden = false;
}

template <typename F> void TF_BXUSB::an_sitzung(F auftrag)
{
    // Queued even on the caller's thread, so the window never waits on a
    // line from inside a handler.
    if (!m_sitzung)
        return;
    QMetaObject::invokeMethod(m_sitzung, std::move(auftrag), Qt::QueuedConnection);
}

void TF_BXUSB::breite_setzen(int aussen)
{
    setFixedSize(aussen - rahmen_breite, 348 - rahmen_hoehe);
}

void TF_BXUSB::zweite_controls_zeigen(bool zeigen)
{
    for (QWidget *w : std::initializer_list<QWidget *> {e_ez, e_et, Label4, Label5, Label6, Label7, SpE_2pnr})
        w->setVisible(zeigen);
}

void TF_BXUSB::CheckBox1Click()
{
    if (verbunden)
        return;
    if (CheckBox1->isChecked()) {
        breite_setzen(810);
        zweite_controls_zeigen(true);
        return;
    }
    breite_setzen(420);
    zweite_controls_zeigen(false);
    zweites_panel_zeigen(false);
}

void TF_BXUSB::e_exKeyPress(QChar key)
{
    CheckBox1->setVisible(key == QLatin1Char(freigabe_zeichen));
}

bool TF_BXUSB::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == e_ex && event->type() == QEvent::KeyPress) {
        // Only what would type a character counts: not the keys that move
        // the focus or delete, nor shortcuts with Alt or Meta, nor keys
        // without a character (arrows, Shift, ...).
        const auto *k = static_cast<QKeyEvent *>(event);
        const bool tippt = !k->text().isEmpty() && k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab
            && k->key() != Qt::Key_Delete && !(k->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
        if (tippt)
            e_exKeyPress(k->text().front());
    } else if (event->type() == QEvent::ToolTip && (watched == SpE_pnr || watched == SpE_2pnr)) {
        // Devices come and go, so look the number up when the tip is asked for.
        const int pnr = static_cast<Portfeld *>(watched)->portnummer();
        static_cast<QWidget *>(watched)->setToolTip(port_beschreibung(pnr));
    }
    return QWidget::eventFilter(watched, event);
}

void TF_BXUSB::wartecursor(bool an)
{
    if (an)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TF_BXUSB::gemessen_gemeldet(const bxsession::Messung &m)
{
    // A report that was under way when the ports were closed is stale.
    if (!verbunden || m_trennt)
        return;
    eingaenge_zeigen(m.anz_interfaces, &m);
    emit gemessen(m);
}

void TF_BXUSB::fehler_zeigen(const QString &text, const QString &hinweis)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("&Abbrechen"), QMessageBox::RejectRole);
    if (!hinweis.isEmpty())
        box.setInformativeText(hinweis);
    box.exec();
}

void TF_BXUSB::b_oeffnenClick()
{
    if (verbunden || m_verbindet || m_trennt || !m_sitzung)
        return;
    const bool zwei = CheckBox1->isChecked();
    breite_setzen(zwei ? 800 : 420);
    zweite_controls_zeigen(zwei);

    bxsession::Auftrag a;
    a.pnr = SpE_pnr->portnummer();
    a.pnr2 = SpE_2pnr->portnummer();
    a.zwei = zwei;
    // The fields show the numbers that are used.
    SpE_pnr->setValue(a.pnr);
    SpE_2pnr->setValue(a.pnr2);

    m_verbindet = true;
    wartecursor(true);
    b_oeffnen->setEnabled(false);
    CheckBox1->setEnabled(false);
    bxsession::Sitzung *s = m_sitzung;
    an_sitzung([s, a] { s->verbinden(a); });
}

void TF_BXUSB::verbinden_vorbei()
{
    m_verbindet = false;
    wartecursor(false);
    b_oeffnen->setEnabled(true);
    CheckBox1->setEnabled(true);
}

void TF_BXUSB::verbunden_gemeldet(const bxsession::Auftrag &a, int anz)
{
    verbinden_vorbei();
    m_anz = anz;
    verbunden = true;
    const bool zwei = anz == 2;
    // Someone else may have asked: the fields, the option and the width
    // show what is connected.
    SpE_pnr->setValue(a.pnr);
    if (zwei) {
        SpE_2pnr->setValue(a.pnr2);
        CheckBox1->setChecked(true);
    }
    breite_setzen(zwei ? 800 : 420);
    zweite_controls_zeigen(zwei);
    panel_aufbauen(zwei);
    if (zwei)
        zweites_panel_zeigen(true);
    // Every connection starts with every motor off, as the session does.
    gruppen_auf_aus();
    gruppen_freigeben(true);
    b_schliessen->setEnabled(true);
    b_alle_aus->setEnabled(true);
    b_oeffnen->setEnabled(false);
    setWindowTitle(QStringLiteral("Bautrix USB-verbunden"));
    emit verbindung_neu(anz);
    emit zustand_geaendert();
    if (m_schliessen_danach)
        b_schliessenClick();
}

void TF_BXUSB::fehlgeschlagen_gemeldet(const bxsession::Verbindungsergebnis &e)
{
    // Another's attempt is answered to them; and one of ours that found the
    // session connected or ending needs no box: the window follows the
    // session either way.
    if (e.auftraggeber != bxsession::Auftraggeber {} || !m_verbindet)
        return;
    verbinden_vorbei();
    emit zustand_geaendert();
    if (m_schliessen_danach) {
        close();
        return;
    }
    if (const QString text = bxsession::fehlertext(e.fehler); !text.isEmpty())
        fehler_zeigen(text, port_hinweis(e));
}

void TF_BXUSB::b_schliessenClick()
{
    if (!verbunden || m_trennt)
        return;
    m_trennt = true;
    wartecursor(true);
    b_schliessen->setEnabled(false);
    b_alle_aus->setEnabled(false);
    // The session switches every motor off whatever the groups show; the
    // groups show it too, and take no more clicks until the next connection.
    gruppen_auf_aus();
    gruppen_freigeben(false);
    bxsession::Sitzung *s = m_sitzung;
    an_sitzung([s] { s->trennen(); });
}

void TF_BXUSB::getrennt_gemeldet(const bxsession::Trennung &t)
{
    if (!verbunden)
        return;
    m_trennt = false;
    wartecursor(false);
    const int n = m_anz;
    // Only where the "off" reached the interface do its groups say "aus":
    // the others keep showing what the motors may still be doing.
    for (int instanz = 1; instanz <= n; ++instanz) {
        bool erreicht = true;
        for (const bxsession::Verlorenes &v : t.verloren)
            if (v.instanz == instanz && v.notaus != bxsession::Notaus::bestaetigt)
                erreicht = false;
        if (!erreicht)
            continue;
        for (int i = 4 * instanz - 3; i <= 4 * instanz; ++i)
            if (motoren[i]) {
                const QSignalBlocker still(motoren[i]);
                motoren[i]->setItemIndex(0);
            }
    }
    gruppen_freigeben(false);
    eingaenge_zeigen(n, nullptr);
    b_schliessen->setEnabled(false);
    b_alle_aus->setEnabled(false);
    b_oeffnen->setEnabled(true);
    setWindowTitle(QStringLiteral("Bautrix USB"));
    verbunden = false;
    m_anz = 0;
    emit verbindung_beendet();
    emit zustand_geaendert();
    if (m_schliessen_danach) {
        close();
        return;
    }
    // Also when the user disconnected: an interface that fell silent during
    // the last cycle may have missed its "off".
    verlust_melden(t);
}

void TF_BXUSB::verlust_melden(const bxsession::Trennung &t)
{
    if (!t.verloren.isEmpty())
        fehler_zeigen(verlust_ueberschrift(t), verlust_hinweis(t));
}

void TF_BXUSB::closeEvent(QCloseEvent *event)
{
    // Never leave a motor running behind a closed window: the window stays
    // until the last cycle has switched them off and the ports are closed.
    if (verbunden || m_verbindet || m_trennt) {
        // A program watching hears that the motors stop because the panel
        // ends, as with a signal or the window-less mode's end.
        if (verbunden && !m_schliessen_danach)
            m_sitzung->alle_aus(bxsession::Ursache::ende);
        m_schliessen_danach = true;
        b_schliessenClick();
        event->ignore();
        return;
    }
    event->accept();
}

// The additions' entry points, where tests and the command line reach them.
void TF_BXUSB::verlauf_zeigen()
{
    m_werkzeuge->verlauf_zeigen();
}
Verlaufsfenster *TF_BXUSB::verlauf() const
{
    return m_werkzeuge->verlauf();
}
Aufzeichnung *TF_BXUSB::aufzeichnung() const
{
    return m_werkzeuge->aufzeichnung();
}
void TF_BXUSB::aufzeichnung_beenden()
{
    m_werkzeuge->aufzeichnung_beenden();
}
QMenu *TF_BXUSB::menue_erstellen()
{
    return m_werkzeuge->menue_erstellen();
}

bool TF_BXUSB::aufzeichnung_starten(const QString &pfad, QString *fehler, bool ueberschreiben)
{
    return m_werkzeuge->aufzeichnung_starten(pfad, fehler, ueberschreiben);
}

bool TF_BXUSB::aufzeichnung_starten_roh(const QByteArray &pfad, QString *fehler, bool ueberschreiben)
{
    return m_werkzeuge->aufzeichnung_starten_roh(pfad, fehler, ueberschreiben);
}

void TF_BXUSB::contextMenuEvent(QContextMenuEvent *event)
{
    // Only the window's free area: the controls keep their own menus.
    if (childAt(event->pos()) && childAt(event->pos()) != this) {
        event->ignore();
        return;
    }
    menue_erstellen()->popup(event->globalPos());
}

} // namespace bxwindow
