#include "verlauf.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

using bxsession::Messung;

namespace {

const std::array<const char *, 4> analognamen {"EX", "EY", "EZ", "ET"};

const QColor hintergrund(255, 255, 255);
const QColor gitter(225, 225, 225);
const QColor rahmen(150, 150, 150);
const QColor schrift(60, 60, 60);

// Which stored value a series stands for: the analog input 0..3, or the
// digital input 0..15 (as 100 + index), or -1.
int reihe_index(const QString &reihe)
{
    for (std::size_t i = 0; i < analognamen.size(); ++i)
        if (reihe == QLatin1String(analognamen[i]))
            return int(i);
    if (reihe.size() >= 2 && reihe.front() == QLatin1Char('E')) {
        bool ok = false;
        const int n = reihe.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 16 && reihe == QStringLiteral("E%1").arg(n))
            return 100 + n - 1;
    }
    return -1;
}

// A tick step, in seconds, that keeps the labels apart.
int teilung_s(double px_pro_s, int label_px)
{
    for (int schritt : {1, 2, 5, 10, 15, 30, 60, 120, 300})
        if (schritt * px_pro_s >= label_px)
            return schritt;
    return 600;
}

} // namespace

Verlauf::Verlauf(QWidget *parent) : QWidget(parent), m_ring(max_punkte)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_bildtakt.setSingleShot(true);
    m_bildtakt.setInterval(bild_abstand_ms);
    connect(&m_bildtakt, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void Verlauf::leeren()
{
    m_anfang = 0;
    m_anzahl = 0;
    m_standbild.clear();
}

void Verlauf::neue_serie(int anz_interfaces)
{
    m_anz = std::clamp(anz_interfaces, 1, 2);
    leeren();
    anhalten(false);
    bild_planen();
}

void Verlauf::hinzufuegen(const Messung &m)
{
    if (m.anz_interfaces < 1 || m.anz_interfaces > 2)
        return;
    if (m.anz_interfaces != m_anz || (m_anzahl > 0 && m.zeit_ms < messung(int(m_anzahl) - 1).zeit_ms))
        neue_serie(m.anz_interfaces);

    if (m_anzahl == m_ring.size()) {
        m_anfang = (m_anfang + 1) % m_ring.size();
        --m_anzahl;
    }
    m_ring[(m_anfang + m_anzahl) % m_ring.size()] = m;
    ++m_anzahl;
    while (m_ring[m_anfang].zeit_ms < m.zeit_ms - max_alter_ms) {
        m_anfang = (m_anfang + 1) % m_ring.size();
        --m_anzahl;
    }

    if (!m_angehalten)
        bild_planen();
}

void Verlauf::bild_planen()
{
    // A hidden chart only stores; showing it paints anyway.
    if (isVisible() && !m_bildtakt.isActive())
        m_bildtakt.start();
}

const Messung &Verlauf::messung(int i) const
{
    return m_ring[(m_anfang + std::size_t(i)) % m_ring.size()];
}

QStringList Verlauf::reihen() const
{
    QStringList namen;
    if (m_anz == 0)
        return namen;
    for (int i = 0; i < 2 * m_anz; ++i)
        namen << QLatin1String(analognamen[std::size_t(i)]);
    for (int n = 1; n <= spuren(); ++n)
        namen << QStringLiteral("E%1").arg(n);
    return namen;
}

QList<QPointF> Verlauf::punkte(const QString &reihe) const
{
    QList<QPointF> liste;
    const int idx = reihe_index(reihe);
    if (idx < 0 || !reihen().contains(reihe))
        return liste;
    liste.reserve(int(m_anzahl));
    for (int i = 0; i < int(m_anzahl); ++i) {
        const Messung &m = messung(i);
        const double wert = idx >= 100 ? (m.rot[std::size_t(idx - 100)] ? 1.0 : 0.0)
                                       : double(m.analog[std::size_t(idx)]);
        liste.append({m.zeit_ms / 1000.0, wert});
    }
    return liste;
}

void Verlauf::setze_fenster(int sekunden)
{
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
    if (an) {
        // A copy, so the frozen picture keeps its oldest samples even when
        // the live history drops them.
        const Ansicht l = live();
        m_standbild.assign(l.a, l.a + l.na);
        m_standbild.insert(m_standbild.end(), l.b, l.b + l.nb);
    } else {
        m_standbild.clear();
        bild_planen();
    }
    emit angehalten_geaendert(an);
}

Verlauf::Ansicht Verlauf::live() const
{
    Ansicht v;
    const std::size_t bis_ende = std::min(m_anzahl, m_ring.size() - m_anfang);
    v.a = m_ring.data() + m_anfang;
    v.na = bis_ende;
    v.b = m_ring.data();
    v.nb = m_anzahl - bis_ende;
    return v;
}

Verlauf::Ansicht Verlauf::ansicht() const
{
    if (!m_angehalten)
        return live();
    Ansicht v;
    v.a = m_standbild.data();
    v.na = m_standbild.size();
    return v;
}

Verlauf::Raster Verlauf::raster() const
{
    const QFontMetrics fm(font());
    const int links = std::max(fm.horizontalAdvance(QStringLiteral("255")),
                               fm.horizontalAdvance(QStringLiteral("E16"))) + 14;
    const int rechts = 12;
    const int oben = fm.height() + 10;
    const int unten = fm.height() + 8;
    const int luecke = fm.height() / 2 + 4;
    const int breite = std::max(1, width() - links - rechts);
    const int hoehe = std::max(1, height() - oben - unten - luecke);

    Raster r;
    const int n = spuren();
    r.spur_h = std::max(4, hoehe * 55 / 100 / n);
    const int analog_h = std::max(10, hoehe - r.spur_h * n);
    r.analog = QRect(links, oben, breite, analog_h);
    r.digital = QRect(links, oben + analog_h + luecke, breite, r.spur_h * n);
    return r;
}

QRect Verlauf::analog_rechteck() const
{
    return raster().analog;
}

QRect Verlauf::spur_rechteck(int eingang) const
{
    const Raster r = raster();
    if (eingang < 1 || eingang > spuren())
        return {};
    return {r.digital.left(), r.digital.top() + (eingang - 1) * r.spur_h, r.digital.width(), r.spur_h};
}

QColor Verlauf::farbe(const QString &reihe)
{
    switch (reihe_index(reihe)) {
    case 0: return {0, 90, 200};
    case 1: return {220, 110, 0};
    case 2: return {0, 150, 60};
    case 3: return {160, 0, 160};
    case -1: return Qt::black;
    default: return {40, 40, 40};
    }
}

void Verlauf::paintEvent(QPaintEvent *)
{
    ++m_bilder;
    QPainter p(this);
    p.fillRect(rect(), hintergrund);
    const QFontMetrics fm(font());

    if (m_anz == 0) {
        p.setPen(schrift);
        p.drawText(rect(), Qt::AlignCenter, tr("Keine Daten – noch nicht verbunden"));
        return;
    }

    const Raster r = raster();
    const Ansicht v = ansicht();
    const std::int64_t fenster_ms = std::int64_t(m_fenster_s) * 1000;
    // Until the span is filled the traces grow from the left edge.
    const std::int64_t ende_ms = std::max(v.size() ? v[v.size() - 1].zeit_ms : 0, fenster_ms);
    const std::int64_t beginn_ms = ende_ms - fenster_ms;
    const double px_pro_ms = double(r.analog.width()) / double(fenster_ms);
    auto x_von = [&](std::int64_t ms) { return r.analog.left() + double(ms - beginn_ms) * px_pro_ms; };
    auto y_von = [&](int wert) { return r.analog.top() + (r.analog.height() - 1) * (255 - wert) / 255.0; };

    // The legend across the top.
    {
        int x = r.analog.left();
        const int y = fm.height() / 2 + 4;
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int i = 0; i < 2 * m_anz; ++i) {
            const QString name = QLatin1String(analognamen[std::size_t(i)]);
            p.setPen(QPen(farbe(name), 2));
            p.drawLine(x, y, x + 18, y);
            p.setPen(schrift);
            p.drawText(x + 22, y - fm.height() / 2, 200, fm.height(), Qt::AlignLeft | Qt::AlignVCenter, name);
            x += 22 + fm.horizontalAdvance(name) + 16;
        }
        p.fillRect(x, y - 5, 18, 10, hochfarbe());
        p.setPen(farbe(QStringLiteral("E1")));
        p.drawRect(x, y - 5, 18, 10);
        p.setPen(schrift);
        const QString rot = m_anz >= 2 ? tr("E1…E16: hoch = Lampe rot") : tr("E1…E8: hoch = Lampe rot");
        p.drawText(x + 22, y - fm.height() / 2, 400, fm.height(), Qt::AlignLeft | Qt::AlignVCenter, rot);
        if (m_angehalten) {
            p.drawText(QRect(0, 0, width() - 12, fm.height() + 8), Qt::AlignRight | Qt::AlignVCenter,
                       tr("angehalten"));
        }
    }

    // Time ticks and vertical grid through both plots.
    const int schritt_s = teilung_s(px_pro_ms * 1000, fm.horizontalAdvance(QStringLiteral("0000")) + 16);
    const std::int64_t schritt_ms = std::int64_t(schritt_s) * 1000;
    const int unterkante = r.digital.bottom() + 1;
    for (std::int64_t t = (beginn_ms + schritt_ms - 1) / schritt_ms * schritt_ms; t <= ende_ms; t += schritt_ms) {
        const int x = int(std::lround(x_von(t)));
        p.setPen(gitter);
        p.drawLine(x, r.analog.top(), x, r.analog.bottom());
        p.drawLine(x, r.digital.top(), x, r.digital.bottom());
        p.setPen(schrift);
        p.drawLine(x, unterkante, x, unterkante + 3);
        p.drawText(x - 40, unterkante + 4, 80, fm.height(), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(t / 1000));
    }
    // The unit in the corner, clear of the first tick's label.
    p.drawText(2, unterkante + 4, r.analog.left() - 10, fm.height(), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("t/s"));

    // Value ticks and horizontal grid of the analog plot.
    for (int wert : {0, 64, 128, 192, 255}) {
        const int y = int(std::lround(y_von(wert)));
        p.setPen(gitter);
        p.drawLine(r.analog.left(), y, r.analog.right(), y);
        p.setPen(schrift);
        p.drawLine(r.analog.left() - 3, y, r.analog.left() - 1, y);
        p.drawText(0, y - fm.height() / 2, r.analog.left() - 6, fm.height(), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(wert));
    }

    // The first sample drawn is the last one before the span, so a trace
    // enters from the left edge instead of starting inside.
    std::size_t erster = 0;
    {
        std::size_t lo = 0, hi = v.size();
        while (lo < hi) {
            const std::size_t mitte = (lo + hi) / 2;
            if (v[mitte].zeit_ms < beginn_ms)
                lo = mitte + 1;
            else
                hi = mitte;
        }
        erster = lo > 0 ? lo - 1 : 0;
    }
    const std::size_t anzahl = v.size() - std::min(erster, v.size());

    // The digital lanes: a light red fill where the lamp was red, the step
    // trace on top.
    p.setClipRect(r.digital);
    for (int n = 1; n <= spuren(); ++n) {
        const QRect spur(r.digital.left(), r.digital.top() + (n - 1) * r.spur_h, r.digital.width(), r.spur_h);
        const int rand = std::max(1, r.spur_h / 6);
        const double y_hoch = spur.top() + rand;
        const double y_tief = spur.bottom() - rand;
        const auto k = std::size_t(n - 1);
        QPolygonF stufen;
        stufen.reserve(int(anzahl) * 2 + 1);
        // One fill per stretch of red, not one per sample.
        bool rot_offen = false;
        double x_rot_ab = 0;
        auto rot_bis = [&](double x) {
            if (rot_offen && x > x_rot_ab)
                p.fillRect(QRectF(x_rot_ab, y_hoch, x - x_rot_ab, y_tief - y_hoch + 1), hochfarbe());
            rot_offen = false;
        };
        for (std::size_t i = erster; i < v.size(); ++i) {
            const double x = x_von(v[i].zeit_ms);
            const bool hoch = v[i].rot[k];
            if (i > erster && hoch != v[i - 1].rot[k]) {
                stufen << QPointF(x, v[i - 1].rot[k] ? y_hoch : y_tief);
                if (!hoch)
                    rot_bis(x);
            }
            if (hoch && !rot_offen) {
                rot_offen = true;
                x_rot_ab = x;
            }
            stufen << QPointF(x, hoch ? y_hoch : y_tief);
        }
        if (v.size() > 0)
            rot_bis(x_von(v[v.size() - 1].zeit_ms));
        p.setPen(QPen(farbe(QStringLiteral("E1")), 1));
        p.drawPolyline(stufen);
        p.setPen(gitter);
        p.drawLine(spur.left(), spur.bottom(), spur.right(), spur.bottom());
    }
    p.setClipping(false);
    p.setPen(schrift);
    for (int n = 1; n <= spuren(); ++n) {
        const QRect spur(0, r.digital.top() + (n - 1) * r.spur_h, r.digital.left() - 6, r.spur_h);
        p.drawText(spur, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("E%1").arg(n));
    }
    p.setPen(rahmen);
    p.drawRect(r.digital.adjusted(-1, -1, 0, 0));

    // The analog traces last, so no grid line covers them.
    p.setClipRect(r.analog.adjusted(0, -1, 0, 1));
    p.setRenderHint(QPainter::Antialiasing, true);
    QPolygonF linie;
    linie.reserve(int(anzahl));
    for (int kanal = 0; kanal < 2 * m_anz; ++kanal) {
        linie.clear();
        for (std::size_t i = erster; i < v.size(); ++i)
            linie << QPointF(x_von(v[i].zeit_ms), y_von(v[i].analog[std::size_t(kanal)]));
        p.setPen(QPen(farbe(QLatin1String(analognamen[std::size_t(kanal)])), 2, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPolyline(linie);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipping(false);
    p.setPen(rahmen);
    p.drawRect(r.analog.adjusted(-1, -1, 0, 0));

    if (v.size() == 0) {
        p.setPen(schrift);
        p.drawText(r.analog, Qt::AlignCenter, tr("Noch keine Messwerte"));
    }
}

bool Verlauf::bild_speichern(const QString &pfad, QString *fehler)
{
    const QImage bild = grab().toImage();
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

Verlaufsfenster::Verlaufsfenster(QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_verlauf(new Verlauf(this)),
      m_zeitraum(new QComboBox(this)),
      m_pause(new QPushButton(tr("Anhalten"), this)),
      m_speichern(new QPushButton(tr("Bild speichern…"), this))
{
    setWindowTitle(QStringLiteral("Verlauf – Bautrix USB"));

    m_zeitraum->addItem(tr("10 s"), 10);
    m_zeitraum->addItem(tr("60 s"), 60);
    m_zeitraum->addItem(tr("5 min"), 300);
    m_zeitraum->setCurrentIndex(m_zeitraum->findData(m_verlauf->fenster_s()));
    m_pause->setCheckable(true);

    auto *leiste = new QHBoxLayout;
    auto *beschriftung = new QLabel(tr("&Zeitraum:"), this);
    beschriftung->setBuddy(m_zeitraum);
    leiste->addWidget(beschriftung);
    leiste->addWidget(m_zeitraum);
    leiste->addWidget(m_pause);
    leiste->addStretch();
    leiste->addWidget(m_speichern);

    auto *spalte = new QVBoxLayout(this);
    spalte->addLayout(leiste);
    spalte->addWidget(m_verlauf, 1);

    connect(m_zeitraum, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_verlauf->setze_fenster(m_zeitraum->itemData(i).toInt()); });
    connect(m_pause, &QPushButton::toggled, m_verlauf, &Verlauf::anhalten);
    connect(m_verlauf, &Verlauf::angehalten_geaendert, m_pause, &QPushButton::setChecked);
    connect(m_speichern, &QPushButton::clicked, this, &Verlaufsfenster::speichern_fragen);
}

void Verlaufsfenster::neue_serie(int anz_interfaces)
{
    m_verlauf->neue_serie(anz_interfaces);
}

void Verlaufsfenster::speichern_fragen()
{
    QString ordner = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (ordner.isEmpty() || !QFileInfo(ordner).isDir())
        ordner = QDir::homePath();
    const QString vorschlag =
        QDir(ordner).filePath(QStringLiteral("verlauf-%1.png")
                                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    QString pfad = QFileDialog::getSaveFileName(this, tr("Bild speichern"), vorschlag, tr("PNG-Bild (*.png)"));
    if (pfad.isEmpty())
        return;
    if (QFileInfo(pfad).suffix().isEmpty())
        pfad += QStringLiteral(".png");
    speichern_nach(pfad);
}

bool Verlaufsfenster::speichern_nach(const QString &pfad)
{
    QString grund;
    if (m_verlauf->bild_speichern(pfad, &grund))
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Bild speichern"),
                    tr("Das Bild ließ sich nicht als %1 speichern.").arg(QDir::toNativeSeparators(pfad)),
                    QMessageBox::Ok, this);
    box.setInformativeText(grund);
    box.exec();
    return false;
}
