#include "window/werkzeuge.h"
#include "version.h"
#include "window/ablaufeditor.h"

#include "record/aufzeichnung.h"
#include "record/mappenschreiber.h"
#include "session/texte.h"
#include "window/anleitung.h"
#include "window/dateidialog.h"
#include "window/modelleditor.h"
#include "window/platz.h"
#include "window/statuszeile.h"
#include "window/stopptaste.h"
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
      m_status(new Statuszeile(fenster)),
      m_menueknopf(new QPushButton(QStringLiteral("Menü ▾"), fenster)),
      m_mappen(new Mappenschreiber(this))
{
    // Below the EX field, where neither width of the window has a control.
    m_marke->setObjectName(QStringLiteral("aufzeichnung_marke"));
    QPalette pal = m_marke->palette();
    pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
    m_marke->setPalette(pal);
    m_marke->setGeometry(16, 290, m_marke->sizeHint().width(), m_marke->sizeHint().height());
    m_marke->hide();
    zeile_legen();
    fenster->installEventFilter(this);

    connect(m_aufzeichnung, &Aufzeichnung::gestartet, this, [this] { marke_setzen(true); });
    connect(m_aufzeichnung, &Aufzeichnung::beendet, this, [this] {
        marke_setzen(false);
        // The CSV file is whole now: its workbook is written from it, off
        // this thread.
        if (m_mappe_ziel.isEmpty())
            return;
        m_mappen->schreiben(m_mappe_csv, m_mappe_ziel, {m_mappe_beginn, m_mappe_modell});
        m_mappe_ziel.clear();
    });
    connect(m_mappen, &Mappenschreiber::fertig, this, [this](const QString &xlsx, const QString &fehler) {
        if (fehler.isEmpty())
            m_status->hinweis(QStringLiteral("Arbeitsmappe geschrieben: %1").arg(QDir::toNativeSeparators(xlsx)),
                              false);
        else
            m_status->hinweis(QStringLiteral("Arbeitsmappe nicht geschrieben: %1").arg(fehler), true);
    });
    // While connected a box would stand in the way of the panel; the line
    // keeps the notice until the next click.
    connect(m_aufzeichnung, &Aufzeichnung::fehlgeschlagen, this, [this](const QString &grund) {
        m_status->hinweis(QStringLiteral("Aufzeichnung beendet, nicht weiter schreibbar: %1").arg(grund), true);
    });
    m_verlauf->melden_ueber([this](const QString &text) { m_status->hinweis(text, true); });
    if (bxsession::Sitzung *s = fenster->sitzung()) {
        // The chart names what the model names, from the moment it is set.
        const auto modell_zeigen = [this, s] {
            const std::shared_ptr<const bxsession::Modell> m = s->modell();
            m_verlauf->verlauf()->modell_setzen(m);
            m_status->modell(m->leer() ? QString() : m->name.isEmpty() ? QStringLiteral("ohne Namen") : m->name);
        };
        modell_zeigen();
        connect(s, &bxsession::Sitzung::modell_geaendert, this, modell_zeigen);
        connect(
            s, &bxsession::Sitzung::gestoppt, this,
            [this, s](bxsession::Ursache ursache, const QList<int> &motoren, const QList<bxsession::Sperre> &sperren) {
                // The user's own key needs no attention; every other cause does.
                m_status->hinweis(bxsession::stopp_text(ursache, motoren, *s->modell(), sperren),
                                  !bxsession::von_person(ursache));
            });
    }
    auto *verlauf_taste = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), fenster);
    connect(verlauf_taste, &QShortcut::activated, this, &Werkzeuge::verlauf_zeigen);

    // Top right, above the port fields at either width: the row of the
    // hidden check box has room to its right.
    m_menueknopf->setObjectName(QStringLiteral("b_menue"));
    m_menueknopf->setToolTip(QStringLiteral(
        "Verlauf, Aufzeichnung, Modell, Ablauf, Alle Motoren aus, Anleitung (F1); auch per Rechtsklick"));
    m_menueknopf->setFocusPolicy(Qt::TabFocus);
    menueknopf_setzen();
    connect(m_menueknopf, &QPushButton::clicked, this, &Werkzeuge::menue_zeigen);
    // As application-wide as F12, and as F12 a key of its own: the two
    // filters each take only their key.
    new Stopptaste(
        anleitung_taste, [this] { anleitung_zeigen(); }, this);

    connect(fenster, &TF_BXUSB::gemessen, this, &Werkzeuge::gemessen);
    connect(fenster, &TF_BXUSB::verbindung_neu, this, &Werkzeuge::verbindung_neu);
    connect(fenster, &TF_BXUSB::verbindung_beendet, this, &Werkzeuge::verbindung_beendet);
}

