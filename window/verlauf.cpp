/*
 * Draws a chart of the session's readings over time: the analog traces in an upper plot, one step
 * lane per digital input below it, with a legend, time and value ticks and a reading box that
 * follows the mouse. Readings enter the live history through neue_serie and hinzufuegen, and
 * anhalten(true) copies that history into a still picture. Repaints are throttled: bild_planen
 * starts a single-shot timer, and several readings within one interval cause one paint. raster()
 * splits the widget into the two plots, mass() maps times onto x for the current span, and each
 * paint computes one Mass and hands it to every drawing step.
 */
#include "window/verlauf.h"

#include <QImageWriter>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace bxwindow {

using bxsession::Messung;

namespace {

const QColor hintergrund(255, 255, 255);
const QColor gitter(225, 225, 225);
const QColor rahmen(150, 150, 150);
const QColor schrift(60, 60, 60);
const QColor lesestrich(90, 90, 90);

// A tick step, in seconds, that keeps the labels apart.
int teilung_s(double px_pro_s, int label_px)
{
    // Takes the smallest step whose tick spacing in pixels reaches the label width; e.g. at 20
    // px/s and labels of 50 px, 1 s gives 20 px, 2 s gives 40 px and 5 s gives 100 px, so 5 is
    // chosen; past 300 s it falls back to 600 s.
    for (int schritt : {1, 2, 5, 10, 15, 30, 60, 120, 300})
        if (schritt * px_pro_s >= label_px)
            return schritt;
    return 600;
}

QString sekunden_text(double ms)
{
    // German number formatting gives a decimal comma, so 1234 ms becomes "1,2 s".
    return QStringLiteral("%1 s").arg(QLocale(QLocale::German).toString(ms / 1000.0, 'f', 1));
}

} // namespace

