#include "unit1.h"
#include "lampe.h"
#include "motorgruppe.h"

#include <interface_link.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace {

const QColor rot(255, 0, 0);
const QColor gruen(0, 128, 0);
const QColor grau(128, 128, 128);

const QString text_falscher_port = QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?");
const QString text_keine_antwort = QStringLiteral("Interface reagiert nicht! Stromversorgung ok?");
const QString text_gleiche_ports = QStringLiteral("Zwei gleiche Portnummern sind nicht möglich!");
const QString text_falscher_port2 = QStringLiteral("Keine Verbindung zu 2. Interface, falsche Portnummer?");
const QString text_keine_antwort2 = QStringLiteral("2. Interface reagiert nicht! Stromversorgung ok?");

// The panel's face: the classic font where the system has it, otherwise a
// sans-serif narrowed towards its widths, so the fixed layout still holds.
QFont fensterschrift()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    if (QFontInfo(f).family() != f.family())
        f.setStretch(88);
    return f;
}

// The width a control's text needs, by the style's own measure.
int benoetigte_breite(const QWidget *w)
{
    const QFontMetrics fm(w->font());
    if (const auto *b = qobject_cast<const QPushButton *>(w))
        return fm.horizontalAdvance(b->text()) + 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 2;
    if (const auto *c = qobject_cast<const QCheckBox *>(w))
        return c->sizeHint().width();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return fm.horizontalAdvance(l->text());
    return 0;
}

// Shrinks a control's font until its text fits the width it has; where the
// classic font exists this never changes anything.
void einpassen(QWidget *w, int breite)
{
    QFont f = w->font();
    while (benoetigte_breite(w) > breite && f.pixelSize() > 8) {
        f.setPixelSize(f.pixelSize() - 1);
        w->setFont(f);
    }
}

QLabel *beschriftung(QWidget *parent, const char *name, const QString &text, int left, int top,
                     int width, int height, int schrifthoehe = 0)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    if (schrifthoehe) {
        QFont f = l->font();
        f.setPixelSize(schrifthoehe);
        l->setFont(f);
    }
    // A label sizes itself to its text; it never gets smaller than its box.
    l->setGeometry(left, top, std::max(width, l->sizeHint().width()),
                   std::max(height, l->sizeHint().height()));
    return l;
}

QLineEdit *anzeige(QWidget *parent, const char *name, int left, int top)
{
    auto *e = new QLineEdit(QStringLiteral("---"), parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setGeometry(left, top, 41, 21);
    return e;
}

QSpinBox *portfeld(QWidget *parent, const char *name, int left, int value)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(1, 9);
    s->setValue(value);
    s->setGeometry(left, 29, 41, 22);
    return s;
}

QPushButton *knopf(QWidget *parent, const char *name, const QString &text, int left)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, 32, 75, 25);
    b->setAutoDefault(false);
    einpassen(b, b->width());
    return b;
}

// What the field holds as a port number: text that is no number reads as
// the minimum, anything else is brought into range.
int portnummer(const QSpinBox *s)
{
    bool ok = false;
    const int v = s->cleanText().toInt(&ok);
    return ok ? std::clamp(v, s->minimum(), s->maximum()) : s->minimum();
}

} // namespace

char richtung_zeichen(int index)
{
    switch (index) {
    case 1:
        return 'r';
    case 2:
        return 'l';
    default:
        return 'a';
    }
}

TF_BXUSB::TF_BXUSB(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("F_BXUSB"));
    setWindowTitle(QStringLiteral("Bautrix USB"));
    setFont(fensterschrift());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    move(194, 108);
    setze_breite(420);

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
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);

    zweite_controls_zeigen(false);
    CheckBox1->hide();

    QWidget *const reihenfolge[] = {SpE_pnr, e_ex, e_ey, b_schliessen, b_oeffnen, CheckBox1, e_ez, e_et, SpE_2pnr};
    for (std::size_t i = 1; i < std::size(reihenfolge); ++i)
        setTabOrder(reihenfolge[i - 1], reihenfolge[i]);

    e_ex->installEventFilter(this);
    SpE_pnr->installEventFilter(this);
    SpE_2pnr->installEventFilter(this);
    connect(CheckBox1, &QCheckBox::clicked, this, &TF_BXUSB::CheckBox1Click);
    connect(Timer1, &QTimer::timeout, this, &TF_BXUSB::Timer1Timer);
    connect(b_oeffnen, &QPushButton::clicked, this, &TF_BXUSB::b_oeffnenClick);
    connect(b_schliessen, &QPushButton::clicked, this, &TF_BXUSB::b_schliessenClick);

    FormCreate();
}