void Werkzeuge::menueknopf_setzen()
{
    // Right-aligned with "Alle Motoren aus", and clear of "Zwei Interfaces"
    // at the narrow width.
    constexpr int breite = 64;
    m_menueknopf->setGeometry(m_fenster->width() - 8 - breite, 3, breite, 24);
}

void Werkzeuge::menue_zeigen()
{
    menue_erstellen()->popup(m_menueknopf->mapToGlobal(QPoint(0, m_menueknopf->height())));
}

Anleitungsfenster *Werkzeuge::anleitung_zeigen()
{
    Anleitungsfenster *f = nullptr;
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != m_fenster) {
        f = modal->findChild<Anleitungsfenster *>(QString(), Qt::FindDirectChildrenOnly);
        if (!f) {
            f = new Anleitungsfenster(modal);
            f->setAttribute(Qt::WA_DeleteOnClose);
        }
    } else {
        if (!m_anleitung) {
            m_anleitung = new Anleitungsfenster(m_fenster);
            neben_legen(m_anleitung, m_fenster, m_anleitung->size(), QSize(420, 360));
        }
        f = m_anleitung;
    }
    f->show();
    f->raise();
    f->activateWindow();
    return f;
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
    // The chart keeps its traces.
    m_status->getrennt();
}

void Werkzeuge::gemessen(const bxsession::Messung &m)
{
    m_verlauf->hinzufuegen(m);
    m_status->zyklus(m);
}