Verlauf::Verlauf(QWidget *parent) : QWidget(parent)
{
    // Allowed because paintEvent fills the whole rectangle before drawing anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse moves then arrive with no button pressed, which the reading box needs.
    setMouseTracking(true);
    // With one shot and a fixed interval, the chart repaints at most once per bild_abstand_ms
    // however fast readings come.
    m_bildtakt.setSingleShot(true);
    m_bildtakt.setInterval(bild_abstand_ms);
    connect(&m_bildtakt, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void Verlauf::modell_setzen(std::shared_ptr<const bxsession::Modell> modell)
{
    // A null model is replaced by a default one, so the name lookups never need a null check.
    m_modell = modell ? std::move(modell) : std::make_shared<const bxsession::Modell>();
    update();
}

QString Verlauf::legendentext(int kanal) const
{
    return m_modell->spalte(Verlaufsmodell::analogname(kanal));
}

QString Verlauf::spurtext(int eingang) const
{
    // Long names are cut at spurtext_max_px, which also bounds the left margin that raster()
    // reserves for them.
    return QFontMetrics(font()).elidedText(m_modell->eingang_name(eingang), Qt::ElideRight, spurtext_max_px);
}

void Verlauf::neue_serie(int anz_interfaces)
{
    // A new series always unfreezes the chart, so a new connection is shown live.
    m_live.neue_serie(anz_interfaces);
    anhalten(false);
    bild_planen();
}

void Verlauf::hinzufuegen(const Messung &m)
{
    // When the live history's hinzufuegen returns true, the still picture is dropped and the chart
    // goes live again.
    if (m_live.hinzufuegen(m))
        anhalten(false);
    // While frozen, readings are still stored but schedule no repaint.
    if (!m_angehalten)
        bild_planen();
}

void Verlauf::bild_planen()
{
    // A hidden chart only stores; showing it paints anyway.
    if (isVisible() && !m_bildtakt.isActive())
        m_bildtakt.start();
}

void Verlauf::zeitraum_setzen(int sekunden)
{
    // Limits the span to between 1 s and the whole seconds in max_alter_ms; a request of 0 becomes
    // 1.
    sekunden = std::clamp(sekunden, 1, int(max_alter_ms / 1000));
    if (sekunden == m_fenster_s)
        return;
    m_fenster_s = sekunden;
    update();
}

void Verlauf::anhalten(bool an)
{
    if (an == m_angehalten)
        return;
    m_angehalten = an;
    // A copy, so the frozen picture keeps its oldest samples even when the
    // live history drops them.
    m_standbild = an ? m_live : Verlaufsmodell();
    if (!an)
        bild_planen();
    emit angehalten_geaendert(an);
}

Verlauf::Raster Verlauf::raster() const
{
    const QFontMetrics fm(font());
    // The left margin fits "255", "E16" and every lane label, plus 14 px.
    int text_px = std::max(fm.horizontalAdvance(QStringLiteral("255")), fm.horizontalAdvance(QStringLiteral("E16")));
    for (int n = 1; n <= ansicht().spuren(); ++n)
        text_px = std::max(text_px, fm.horizontalAdvance(spurtext(n)));
    const int links = text_px + 14;
    const int rechts = 12;
    const int oben = fm.height() + 10;
    const int unten = fm.height() + 8;
    const int luecke = fm.height() / 2 + 4;
    const int breite = std::max(1, width() - links - rechts);
    const int hoehe = std::max(1, height() - oben - unten - luecke);

    Raster r;
    const int n = ansicht().spuren();
    // The lanes share about 55% of the height, at least 4 px each, and the analog plot takes the
    // rest; e.g. 400 px and 16 lanes give 220 / 16 = 13 px per lane and 400 − 208 = 192 px for the
    // analog plot.
    r.spur_h = std::max(4, hoehe * 55 / 100 / n);
    const int analog_h = std::max(10, hoehe - r.spur_h * n);
    r.analog = QRect(links, oben, breite, analog_h);
    r.digital = QRect(links, oben + analog_h + luecke, breite, r.spur_h * n);
    return r;
}

Verlauf::Mass Verlauf::mass() const
{
    Mass m;
    m.r = raster();
    const auto &v = ansicht().messungen();
    const std::int64_t fenster_ms = std::int64_t(m_fenster_s) * 1000;
    // Until the span is filled the traces grow from the left edge.
    m.ende_ms = std::max(v.empty() ? 0 : v.back().zeit_ms, fenster_ms);
    m.beginn_ms = m.ende_ms - fenster_ms;
    m.px_pro_ms = double(m.r.analog.width()) / double(fenster_ms);
    const std::size_t ab = ansicht().ab(m.beginn_ms);
    // Drawing starts one sample before the span, so lines and steps enter from the left edge
    // instead of beginning at the first sample inside it; the clip cuts the part outside.
    m.erster = ab > 0 ? ab - 1 : 0;
    return m;
}

QRect Verlauf::analog_rechteck() const
{
    return raster().analog;
}

double Verlauf::analog_y(int wert) const
{
    return y_in(raster().analog, wert);
}

QRect Verlauf::spur_rechteck(int eingang) const
{
    const Raster r = raster();
    // Lanes count from 1; any other number gives an empty rectangle.
    if (eingang < 1 || eingang > ansicht().spuren())
        return {};
    return {r.digital.left(), r.digital.top() + (eingang - 1) * r.spur_h, r.digital.width(), r.spur_h};
}

double Verlauf::zeit_bei(int x) const
{
    return mass().zeit(x);
}

QStringList Verlauf::ablesung(int x) const
{
    const Verlaufsmodell &v = ansicht();
    const Mass m = mass();
    if (v.messungen().empty() || x < m.r.analog.left() || x > m.r.analog.right())
        return {};
    const double t = m.zeit(x);
    // Beyond the first or last sample by more than half a cycle there is
    // nothing to read.
    const auto &ms = v.messungen();
    // takt is the mean cycle length: 11 samples over 1000 ms give 100 ms, so a reading is offered
    // up to 50 ms beyond either end.
    const double takt = ms.size() > 1 ? double(ms.back().zeit_ms - ms.front().zeit_ms) / double(ms.size() - 1) : 0;
    if (t < ms.front().zeit_ms - takt / 2 || t > ms.back().zeit_ms + takt / 2)
        return {};
    const Messung &s = ms[*v.naechste(std::llround(t))];
    QStringList zeilen {sekunden_text(double(s.zeit_ms))};
    for (const QString &reihe : v.reihen()) {
        const int idx = Verlaufsmodell::reihe_index(reihe);
        const std::optional<int> w = Verlaufsmodell::wert(s, idx);
        QString text = QStringLiteral("—");
        // Indices from 100 up are digital inputs, where 1 reads "geschlossen"; lower indices are
        // analog channels, formatted by the model.
        if (w && idx >= 100)
            text = *w ? tr("geschlossen") : tr("offen");
        else if (w)
            text = m_modell->analog_text(idx, *w);
        // Index 100 is input 1, 101 input 2, and so on.
        const QString name = idx >= 100 ? m_modell->eingang_name(idx - 100 + 1) : m_modell->analog_name(idx);
        zeilen << QStringLiteral("%1: %2").arg(name, text);
    }
    return zeilen;
}

QColor Verlauf::farbe(const QString &reihe)
{
    // Fixed colours for the first four analog rows, black for index −1 and dark grey for all
    // others, the inputs included.
    switch (Verlaufsmodell::reihe_index(reihe)) {
    case 0:
        return {0, 90, 200};
    case 1:
        return {220, 110, 0};
    case 2:
        return {0, 150, 60};
    case 3:
        return {160, 0, 160};
    case -1:
        return Qt::black;
    default:
        return {40, 40, 40};
    }
}

Qt::PenStyle Verlauf::strich(const QString &reihe)
{
    // Two traces at the same value: the one drawn later is dashed, so the
    // one below shows through its gaps.
    switch (Verlaufsmodell::reihe_index(reihe)) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    case 3:
        return Qt::DashDotLine;
    default:
        return Qt::SolidLine;
    }
}

void Verlauf::paintEvent(QPaintEvent *)
{
    // Counts painted frames in m_bilder.
    ++m_bilder;
    QPainter p(this);
    p.fillRect(rect(), hintergrund);
    // Without interfaces there is only the message, with no plots or legend.
    if (ansicht().anz_interfaces() == 0) {
        p.setPen(schrift);
        p.drawText(rect(), Qt::AlignCenter, tr("Keine Daten – noch nicht verbunden"));
        return;
    }
    // One Mass serves every layer, so all share the same time mapping; the reading box is drawn
    // last so it lies on top.
    const Mass m = mass();
    legende_malen(p);
    achsen_malen(p, m);
    spuren_malen(p, m);
    linien_malen(p, m);
    if (ansicht().messungen().empty()) {
        p.setPen(schrift);
        p.drawText(m.r.analog, Qt::AlignCenter, tr("Noch keine Messwerte"));
    }
    ablesung_malen(p, m);
}

void Verlauf::legende_malen(QPainter &p) const
{
    const QFontMetrics fm(font());
    const int anz = ansicht().anz_interfaces();
    int x = raster().analog.left();
    const int y = fm.height() / 2 + 4;
    p.setRenderHint(QPainter::Antialiasing, false);
    // Two analog channels per interface; each entry advances x by a 22 px swatch, its text and a
    // 16 px gap.
    for (int i = 0; i < 2 * anz; ++i) {
        const QString name = Verlaufsmodell::analogname(i);
        const QString text = legendentext(i);
        p.setPen(QPen(farbe(name), 2, strich(name)));
        p.drawLine(x, y, x + 18, y);
        p.setPen(schrift);
        p.drawText(x + 22, y - fm.height() / 2, fm.horizontalAdvance(text) + 1, fm.height(),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
        x += 22 + fm.horizontalAdvance(text) + 16;
    }
    // After the analog entries, a swatch in the lane fill colour explains what a filled lane
    // means.
    p.fillRect(x, y - 5, 18, 10, hochfarbe());
    p.setPen(farbe(QStringLiteral("E1")));
    p.drawRect(x, y - 5, 18, 10);
    p.setPen(schrift);
    // Two interfaces bring 16 inputs, one brings 8.
    const QString hoch = anz >= 2 ? tr("E1…E16: hoch = geschlossen") : tr("E1…E8: hoch = geschlossen");
    p.drawText(x + 22, y - fm.height() / 2, 400, fm.height(), Qt::AlignLeft | Qt::AlignVCenter, hoch);
    if (m_angehalten)
        p.drawText(QRect(0, 0, width() - 12, fm.height() + 8), Qt::AlignRight | Qt::AlignVCenter, tr("angehalten"));
}

void Verlauf::achsen_malen(QPainter &p, const Mass &m) const
{
    const QFontMetrics fm(font());
    const Raster &r = m.r;
    // Time ticks and vertical grid through both plots.
    const int schritt_s = teilung_s(m.px_pro_ms * 1000, fm.horizontalAdvance(QStringLiteral("0000")) + 16);
    const std::int64_t schritt_ms = std::int64_t(schritt_s) * 1000;
    const int unterkante = r.digital.bottom() + 1;
    // The first tick is beginn rounded up to a multiple of the step: beginn 7300 ms with 5000 ms
    // steps gives 10000 ms; beginn is never negative, as ende is at least the span.
    for (std::int64_t t = (m.beginn_ms + schritt_ms - 1) / schritt_ms * schritt_ms; t <= m.ende_ms; t += schritt_ms) {
        const int x = int(std::lround(m.x(t)));
        p.setPen(gitter);
        p.drawLine(x, r.analog.top(), x, r.analog.bottom());
        p.drawLine(x, r.digital.top(), x, r.digital.bottom());
        p.setPen(schrift);
        p.drawLine(x, unterkante, x, unterkante + 3);
        // Labels show whole seconds.
        p.drawText(x - 40, unterkante + 4, 80, fm.height(), Qt::AlignHCenter | Qt::AlignTop, QString::number(t / 1000));
    }
    // The unit in the corner, clear of the first tick's label.
    p.drawText(2, unterkante + 4, r.analog.left() - 10, fm.height(), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("t/s"));

    // Value ticks and horizontal grid of the analog plot.
    for (int wert : {0, 64, 128, 192, 255}) {
        const int y = int(std::lround(m.y(wert)));
        p.setPen(gitter);
        p.drawLine(r.analog.left(), y, r.analog.right(), y);
        p.setPen(schrift);
        p.drawLine(r.analog.left() - 3, y, r.analog.left() - 1, y);
        p.drawText(0, y - fm.height() / 2, r.analog.left() - 6, fm.height(), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(wert));
    }
    for (int n = 1; n <= ansicht().spuren(); ++n) {
        // Lane labels sit right-aligned in the left margin, beside their lane.
        const QRect spur(0, r.digital.top() + (n - 1) * r.spur_h, r.digital.left() - 6, r.spur_h);
        p.drawText(spur, Qt::AlignRight | Qt::AlignVCenter, spurtext(n));
    }
}

void Verlauf::spuren_malen(QPainter &p, const Mass &m) const
{
    // The digital lanes: a light green fill where the input was closed, the
    // step trace on top, nothing where a reading failed its check.
    const auto &v = ansicht().messungen();
    const Raster &r = m.r;
    // The clip keeps fills and steps of the sample before the span inside the lanes.
    p.setClipRect(r.digital);
    for (int n = 1; n <= ansicht().spuren(); ++n) {
        const QRect spur(r.digital.left(), r.digital.top() + (n - 1) * r.spur_h, r.digital.width(), r.spur_h);
        // A margin of a sixth of the lane height, at least 1 px, keeps high and low off the lane
        // edges; 13 px lanes get 2 px.
        const int rand = std::max(1, r.spur_h / 6);
        const double y_hoch = spur.top() + rand;
        const double y_tief = spur.bottom() - rand;
        const int idx = 100 + n - 1;
        QPolygonF stufen;
        // Draws the collected steps and starts a new run; used at each gap and after the last
        // sample.
        auto stufen_malen = [&] {
            p.setPen(QPen(farbe(QStringLiteral("E1")), 1));
            p.drawPolyline(stufen);
            stufen.clear();
        };
        int vorher = -1; // none yet, or after a gap
        for (std::size_t i = m.erster; i < v.size(); ++i) {
            const std::optional<int> w = Verlaufsmodell::wert(v[i], idx);
            const double x = m.x(v[i].zeit_ms);
            // Each sample holds until the next one.
            const double x_bis = i + 1 < v.size() ? m.x(v[i + 1].zeit_ms) : x;
            if (!w) {
                stufen_malen();
                vorher = -1;
                continue;
            }
            // On a change, a point at the old level is added at the same x, making a vertical step
            // instead of a slope between samples.
            if (vorher >= 0 && vorher != *w)
                stufen << QPointF(x, vorher ? y_hoch : y_tief);
            if (*w && x_bis > x)
                p.fillRect(QRectF(x, y_hoch, x_bis - x, y_tief - y_hoch + 1), hochfarbe());
            stufen << QPointF(x, *w ? y_hoch : y_tief);
            vorher = *w;
        }
        stufen_malen();
        p.setPen(gitter);
        p.drawLine(spur.left(), spur.bottom(), spur.right(), spur.bottom());
    }
    p.setClipping(false);
    p.setPen(rahmen);
    // Shifted by −1 so the frame lies just outside the clipped area and the traces do not cover
    // it.
    p.drawRect(r.digital.adjusted(-1, -1, 0, 0));
}

void Verlauf::linien_malen(QPainter &p, const Mass &m) const
{
    // The analog traces last, so no grid line covers them; a failed reading
    // breaks the line.
    const auto &v = ansicht().messungen();
    p.setClipRect(m.r.analog);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPolygonF linie;
    for (int kanal = 0; kanal < 2 * ansicht().anz_interfaces(); ++kanal) {
        const QString name = Verlaufsmodell::analogname(kanal);
        p.setPen(QPen(farbe(name), 2, strich(name), Qt::FlatCap, Qt::RoundJoin));
        linie.clear();
        for (std::size_t i = m.erster; i < v.size(); ++i) {
            const std::optional<int> w = Verlaufsmodell::wert(v[i], kanal);
            if (w) {
                linie << QPointF(m.x(v[i].zeit_ms), m.y(*w));
                continue;
            }
            // A failed reading ends the current run; an empty polygon draws nothing.
            p.drawPolyline(linie);
            linie.clear();
        }
        p.drawPolyline(linie);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipping(false);
    p.setPen(rahmen);
    p.drawRect(m.r.analog.adjusted(-1, -1, 0, 0));
}

void Verlauf::ablesung_malen(QPainter &p, const Mass &m) const
{
    // Only while the mouse is over the widget, as leaveEvent clears the position.
    if (!m_maus_x)
        return;
    const QStringList zeilen = ablesung(*m_maus_x);
    if (zeilen.isEmpty())
        return;
    const int x = *m_maus_x;
    p.setPen(QPen(lesestrich, 1, Qt::DashLine));
    p.drawLine(x, m.r.analog.top(), x, m.r.digital.bottom());

    const QFontMetrics fm(font());
    int breite = 0;
    for (const QString &z : zeilen)
        breite = std::max(breite, fm.horizontalAdvance(z));
    const int hoehe = fm.height() * int(zeilen.size()) + 8;
    QRect kasten(x + 8, m.r.analog.top() + 4, breite + 12, hoehe);
    // Keep it on the plot: left of the line near the right edge.
    if (kasten.right() > m.r.analog.right())
        kasten.moveRight(x - 8);
    // Nearly opaque white, so the traces behind stay faintly visible.
    p.fillRect(kasten, QColor(255, 255, 255, 230));
    p.setPen(rahmen);
    p.drawRect(kasten);
    p.setPen(schrift);
    for (int i = 0; i < zeilen.size(); ++i)
        p.drawText(kasten.left() + 6, kasten.top() + 4 + i * fm.height(), breite, fm.height(),
                   Qt::AlignLeft | Qt::AlignVCenter, zeilen.at(i));
}

void Verlauf::mouseMoveEvent(QMouseEvent *event)
{
    // Only x is kept; the reading line always spans both plots.
    m_maus_x = int(event->position().x());
    update();
}

void Verlauf::leaveEvent(QEvent *)
{
    m_maus_x.reset();
    update();
}

bool Verlauf::bild_speichern(const QString &pfad, QString *fehler)
{
    const QImage bild = grab().toImage();
    // QSaveFile writes aside and replaces the target only on commit, so every failure leaves an
    // existing file as it was.
    QSaveFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly)) {
        if (fehler)
            *fehler = datei.errorString();
        return false;
    }
    QImageWriter schreiber(&datei, "png");
    if (!schreiber.write(bild)) {
        if (fehler)
            *fehler = schreiber.errorString();
        // Discards the partial data so nothing replaces the target.
        datei.cancelWriting();
        return false;
    }
    if (!datei.commit()) {
        if (fehler)
            *fehler = datei.errorString();
        return false;
    }
    return true;
}

} // namespace bxwindow
