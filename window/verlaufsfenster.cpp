#include "window/verlaufsfenster.h"

#include "window/dateidialog.h"
#include "window/dateiverlauf.h"
#include "window/platz.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace bxwindow {

namespace {

const QString schluessel_ort = QStringLiteral("verlauf/geometrie");
const QString schluessel_zeitraum = QStringLiteral("verlauf/zeitraum_s");

} // namespace

Verlaufsfenster::Verlaufsfenster(QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_verlauf(new Verlauf(this)),
      m_zeitraum(new QComboBox(this)),
      m_pause(new QPushButton(tr("Anhalten"), this)),
      m_speichern(new QPushButton(tr("Bild speichern…"), this)),
      m_oeffnen(new QPushButton(tr("Aufzeichnung öffnen…"), this))
{
    setWindowTitle(QStringLiteral("Verlauf – Bautrix USB"));

    m_zeitraum->addItem(tr("10 s"), 10);
    m_zeitraum->addItem(tr("60 s"), 60);
    m_zeitraum->addItem(tr("5 min"), 300);
    m_pause->setCheckable(true);

    auto *leiste = new QHBoxLayout;
    auto *beschriftung = new QLabel(tr("&Zeitraum:"), this);
    beschriftung->setBuddy(m_zeitraum);
    leiste->addWidget(beschriftung);
    leiste->addWidget(m_zeitraum);
    leiste->addWidget(m_pause);
    leiste->addStretch();
    leiste->addWidget(m_oeffnen);
    leiste->addWidget(m_speichern);

    auto *spalte = new QVBoxLayout(this);
    spalte->addLayout(leiste);
    spalte->addWidget(m_verlauf, 1);

    const QSettings einstellungen;
    const int gemerkt = m_zeitraum->findData(einstellungen.value(schluessel_zeitraum, 60).toInt());
    m_verlauf->zeitraum_setzen(m_zeitraum->itemData(gemerkt >= 0 ? gemerkt : 1).toInt());
    m_zeitraum->setCurrentIndex(m_zeitraum->findData(m_verlauf->fenster_s()));
    m_platziert = restoreGeometry(einstellungen.value(schluessel_ort).toByteArray());

    connect(m_zeitraum, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_verlauf->zeitraum_setzen(m_zeitraum->itemData(i).toInt()); });
    connect(m_pause, &QPushButton::toggled, m_verlauf, &Verlauf::anhalten);
    connect(m_verlauf, &Verlauf::angehalten_geaendert, m_pause, &QPushButton::setChecked);
    connect(m_speichern, &QPushButton::clicked, this, &Verlaufsfenster::speichern_fragen);
    connect(m_oeffnen, &QPushButton::clicked, this, [this] {
        const QString pfad = oeffnen_fragen_dialog(this, tr("Aufzeichnung öffnen"), ablage_ordner(),
                                                   tr("Aufzeichnung (*.csv);;Alle Dateien (*)"));
        if (!pfad.isEmpty())
            aufzeichnung_oeffnen(pfad);
    });
}

Dateiverlaufsfenster *Verlaufsfenster::aufzeichnung_oeffnen(const QString &pfad)
{
    // A window of its own for each recording, owned by the panel so it
    // closes with it; placed beside the panel as the other windows are.
    QWidget *panel = parentWidget() ? parentWidget()->window() : this;
    auto *fenster = new Dateiverlaufsfenster(panel);
    fenster->zeigen_neben(panel);
    fenster->oeffnen(pfad);
    return fenster;
}

Verlaufsfenster::~Verlaufsfenster()
{
    if (m_platziert)
        einstellungen_sichern();
}

void Verlaufsfenster::einstellungen_sichern() const
{
    QSettings einstellungen;
    einstellungen.setValue(schluessel_ort, saveGeometry());
    einstellungen.setValue(schluessel_zeitraum, m_verlauf->fenster_s());
}

void Verlaufsfenster::closeEvent(QCloseEvent *event)
{
    einstellungen_sichern();
    QWidget::closeEvent(event);
}

QRect Verlaufsfenster::platz_neben(const QRect &neben, const QSize &groesse, const QSize &kleinste,
                                   const QRect &bildschirm)
{
    return bxwindow::platz_neben(neben, groesse, kleinste, bildschirm);
}

void Verlaufsfenster::zeigen_neben(QWidget *panel)
{
    // Where it was last time, unless that is over the panel (wider now,
    // with two interfaces) or off the screen's free area.
    const QScreen *s = panel->screen();
    const bool im_weg = m_platziert && !isVisible()
        && (frameGeometry().intersects(panel->frameGeometry())
            || (s && !s->availableGeometry().contains(frameGeometry())));
    if (!m_platziert || im_weg) {
        neben_legen(this, panel, m_platziert ? size() : sizeHint(), minimumSizeHint());
        m_platziert = true;
    }
    show();
    raise();
    activateWindow();
}

QString Verlaufsfenster::vorschlag(const QDateTime &jetzt)
{
    return QDir(ablage_ordner())
        .filePath(QStringLiteral("verlauf-%1.png").arg(jetzt.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

void Verlaufsfenster::speichern_fragen()
{
    const QString pfad = speichern_fragen_dialog(this, tr("Bild speichern"), vorschlag(QDateTime::currentDateTime()),
                                                 tr("PNG-Bild (*.png)"), QStringLiteral("png"));
    if (!pfad.isEmpty())
        speichern_nach(pfad);
}

bool Verlaufsfenster::speichern_nach(const QString &pfad)
{
    QString grund;
    if (m_verlauf->bild_speichern(pfad, &grund))
        return true;
    const QString text = tr("Das Bild ließ sich nicht als %1 speichern.").arg(QDir::toNativeSeparators(pfad));
    if (m_melden) {
        m_melden(grund.isEmpty() ? text : text + QLatin1Char(' ') + grund);
        return false;
    }
    QMessageBox box(QMessageBox::Warning, tr("Bild speichern"), text, QMessageBox::Ok, this);
    box.setInformativeText(grund);
    box.exec();
    return false;
}

} // namespace bxwindow
