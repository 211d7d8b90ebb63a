#include "window/werkzeuge.h"
#include "version.h"

#include "record/aufzeichnung.h"
#include "session/texte.h"
#include "window/dateidialog.h"
#include "window/statuszeile.h"
#include "window/unit1.h"
#include "window/verlaufsfenster.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>

namespace bxwindow {

Werkzeuge::Werkzeuge(TF_BXUSB *fenster, Aufzeichnung *aufzeichnung)
    : QObject(fenster),
      m_fenster(fenster),
      m_verlauf(new Verlaufsfenster(fenster)),
      m_aufzeichnung(aufzeichnung),
      m_marke(new QLabel(QStringLiteral("● Aufzeichnung"), fenster)),
      m_status(new Statuszeile(fenster))
{
    // Below the EX field, where neither width of the window has a control.
    m_marke->setObjectName(QStringLiteral("aufzeichnung_marke"));
    QPalette pal = m_marke->palette();
    pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
    m_marke->setPalette(pal);
    m_marke->setGeometry(16, 290, m_marke->sizeHint().width(), m_marke->sizeHint().height());
    m_marke->hide();
    // Between the mark and "Alle Motoren aus", in the same row.
    const int links = m_marke->geometry().right() + 9;
    m_status->setGeometry(links, 290, fenster->b_alle_aus->x() - 8 - links, m_marke->height());

    connect(m_aufzeichnung, &Aufzeichnung::gestartet, this, [this] { marke_setzen(true); });
    connect(m_aufzeichnung, &Aufzeichnung::beendet, this, [this] { marke_setzen(false); });
    // While connected a box would stand in the way of the panel; the line
    // keeps the notice until the next click.
    connect(m_aufzeichnung, &Aufzeichnung::fehlgeschlagen, this, [this](const QString &grund) {
        m_status->hinweis(QStringLiteral("Aufzeichnung beendet, nicht weiter schreibbar: %1").arg(grund), true);
    });
    m_verlauf->melden_ueber([this](const QString &text) { m_status->hinweis(text, true); });
    if (bxsession::Sitzung *s = fenster->sitzung())
        connect(s, &bxsession::Sitzung::gestoppt, this, [this](bxsession::Ursache ursache, const QList<int> &motoren) {
            // The user's own key needs no attention; every other cause does.
            m_status->hinweis(bxsession::stopp_text(ursache, motoren), ursache != bxsession::Ursache::taste);
        });
    auto *verlauf_taste = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), fenster);
    connect(verlauf_taste, &QShortcut::activated, this, &Werkzeuge::verlauf_zeigen);

    connect(fenster, &TF_BXUSB::gemessen, this, &Werkzeuge::gemessen);
    connect(fenster, &TF_BXUSB::verbindung_neu, this, &Werkzeuge::verbindung_neu);
    connect(fenster, &TF_BXUSB::verbindung_beendet, this, &Werkzeuge::verbindung_beendet);
}

void Werkzeuge::marke_setzen(bool an)
{
    m_status->aufzeichnung(an ? m_aufzeichnung->pfad() : QString());
    m_marke->setToolTip(an ? QDir::toNativeSeparators(m_aufzeichnung->pfad()) : QString());
    m_marke->setVisible(an);
}

void Werkzeuge::verbindung_neu(int anz)
{
    m_status->verbunden();
    m_verlauf->neue_serie(anz);
}

void Werkzeuge::verbindung_beendet()
{
    // The chart keeps its traces; the window's recording is of one
    // connection.
    m_aufzeichnung->beenden();
    m_status->getrennt();
}

void Werkzeuge::gemessen(const bxsession::Messung &m)
{
    m_verlauf->hinzufuegen(m);
    m_status->zyklus(m);
}

void Werkzeuge::verlauf_zeigen()
{
    m_verlauf->zeigen_neben(m_fenster->frameGeometry());
}

bool Werkzeuge::aufzeichnung_starten(const QString &pfad, QString *fehler, bool ueberschreiben)
{
    return aufzeichnung_starten_roh(QFile::encodeName(pfad), fehler, ueberschreiben);
}

bool Werkzeuge::aufzeichnung_starten_roh(const QByteArray &pfad, QString *fehler, bool ueberschreiben)
{
    return m_aufzeichnung->starten_roh(pfad, ueberschreiben, fehler);
}

void Werkzeuge::aufzeichnung_beenden()
{
    m_aufzeichnung->beenden();
}