void Werkzeuge::verlauf_zeigen()
{
    m_verlauf->zeigen_neben(m_fenster);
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
    return QDir(ablage_ordner())
        .filePath(QStringLiteral("bautrix-%1.csv").arg(jetzt.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

QString Werkzeuge::aufzeichnung_filter()
{
    return QStringLiteral("CSV-Dateien (*.csv);;%1;;%2;;Alle Dateien (*)").arg(excel_filter(), mappe_filter());
}

QString Werkzeuge::mappe_filter()
{
    return QStringLiteral("Arbeitsmappe (.xlsx) (*.xlsx)");
}

const QString Werkzeuge::namen_option
    = QStringLiteral("Erste Zeile mit den Namen des Modells (z. B. „Kabine“ statt „M1“)");

QString Werkzeuge::excel_filter()
{
    return QStringLiteral("CSV für Excel (Semikolon, Dezimalkomma) (*.csv)");
}

void Werkzeuge::aufzeichnung_fragen()
{
    QString typ;
    bool namen = m_aufzeichnung->kopf_mit_namen();
    const QString pfad = speichern_fragen_dialog(m_fenster, QStringLiteral("Aufzeichnung starten"),
                                                 vorschlag(QDateTime::currentDateTime()), aufzeichnung_filter(),
                                                 QStringLiteral("csv"), &typ, namen_option, &namen);
    if (pfad.isEmpty())
        return;
    m_aufzeichnung->kopf_mit_namen(namen);
    QString grund;
    // The dialog has asked before replacing a file.
    Aufzeichnung::Einstellung e;
    e.vorhanden = Aufzeichnung::Vorhanden::ueberschreiben;
    if (typ == excel_filter())
        e.format = bxsession::Csvformat::excel;
    QString csv = pfad;
    QString xlsx;
    if (typ == mappe_filter()) {
        // The recording itself stays the CSV file, written line by line,
        // and the workbook gets the same name with .xlsx, whichever of the
        // two the name was given with. The dialog asked about the name
        // chosen only, so an existing file of the other name is refused.
        const QFileInfo info(pfad);
        const bool bekannt = info.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0
            || info.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
        const QString basis = info.dir().filePath(bekannt ? info.completeBaseName() : info.fileName());
        csv = basis + QStringLiteral(".csv");
        xlsx = basis + QStringLiteral(".xlsx");
        e.vorhanden = QFileInfo(csv).absoluteFilePath() == info.absoluteFilePath()
            ? Aufzeichnung::Vorhanden::ueberschreiben
            : Aufzeichnung::Vorhanden::ablehnen;
    }
    if (!m_aufzeichnung->starten(csv, e, &grund)) {
        QMessageBox::warning(m_fenster, QStringLiteral("Aufzeichnung"),
                             QStringLiteral("Die Aufzeichnung lässt sich nicht starten:\n%1").arg(grund));
        return;
    }
    if (!xlsx.isEmpty()) {
        m_mappe_ziel = xlsx;
        m_mappe_csv = csv;
        m_mappe_beginn = QDateTime::currentDateTime();
        const bxsession::Sitzung *s = m_fenster->sitzung();
        m_mappe_modell = s ? s->modell()->name : QString();
    }
}

void Werkzeuge::arbeitsmappe_fragen()
{
    const QString csv = oeffnen_fragen_dialog(m_fenster, QStringLiteral("Aufzeichnung als Arbeitsmappe"),
                                              QFileInfo(vorschlag(QDateTime::currentDateTime())).path(),
                                              QStringLiteral("Aufzeichnungen (*.csv);;Alle Dateien (*)"));
    if (csv.isEmpty())
        return;
    const QString xlsx = speichern_fragen_dialog(m_fenster, QStringLiteral("Arbeitsmappe speichern"),
                                                 arbeitsmappe::name_fuer(csv), mappe_filter(), QStringLiteral("xlsx"));
    if (xlsx.isEmpty())
        return;
    m_status->hinweis(QStringLiteral("Arbeitsmappe wird geschrieben: %1").arg(QDir::toNativeSeparators(xlsx)), false);
    m_mappen->schreiben(csv, xlsx, {});
}

QString Werkzeuge::anleitung(const QString &programmordner)
{
    // Where the package puts it beside the program; nothing of the machine
    // that built it.
    const QString installiert
        = QDir(programmordner).absoluteFilePath(QStringLiteral("../" BXUSB_DOCDIR_RELATIV "/anleitung.md"));
    if (QFileInfo(installiert).isFile())
        return QDir::cleanPath(installiert);
    return {};
}

void Werkzeuge::ueber_zeigen()
{
    const QString datei = anleitung(QCoreApplication::applicationDirPath());
    QMessageBox::about(
        m_fenster, QStringLiteral("Über Bautrix USB"),
        QStringLiteral("<p><b>Bautrix USB %1</b></p>"
                       "<p>Pult für ein oder zwei USB-Interfaces: vier Motoren, acht digitale und zwei "
                       "analoge Eingänge je Interface.</p>"
                       "<p>Die Anleitung öffnet F1 oder „Anleitung“ im Menü.%2</p>"
                       "<p>Lizenz: MIT</p>")
            .arg(QStringLiteral(BXUSB_VERSION),
                 datei.isEmpty()
                     ? QString()
                     : QStringLiteral("<br>Als Datei: %1").arg(QDir::toNativeSeparators(datei).toHtmlEscaped())));
}

void Werkzeuge::zeile_legen()
{
    // Between the mark and "Alle Motoren aus", in the same row.
    const int links = m_marke->geometry().right() + 9;
    const QRect knopf = m_fenster->b_alle_aus->geometry();
    m_status->setGeometry(links, 290, knopf.x() - 8 - links, m_marke->height());
    // The wider panel has room right of the button, up to "2. Interface":
    // the figures go there, and a notice no longer hides them.
    const bool zwei = m_fenster->rect().contains(m_fenster->Label6->geometry());
    const int rechts = knopf.right() + 9;
    m_status->zahlen_ort_setzen(zwei ? QRect(rechts, 290, m_fenster->Label6->x() - 8 - rechts, m_marke->height())
                                     : QRect());
}

bool Werkzeuge::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_fenster && event->type() == QEvent::Resize) {
        zeile_legen();
        menueknopf_setzen();
    }
    return QObject::eventFilter(watched, event);
}

Modelleditor *Werkzeuge::modelleditor()
{
    if (!m_editor)
        m_editor = new Modelleditor(m_fenster->sitzung(), m_fenster);
    return m_editor;
}

void Werkzeuge::modell_bearbeiten()
{
    modelleditor()->zeigen();
}

Ablaufeditor *Werkzeuge::ablauf_zeigen()
{
    if (!m_ablaufeditor) {
        m_ablaufeditor = new Ablaufeditor(m_fenster, m_spieler);
        // Beside the panel: teach-in needs its lamps and groups in sight.
        neben_legen(m_ablaufeditor, m_fenster, m_ablaufeditor->size(), QSize(420, 360));
    }
    m_ablaufeditor->show();
    m_ablaufeditor->raise();
    m_ablaufeditor->activateWindow();
    return m_ablaufeditor;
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
    menue->addAction(QStringLiteral("Aufzeichnung als Arbeitsmappe…"), this, &Werkzeuge::arbeitsmappe_fragen);
    menue->addAction(QStringLiteral("Modell…"), this, &Werkzeuge::modell_bearbeiten);
    QAction *aus = menue->addAction(QStringLiteral("Alle Motoren aus"), m_fenster,
                                    [this] { m_fenster->alle_motoren_aus(bxsession::Ursache::menue); });
    // Shown beside the entry; the key itself works everywhere (stopptaste.h).
    aus->setShortcut(QKeySequence(TF_BXUSB::alle_aus_taste));
    aus->setEnabled(m_fenster->verbunden);
    if (m_spieler)
        menue->addAction(QStringLiteral("Ablauf…"), this, &Werkzeuge::ablauf_zeigen);
    if (m_fernsteuerung.zustand) {
        menue->addSeparator();
        menue->addAction(m_fernsteuerung.zustand())->setEnabled(false);
        QAction *erlauben = menue->addAction(QStringLiteral("Steuern durch Programme erlauben"));
        erlauben->setCheckable(true);
        erlauben->setChecked(m_fernsteuerung.erlaubt());
        connect(erlauben, &QAction::toggled, this, [f = m_fernsteuerung](bool an) { f.erlauben(an); });
    }
    if (m_bruecke.schalter.zustand) {
        menue->addSeparator();
        menue->addAction(m_bruecke.schalter.zustand())->setEnabled(false);
        QAction *erlauben = menue->addAction(QStringLiteral("Scratch im Browser erlauben"));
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
    if (m_klasse) {
        menue->addSeparator();
        menue->addAction(QStringLiteral("Klasse…"), this, [f = m_klasse] { f(); });
    }
    menue->addSeparator();
    QAction *anleitung_aktion = menue->addAction(QStringLiteral("Anleitung"), this, [this] { anleitung_zeigen(); });
    anleitung_aktion->setShortcut(QKeySequence(anleitung_taste));
    menue->addAction(QStringLiteral("Über Bautrix USB…"), this, &Werkzeuge::ueber_zeigen);
    menue->addAction(QStringLiteral("Über Qt…"), qApp, &QApplication::aboutQt);
    return menue;
}

} // namespace bxwindow
