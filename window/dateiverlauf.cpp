#include "window/dateiverlauf.h"

#include "window/dateidialog.h"
#include "window/platz.h"
#include "window/verlauf.h"

#include "session/spalten.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace bxwindow {

namespace {

const QColor hintergrund(255, 255, 255);
const QColor gitter(225, 225, 225);
const QColor rahmen(150, 150, 150);
const QColor schrift(60, 60, 60);
const QColor rechts_farbe(255, 200, 150);
const QColor links_farbe(160, 200, 255);

QString zahl_text(double w)
{
    return bxsession::dezimal(w).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString zeit_text(double s)
{
    return QStringLiteral("%1 s").arg(QLocale(QLocale::German).toString(s, 'f', 3));
}

// A tick step, in seconds, that keeps the labels apart.
double teilung_s(double px_pro_s, int label_px)
{
    for (double schritt :
         {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0})
        if (schritt * px_pro_s >= label_px)
            return schritt;
    return 14400;
}

// Draws one series through the rows [von, bis) with at most four points a
// pixel column (first, lowest, highest, last), so a whole school day draws
// as fast as a minute; a row without a value breaks the line.
template <typename Wert, typename Y>
void linie(QPainter &p, const Aufzeichnungsdaten &d, std::size_t von, std::size_t bis,
           const std::function<double(double)> &x_von, Wert wert, Y y_von)
{
    QPolygonF pl;
    int spalte = std::numeric_limits<int>::min();
    double erster = 0, tief = 0, hoch = 0, letzter = 0;
    auto abschliessen = [&] {
        if (spalte == std::numeric_limits<int>::min())
            return;
        pl << QPointF(spalte, y_von(erster));
        if (tief != hoch) {
            pl << QPointF(spalte, y_von(tief)) << QPointF(spalte, y_von(hoch));
        }
        pl << QPointF(spalte, y_von(letzter));
        spalte = std::numeric_limits<int>::min();
    };
    for (std::size_t i = von; i < bis; ++i) {
        const float w = wert(i);
        if (std::isnan(w)) {
            abschliessen();
            p.drawPolyline(pl);
            pl.clear();
            continue;
        }
        const int x = int(std::floor(x_von(d.zeit_s(i))));
        if (x != spalte) {
            abschliessen();
            spalte = x;
            erster = tief = hoch = letzter = w;
            continue;
        }
        tief = std::min<double>(tief, w);
        hoch = std::max<double>(hoch, w);
        letzter = w;
    }
    abschliessen();
    p.drawPolyline(pl);
}

} // namespace

Dateiverlauf::Dateiverlauf(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void Dateiverlauf::daten_setzen(std::shared_ptr<const Aufzeichnungsdaten> daten)
{
    m_daten = std::move(daten);
    m_beginn_s = m_daten && m_daten->zeilen() ? m_daten->zeit_s(0) : 0;
    update();
}

double Dateiverlauf::dauer_s() const
{
    if (!m_daten || m_daten->zeilen() == 0)
        return 0;
    return m_daten->zeit_s(m_daten->zeilen() - 1) - m_daten->zeit_s(0);
}

double Dateiverlauf::fenster_s() const
{
    const double dauer = std::max(dauer_s(), 1.0);
    return m_fenster_s > 0 ? std::min(m_fenster_s, dauer) : dauer;
}

void Dateiverlauf::zeitraum_setzen(double sekunden)
{
    m_fenster_s = std::max(0.0, sekunden);
    beginn_setzen(m_beginn_s);
}

void Dateiverlauf::beginn_setzen(double sekunden)
{
    const double anfang = m_daten && m_daten->zeilen() ? m_daten->zeit_s(0) : 0;
    m_beginn_s = std::clamp(sekunden, anfang, anfang + std::max(0.0, dauer_s() - fenster_s()));
    update();
}

Dateiverlauf::Raster Dateiverlauf::raster() const
{
    const QFontMetrics fm(font());
    int text_px = fm.horizontalAdvance(QStringLiteral("00000"));
    const int spuren = m_daten ? m_daten->anz_werte() - bxsession::anz_analog(m_daten->anz_interfaces()) : 8;
    const int motoren = m_daten ? m_daten->anz_motoren() : 4;
    if (m_daten)
        for (int i = 1; i < m_daten->kopf().size(); ++i)
            if (i - 1 >= m_daten->anz_werte() || !m_daten->ist_analog(i - 1))
                text_px = std::max(text_px,
                                   std::min(Verlauf::spurtext_max_px, fm.horizontalAdvance(m_daten->kopf().at(i))));
    const int links = text_px + 14;
    const int oben = fm.height() + 10;
    const int unten = fm.height() + 8;
    const int luecke = fm.height() / 2 + 4;
    const int breite = std::max(1, width() - links - 12);
    const int hoehe = std::max(1, height() - oben - unten - 2 * luecke);
    Raster r;
    r.spur_h = std::max(4, hoehe * 55 / 100 / (spuren + motoren));
    const int analog_h = std::max(10, hoehe - r.spur_h * (spuren + motoren));
    r.analog = QRect(links, oben, breite, analog_h);
    r.digital = QRect(links, r.analog.bottom() + 1 + luecke, breite, r.spur_h * spuren);
    r.motoren = QRect(links, r.digital.bottom() + 1 + luecke, breite, r.spur_h * motoren);
    return r;
}

QRect Dateiverlauf::spur_rechteck(int spur) const
{
    const Raster r = raster();
    return {r.digital.left(), r.digital.top() + (spur - 1) * r.spur_h, r.digital.width(), r.spur_h};
}

QRect Dateiverlauf::motor_rechteck(int motor) const
{
    const Raster r = raster();
    return {r.motoren.left(), r.motoren.top() + (motor - 1) * r.spur_h, r.motoren.width(), r.spur_h};
}

double Dateiverlauf::y(const QRect &analog, double wert) const
{
    const double lo = m_daten ? m_daten->analog_min() : 0;
    const double hi = m_daten ? m_daten->analog_max() : 255;
    return analog.top() + Verlauf::einzug + (analog.height() - 1 - 2 * Verlauf::einzug) * (hi - wert) / (hi - lo);
}

double Dateiverlauf::zeit_bei(int x) const
{
    const QRect a = raster().analog;
    return m_beginn_s + double(x - a.left()) * fenster_s() / double(a.width());
}

int Dateiverlauf::x_bei(double t) const
{
    const QRect a = raster().analog;
    return a.left() + int(std::floor((t - m_beginn_s) * double(a.width()) / fenster_s()));
}

QStringList Dateiverlauf::ablesung(int x) const
{
    const QRect a = raster().analog;
    if (!m_daten || m_daten->zeilen() == 0 || x < a.left() || x > a.right())
        return {};
    const std::size_t i = *m_daten->naechste(zeit_bei(x));
    QStringList zeilen {zeit_text(m_daten->zeit_s(i))};
    const QStringList &kopf = m_daten->kopf();
    for (int s = 0; s < m_daten->anz_werte(); ++s) {
        QString text = QStringLiteral("—");
        if (m_daten->hat_wert(i, s)) {
            const double w = m_daten->wert(i, s);
            text = m_daten->ist_analog(s) ? zahl_text(w) : (w != 0 ? tr("geschlossen") : tr("offen"));
        }
        zeilen << QStringLiteral("%1: %2").arg(kopf.value(1 + s), text);
    }
    for (int m = 0; m < m_daten->anz_motoren(); ++m) {
        const char c = m_daten->motor(i, m);
        zeilen << QStringLiteral("%1: %2").arg(kopf.value(1 + m_daten->anz_werte() + m),
                                               c ? QString(QLatin1Char(c)) : QStringLiteral("—"));
    }
    return zeilen;
}

void Dateiverlauf::paintEvent(QPaintEvent *)
{
    // The traces of a whole school day take a while to draw: drawn once
    // per span and size, the readout then follows the mouse on top.
    const Bildschluessel schluessel {size(), m_beginn_s, fenster_s(), m_daten.get()};
    if (m_bild.isNull() || !(schluessel == m_schluessel)) {
        m_bild = QImage(size() * devicePixelRatio(), QImage::Format_RGB32);
        m_bild.setDevicePixelRatio(devicePixelRatio());
        QPainter b(&m_bild);
        malen(b);
        m_schluessel = schluessel;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_bild);
    ablesung_malen(p);
}

void Dateiverlauf::malen(QPainter &p) const
{
    p.fillRect(rect(), hintergrund);
    if (!m_daten) {
        p.setPen(schrift);
        p.drawText(rect(), Qt::AlignCenter, tr("Keine Aufzeichnung geöffnet"));
        return;
    }
    const Aufzeichnungsdaten &d = *m_daten;
    const Raster r = raster();
    const QFontMetrics fm(font());
    const double px_pro_s = double(r.analog.width()) / fenster_s();
    const auto x_von = [this, &r, px_pro_s](double t) { return r.analog.left() + (t - m_beginn_s) * px_pro_s; };
    // One row either side, so the traces enter from the edges.
    const std::size_t a = d.ab(m_beginn_s);
    const std::size_t von = a > 0 ? a - 1 : 0;
    const std::size_t bis = std::min(d.zeilen(), d.ab(m_beginn_s + fenster_s()) + 1);

    // Legend: the analog readings as the header names them.
    int lx = r.analog.left();
    const int ly = fm.height() / 2 + 4;
    for (int s = 0; s < d.anz_werte(); ++s) {
        if (!d.ist_analog(s))
            continue;
        const QString code = d.codes().at(s);
        const QString text = d.kopf().value(1 + s);
        p.setPen(QPen(Verlauf::farbe(code), 2, Verlauf::strich(code)));
        p.drawLine(lx, ly, lx + 18, ly);
        p.setPen(schrift);
        p.drawText(lx + 22, ly - fm.height() / 2, fm.horizontalAdvance(text) + 1, fm.height(),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
        lx += 22 + fm.horizontalAdvance(text) + 16;
    }
    p.setPen(schrift);
    p.drawText(QRect(lx, 0, width() - lx - 12, fm.height() + 8), Qt::AlignRight | Qt::AlignVCenter,
               fm.elidedText(QFileInfo(d.pfad()).fileName(), Qt::ElideMiddle, std::max(0, width() - lx - 12)));

    // Time ticks through all three parts.
    const double schritt = teilung_s(px_pro_s, fm.horizontalAdvance(QStringLiteral("00:00:00")) + 16);
    const int unterkante = r.motoren.bottom() + 1;
    for (double t = std::ceil(m_beginn_s / schritt) * schritt; t <= m_beginn_s + fenster_s() + 1e-9; t += schritt) {
        const int x = int(std::lround(x_von(t)));
        p.setPen(gitter);
        p.drawLine(x, r.analog.top(), x, r.analog.bottom());
        p.drawLine(x, r.digital.top(), x, r.motoren.bottom());
        p.setPen(schrift);
        p.drawLine(x, unterkante, x, unterkante + 3);
        p.drawText(x - 50, unterkante + 4, 100, fm.height(), Qt::AlignHCenter | Qt::AlignTop,
                   QLocale(QLocale::German).toString(t, 'f', schritt < 1 ? 1 : 0));
    }
    p.drawText(2, unterkante + 4, r.analog.left() - 10, fm.height(), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("t/s"));
    const double lo = d.analog_min();
    const double hi = d.analog_max();
    for (int k = 0; k <= 4; ++k) {
        const double w = lo + (hi - lo) * k / 4;
        const int yy = int(std::lround(y(r.analog, w)));
        p.setPen(gitter);
        p.drawLine(r.analog.left(), yy, r.analog.right(), yy);
        p.setPen(schrift);
        p.drawText(0, yy - fm.height() / 2, r.analog.left() - 6, fm.height(), Qt::AlignRight | Qt::AlignVCenter,
                   zahl_text(hi - lo >= 40 ? std::round(w) : std::round(w * 10) / 10));
    }

    // The digital lanes.
    p.setClipRect(r.digital);
    int spur = 0;
    for (int s = 0; s < d.anz_werte(); ++s) {
        if (d.ist_analog(s))
            continue;
        const QRect lane(r.digital.left(), r.digital.top() + spur * r.spur_h, r.digital.width(), r.spur_h);
        ++spur;
        const int rand = std::max(1, r.spur_h / 6);
        const double y_hoch = lane.top() + rand;
        const double y_tief = lane.bottom() - rand;
        // The fill where closed, in runs.
        std::optional<double> lauf;
        for (std::size_t i = von; i < bis; ++i) {
            const bool hoch = d.hat_wert(i, s) && d.wert(i, s) != 0;
            if (hoch && !lauf)
                lauf = x_von(d.zeit_s(i));
            else if (!hoch && lauf) {
                p.fillRect(QRectF(*lauf, y_hoch, std::max(1.0, x_von(d.zeit_s(i)) - *lauf), y_tief - y_hoch + 1),
                           Verlauf::hochfarbe());
                lauf.reset();
            }
        }
        if (lauf && bis > von)
            p.fillRect(QRectF(*lauf, y_hoch, std::max(1.0, x_von(d.zeit_s(bis - 1)) - *lauf), y_tief - y_hoch + 1),
                       Verlauf::hochfarbe());
        p.setPen(QPen(Verlauf::farbe(QStringLiteral("E1")), 1));
        linie(
            p, d, von, bis, x_von, [&](std::size_t i) { return d.wert(i, s); },
            [&](double w) { return w != 0 ? y_hoch : y_tief; });
        p.setPen(gitter);
        p.drawLine(lane.left(), lane.bottom(), lane.right(), lane.bottom());
    }
    p.setClipping(false);
    spur = 0;
    p.setPen(schrift);
    for (int s = 0; s < d.anz_werte(); ++s) {
        if (d.ist_analog(s))
            continue;
        const QRect text(0, r.digital.top() + spur * r.spur_h, r.digital.left() - 6, r.spur_h);
        ++spur;
        p.drawText(text, Qt::AlignRight | Qt::AlignVCenter,
                   fm.elidedText(d.kopf().value(1 + s), Qt::ElideRight, Verlauf::spurtext_max_px));
    }
    p.setPen(rahmen);
    p.drawRect(r.digital.adjusted(-1, -1, 0, 0));

    // The motors' letters: a run of the same letter is one bar, coloured by
    // direction, the letter written in where it fits.
    for (int m = 0; m < d.anz_motoren(); ++m) {
        const QRect lane(r.motoren.left(), r.motoren.top() + m * r.spur_h, r.motoren.width(), r.spur_h);
        p.setPen(schrift);
        p.drawText(QRect(0, lane.top(), r.motoren.left() - 6, lane.height()), Qt::AlignRight | Qt::AlignVCenter,
                   fm.elidedText(d.kopf().value(1 + d.anz_werte() + m), Qt::ElideRight, Verlauf::spurtext_max_px));
        p.setClipRect(lane);
        std::size_t i = von;
        while (i < bis) {
            const char c = d.motor(i, m);
            std::size_t j = i + 1;
            while (j < bis && d.motor(j, m) == c)
                ++j;
            const double x0 = x_von(d.zeit_s(i));
            const double x1 = j < bis ? x_von(d.zeit_s(j)) : x_von(d.zeit_s(bis - 1));
            if (c == 'r' || c == 'l') {
                const QRectF bar(x0, lane.top() + 1, std::max(1.0, x1 - x0), lane.height() - 2);
                p.fillRect(bar, c == 'r' ? rechts_farbe : links_farbe);
                if (bar.width() > fm.horizontalAdvance(QLatin1Char(c)) + 4) {
                    p.setPen(schrift);
                    p.drawText(bar, Qt::AlignCenter, QString(QLatin1Char(c)));
                }
            }
            i = j;
        }
        p.setClipping(false);
        p.setPen(gitter);
        p.drawLine(lane.left(), lane.bottom(), lane.right(), lane.bottom());
    }
    p.setPen(rahmen);
    p.drawRect(r.motoren.adjusted(-1, -1, 0, 0));

    // The analog traces last, so no grid covers them.
    p.setClipRect(r.analog);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int s = 0; s < d.anz_werte(); ++s) {
        if (!d.ist_analog(s))
            continue;
        const QString code = d.codes().at(s);
        p.setPen(QPen(Verlauf::farbe(code), 2, Verlauf::strich(code), Qt::FlatCap, Qt::RoundJoin));
        linie(
            p, d, von, bis, x_von, [&](std::size_t i) { return d.wert(i, s); },
            [&](double w) { return y(r.analog, w); });
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipping(false);
    p.setPen(rahmen);
    p.drawRect(r.analog.adjusted(-1, -1, 0, 0));
}

void Dateiverlauf::ablesung_malen(QPainter &p) const
{
    if (!m_maus_x || !m_daten)
        return;
    const Raster r = raster();
    const QFontMetrics fm(font());
    const QStringList zeilen = ablesung(*m_maus_x);
    if (zeilen.isEmpty())
        return;
    const int x = *m_maus_x;
    p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    p.drawLine(x, r.analog.top(), x, r.motoren.bottom());
    int breite = 0;
    for (const QString &z : zeilen)
        breite = std::max(breite, fm.horizontalAdvance(z));
    QRect kasten(x + 8, r.analog.top() + 4, breite + 12, fm.height() * int(zeilen.size()) + 8);
    if (kasten.right() > r.analog.right())
        kasten.moveRight(x - 8);
    p.fillRect(kasten, QColor(255, 255, 255, 230));
    p.setPen(rahmen);
    p.drawRect(kasten);
    p.setPen(schrift);
    for (int k = 0; k < zeilen.size(); ++k)
        p.drawText(kasten.left() + 6, kasten.top() + 4 + k * fm.height(), breite, fm.height(),
                   Qt::AlignLeft | Qt::AlignVCenter, zeilen.at(k));
}

void Dateiverlauf::changeEvent(QEvent *event)
{
    // Another font or style: the kept picture is drawn anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_bild = QImage();
    QWidget::changeEvent(event);
}

void Dateiverlauf::mouseMoveEvent(QMouseEvent *event)
{
    m_maus_x = int(event->position().x());
    update();
}

void Dateiverlauf::leaveEvent(QEvent *)
{
    m_maus_x.reset();
    update();
}

Dateilader::~Dateilader()
{
    abbrechen();
    wait();
}

void Dateilader::run()
{
    auto d = std::make_shared<Aufzeichnungsdaten>();
    if (d->laden(
            m_pfad, &m_fehler, [this](qint64 gelesen, qint64 groesse) { emit fortschritt(gelesen, groesse); },
            &m_abbrechen))
        m_daten = std::move(d);
}

Dateiverlaufsfenster::Dateiverlaufsfenster(QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_verlauf(new Dateiverlauf(this)),
      m_zeitraum(new QComboBox(this)),
      m_rollbalken(new QScrollBar(Qt::Horizontal, this)),
      m_fortschritt(new QProgressBar(this)),
      m_oeffnen(new QPushButton(tr("Aufzeichnung öffnen…"), this)),
      m_meldung(new QLabel(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Aufzeichnung – Bautrix USB"));
    m_zeitraum->addItem(tr("alles"), 0);
    m_zeitraum->addItem(tr("10 s"), 10);
    m_zeitraum->addItem(tr("60 s"), 60);
    m_zeitraum->addItem(tr("5 min"), 300);
    m_zeitraum->addItem(tr("30 min"), 1800);
    m_zeitraum->addItem(tr("1 h"), 3600);
    m_fortschritt->setRange(0, 1000);
    m_fortschritt->hide();
    m_meldung->setWordWrap(true);
    m_meldung->hide();

    auto *leiste = new QHBoxLayout;
    auto *beschriftung = new QLabel(tr("&Zeitraum:"), this);
    beschriftung->setBuddy(m_zeitraum);
    leiste->addWidget(beschriftung);
    leiste->addWidget(m_zeitraum);
    leiste->addWidget(m_fortschritt, 1);
    leiste->addStretch();
    leiste->addWidget(m_oeffnen);
    auto *spalte = new QVBoxLayout(this);
    spalte->addLayout(leiste);
    spalte->addWidget(m_meldung);
    spalte->addWidget(m_verlauf, 1);
    spalte->addWidget(m_rollbalken);

    connect(m_zeitraum, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_verlauf->zeitraum_setzen(m_zeitraum->itemData(i).toDouble());
        rollbalken_anpassen();
    });
    connect(m_rollbalken, &QScrollBar::valueChanged, this, [this](int v) {
        if (m_verlauf->daten() && m_verlauf->daten()->zeilen())
            m_verlauf->beginn_setzen(m_verlauf->daten()->zeit_s(0) + v / 10.0);
    });
    connect(m_oeffnen, &QPushButton::clicked, this, &Dateiverlaufsfenster::fragen);
    rollbalken_anpassen();
}

Dateiverlaufsfenster::~Dateiverlaufsfenster()
{
    // The loader checks between rows, so this waits for one row at most.
    delete m_lader;
}

void Dateiverlaufsfenster::zeigen_neben(QWidget *panel)
{
    if (!isVisible() && panel)
        neben_legen(this, panel, sizeHint(), minimumSizeHint());
    show();
    raise();
    activateWindow();
}

void Dateiverlaufsfenster::fragen()
{
    const QString pfad = oeffnen_fragen_dialog(this, tr("Aufzeichnung öffnen"), ablage_ordner(),
                                               tr("Aufzeichnung (*.csv);;Alle Dateien (*)"));
    if (!pfad.isEmpty())
        oeffnen(pfad);
}

void Dateiverlaufsfenster::oeffnen(const QString &pfad)
{
    delete m_lader;
    m_fehler.clear();
    m_meldung->hide();
    m_fortschritt->setValue(0);
    m_fortschritt->show();
    m_oeffnen->setEnabled(false);
    m_lader = new Dateilader(pfad);
    // A load replaced by another may still have its signals on the way:
    // each knows which load it belongs to.
    const int nr = ++m_ladung;
    connect(m_lader, &Dateilader::fortschritt, this, [this, nr](qint64 gelesen, qint64 groesse) {
        if (nr != m_ladung)
            return;
        m_fortschritt->setValue(groesse > 0 ? int(gelesen * 1000 / groesse) : 1000);
        emit fortschritt_gemeldet(gelesen, groesse);
    });
    connect(m_lader, &QThread::finished, this, [this, nr] {
        if (nr == m_ladung)
            fertig();
    });
    setWindowTitle(tr("%1 – Aufzeichnung – Bautrix USB").arg(QFileInfo(pfad).fileName()));
    m_lader->start();
}

void Dateiverlaufsfenster::fertig()
{
    if (!m_lader)
        return;
    std::shared_ptr<Aufzeichnungsdaten> daten = m_lader->daten();
    m_fehler = m_lader->fehler();
    m_lader->deleteLater();
    m_lader = nullptr;
    m_fortschritt->hide();
    m_oeffnen->setEnabled(true);
    const bool ok = daten != nullptr;
    if (ok) {
        m_verlauf->daten_setzen(std::move(daten));
        m_verlauf->zeitraum_setzen(m_zeitraum->currentData().toDouble());
        if (m_verlauf->daten()->letzte_zerrissen()) {
            m_meldung->setText(tr("Die letzte Zeile war abgeschnitten (die Aufzeichnung endete unerwartet); "
                                  "gezeigt wird alles davor."));
            m_meldung->show();
        }
    } else {
        m_meldung->setText(m_fehler);
        m_meldung->show();
    }
    rollbalken_anpassen();
    emit geladen(ok);
}

void Dateiverlaufsfenster::rollbalken_anpassen()
{
    // Tenths of a second: eight hours fit an int many times over.
    const int seite = int(std::lround(m_verlauf->fenster_s() * 10));
    const int rest = int(std::lround(std::max(0.0, m_verlauf->dauer_s() - m_verlauf->fenster_s()) * 10));
    m_rollbalken->setRange(0, rest);
    m_rollbalken->setPageStep(std::max(1, seite));
    m_rollbalken->setSingleStep(std::max(1, seite / 10));
    m_rollbalken->setEnabled(rest > 0);
}

} // namespace bxwindow