QString Werkzeuge::vorschlag(const QDateTime &jetzt)
{
    QString ordner = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (ordner.isEmpty() || !QFileInfo(ordner).isDir())
        ordner = QDir::homePath();
    return QDir(ordner).filePath(
        QStringLiteral("bautrix-%1.csv").arg(jetzt.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

void Werkzeuge::aufzeichnung_fragen()
{
    const QString pfad = speichern_fragen_dialog(
        m_fenster, QStringLiteral("Aufzeichnung starten"), vorschlag(QDateTime::currentDateTime()),
        QStringLiteral("CSV-Dateien (*.csv);;Alle Dateien (*)"), QStringLiteral("csv"));
    if (pfad.isEmpty())
        return;
    QString grund;
    if (!aufzeichnung_starten(pfad, &grund, true))
        QMessageBox::warning(m_fenster, QStringLiteral("Aufzeichnung"),
                             QStringLiteral("Die Aufzeichnung lässt sich nicht starten:\n%1").arg(grund));
}

QString Werkzeuge::anleitung(const QString &programmordner)
{
    // Where the package puts it beside the program; nothing of the machine
    // that built it.
    const QString installiert
        = QDir(programmordner).absoluteFilePath(QStringLiteral("../" BXUSB_DOCDIR_RELATIV "/README.md"));
    if (QFileInfo(installiert).isFile())
        return QDir::cleanPath(installiert);
    return {};
}

void Werkzeuge::ueber_zeigen()
{
    QMessageBox::about(
        m_fenster, QStringLiteral("Über Bautrix USB"),
        QStringLiteral("<p><b>Bautrix USB %1</b></p>"
                       "<p>Schalttafel für ein oder zwei USB-Interfaces: vier Motoren, acht digitale und zwei "
                       "analoge Eingänge je Interface.</p>"
                       "<p>Lizenz: MIT</p>%2")
            .arg(QStringLiteral(BXUSB_VERSION),
                 anleitung(QCoreApplication::applicationDirPath()).isEmpty()
                     ? QString()
                     : QStringLiteral("<p>Anleitung: %1</p>")
                           .arg(QDir::toNativeSeparators(anleitung(QCoreApplication::applicationDirPath()))
                                    .toHtmlEscaped())));
}

void Werkzeuge::bruecke_anbinden(Bruecke b)
{
    m_bruecke = std::move(b);
    bruecke_zeigen();
}

void Werkzeuge::bruecke_zeigen()
{
    if (!m_bruecke.code)
        return;
    m_status->bruecke(m_bruecke.code());
}

QMenu *Werkzeuge::menue_erstellen()
{
    auto *menue = new QMenu(m_fenster);
    menue->setAttribute(Qt::WA_DeleteOnClose);
    QAction *verlauf_aktion = menue->addAction(QStringLiteral("Verlauf anzeigen"), this, &Werkzeuge::verlauf_zeigen);
    verlauf_aktion->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    if (m_aufzeichnung->laeuft())
        menue->addAction(QStringLiteral("Aufzeichnung beenden"), this, &Werkzeuge::aufzeichnung_beenden);
    else
        menue->addAction(QStringLiteral("Aufzeichnung starten…"), this, &Werkzeuge::aufzeichnung_fragen);
    QAction *aus = menue->addAction(QStringLiteral("Alle Motoren aus"), m_fenster, &TF_BXUSB::alle_motoren_aus);
    // Shown beside the entry; the key itself works everywhere (stopptaste.h).
    aus->setShortcut(QKeySequence(TF_BXUSB::alle_aus_taste));
    aus->setEnabled(m_fenster->verbunden);
    if (m_fernsteuerung.zustand) {
        menue->addSeparator();
        menue->addAction(m_fernsteuerung.zustand())->setEnabled(false);
        QAction *erlauben = menue->addAction(QStringLiteral("Fernsteuerung erlauben"));
        erlauben->setCheckable(true);
        erlauben->setChecked(m_fernsteuerung.erlaubt());
        connect(erlauben, &QAction::toggled, this, [f = m_fernsteuerung](bool an) { f.erlauben(an); });
    }
    if (m_bruecke.schalter.zustand) {
        menue->addSeparator();
        menue->addAction(m_bruecke.schalter.zustand())->setEnabled(false);
        QAction *erlauben = menue->addAction(QStringLiteral("Browser-Brücke erlauben"));
        erlauben->setCheckable(true);
        erlauben->setChecked(m_bruecke.schalter.erlaubt());
        connect(erlauben, &QAction::toggled, this, [this](bool an) {
            m_bruecke.schalter.erlauben(an);
            bruecke_zeigen();
            // A port already taken: said in the line, and the panel goes
            // on without the bridge.
            if (an && !m_bruecke.schalter.erlaubt())
                m_status->hinweis(m_bruecke.schalter.zustand(), true);
        });
    }
    menue->addSeparator();
    menue->addAction(QStringLiteral("Über Bautrix USB…"), this, &Werkzeuge::ueber_zeigen);
    menue->addAction(QStringLiteral("Über Qt…"), qApp, &QApplication::aboutQt);
    return menue;
}

} // namespace bxwindow