TF_BXUSB::~TF_BXUSB() = default;

void TF_BXUSB::FormCreate() { verbunden = false; }

void TF_BXUSB::setze_breite(int aussen)
{
    setFixedSize(aussen - rahmen_breite, 348 - rahmen_hoehe);
}

void TF_BXUSB::zweite_controls_zeigen(bool zeigen)
{
    for (QWidget *w : std::initializer_list<QWidget *>{e_ez, e_et, Label4, Label5, Label6, Label7, SpE_2pnr})
        w->setVisible(zeigen);
}

void TF_BXUSB::panel_aufbauen(bool zwei)
{
    for (int n = 1; n <= 8; ++n) {
        if (motoren[n])
            continue;
        auto *m = new Motorgruppe(n, this);
        m->setGeometry(96 * n - 80, 72, 81, 73);
        m->show();
        motoren[n] = m;
    }
    if (!zwei) {
        for (int n = 5; n <= 8; ++n) {
            delete motoren[n];
            motoren[n] = nullptr;
        }
    }
    for (int n = 1; n <= 16; ++n) {
        if (lampen[n])
            continue;
        const int left = 40 * n + 10 + 60 * ((n - 1) / 8);
        auto *lampe = new Lampe(this);
        lampe->setObjectName(QStringLiteral("lampen%1").arg(n));
        lampe->setGeometry(left, 150, 20, 65);
        lampe->show();
        auto *text = new QLabel(QStringLiteral("E%1").arg(n), this);
        text->setGeometry(left + 3, 200, std::max(10, text->sizeHint().width()), text->sizeHint().height());
        text->show();
        lampen[n] = lampe;
        lampen_texte[n] = text;
    }
    if (!zwei) {
        for (int n = 9; n <= 16; ++n) {
            delete lampen[n];
            delete lampen_texte[n];
            lampen[n] = nullptr;
            lampen_texte[n] = nullptr;
        }
    }
}

void TF_BXUSB::zweites_panel_zeigen()
{
    for (int n = 5; n <= 8; ++n)
        if (motoren[n])
            motoren[n]->show();
    for (int n = 9; n <= 16; ++n) {
        if (lampen[n]) {
            lampen[n]->show();
            lampen_texte[n]->show();
        }
    }
}

void TF_BXUSB::CheckBox1Click()
{
    if (verbunden)
        return;
    if (CheckBox1->isChecked()) {
        setze_breite(810);
        zweite_controls_zeigen(true);
        return;
    }
    setze_breite(420);
    zweite_controls_zeigen(false);
    for (int n = 5; n <= 8; ++n)
        if (motoren[n])
            motoren[n]->hide();
    for (int n = 9; n <= 16; ++n) {
        if (lampen[n]) {
            lampen_texte[n]->hide();
            lampen[n]->hide();
        }
    }
}

void TF_BXUSB::e_exKeyPress(QChar key)
{
    CheckBox1->setVisible(key == QLatin1Char(freigabe_zeichen));
}

bool TF_BXUSB::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == e_ex && event->type() == QEvent::KeyPress) {
        // Keys without a character (arrows, Shift, ...) type nothing.
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (!text.isEmpty())
            e_exKeyPress(text.front());
    } else if (event->type() == QEvent::ToolTip && (watched == SpE_pnr || watched == SpE_2pnr)) {
        // Devices come and go, so look the number up when the tip is asked for.
        const int pnr = portnummer(static_cast<QSpinBox *>(watched));
        const QString geraet = bxlink::geraet_fuer(pnr);
        static_cast<QWidget *>(watched)->setToolTip(
            geraet.isEmpty() ? QStringLiteral("COM%1: kein Gerät gefunden").arg(pnr)
                             : QStringLiteral("COM%1 = %2").arg(pnr).arg(geraet));
    }
    return QWidget::eventFilter(watched, event);
}

void TF_BXUSB::abfrage()
{
    const int n = anz_interfaces;
    for (int i = 1; i <= 4 * n && i <= 8; ++i)
        motor_setzen(std::uint8_t(i), richtung_zeichen(motoren[i] ? motoren[i]->itemIndex() : -1));
    for (int j = 1; j <= 8 * n && j <= 16; ++j) {
        const bool zustand = eingang_lesen(std::uint8_t(j));
        if (lampen[j])
            lampen[j]->setFarbe(zustand ? rot : gruen);
    }
    e_ex->setText(QString::number(analog_lesen('X')));
    e_ey->setText(QString::number(analog_lesen('Y')));
    if (n == 2) {
        e_ez->setText(QString::number(analog_lesen('Z')));
        e_et->setText(QString::number(analog_lesen('T')));
    }
}

void TF_BXUSB::Timer1Timer()
{
    if (!verbunden)
        return;
    abfrage();
    if (bxlink::interface_verloren(1) || bxlink::interface_verloren(2))
        verlust_melden(trennen());
}

void TF_BXUSB::verlust_melden(int instanz)
{
    if (instanz != 0)
        fehler(instanz == 1 ? text_keine_antwort : text_keine_antwort2);
}

QString TF_BXUSB::port_hinweis(int instanz, int pnr) const
{
    const bxlink::Diagnose d = bxlink::diagnose(instanz);
    if (d.geraet.isEmpty())
        return QStringLiteral("COM%1: kein Gerät gefunden (gesucht: %2)")
            .arg(pnr)
            .arg(bxlink::gesuchte_geraete(pnr).join(QStringLiteral(", ")));
    QString hinweis = QStringLiteral("COM%1 = %2: %3").arg(pnr).arg(d.geraet, d.grund);
    if (d.zugriff_verweigert)
        hinweis += QStringLiteral("\nZugriff auf serielle Ports haben Mitglieder der Gruppe „dialout“: "
                                  "sudo usermod -aG dialout $USER, danach neu anmelden.");
    return hinweis;
}

void TF_BXUSB::fehler(const QString &text, const QString &hinweis)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("&Abbrechen"), QMessageBox::RejectRole);
    if (!hinweis.isEmpty())
        box.setInformativeText(hinweis);
    box.exec();
}

void TF_BXUSB::b_oeffnenClick()
{
    const bool zwei = CheckBox1->isChecked();
    setze_breite(zwei ? 800 : 420);
    zweite_controls_zeigen(zwei);

    const int pnr = portnummer(SpE_pnr);
    const int r = port_oeffnen(std::uint8_t(pnr));
    if (r == 1) {
        fehler(text_falscher_port, port_hinweis(1, pnr));
        return;
    }
    if (r == 2) {
        fehler(text_keine_antwort);
        return;
    }
    if (zwei) {
        const int pnr2 = portnummer(SpE_2pnr);
        if (pnr2 == pnr) {
            fehler(text_gleiche_ports);
            port_schliessen();
            return;
        }
        const int r2 = port2_oeffnen(std::uint8_t(pnr2));
        if (r2 == 1 || r2 == 2) {
            if (r2 == 1)
                fehler(text_falscher_port2, port_hinweis(2, pnr2));
            else
                fehler(text_keine_antwort2);
            port_schliessen();
            return;
        }
    }
    verbunden = true;
    panel_aufbauen(zwei);
    if (zwei)
        zweites_panel_zeigen();
    Timer1->start();
    b_schliessen->setEnabled(true);
    b_oeffnen->setEnabled(false);
    setWindowTitle(QStringLiteral("Bautrix USB-verbunden"));
}

int TF_BXUSB::trennen()
{
    Timer1->stop();
    const int n = anz_interfaces;
    for (int i = 1; i <= 4 * n && i <= 8; ++i)
        if (motoren[i])
            motoren[i]->setItemIndex(0);
    // One last cycle: it switches every motor off.
    abfrage();
    const int verloren = bxlink::interface_verloren(1) ? 1 : bxlink::interface_verloren(2) ? 2 : 0;
    for (int j = 1; j <= 8 * n && j <= 16; ++j)
        if (lampen[j])
            lampen[j]->setFarbe(grau);
    e_ex->setText(QStringLiteral("---"));
    e_ey->setText(QStringLiteral("---"));
    if (anz_interfaces == 2) {
        port2_schliessen();
        e_ez->setText(QStringLiteral("---"));
        e_et->setText(QStringLiteral("---"));
    }
    port_schliessen();
    b_schliessen->setEnabled(false);
    b_oeffnen->setEnabled(true);
    setWindowTitle(QStringLiteral("Bautrix USB"));
    verbunden = false;
    return verloren;
}

void TF_BXUSB::b_schliessenClick()
{
    // An interface that fell silent during the last cycle may have missed
    // its "off"; say so rather than leave the user guessing.
    verlust_melden(trennen());
}

void TF_BXUSB::closeEvent(QCloseEvent *event)
{
    // Never leave a motor running behind a closed window.
    if (verbunden)
        trennen();
    event->accept();
}
