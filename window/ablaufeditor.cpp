#include "window/ablaufeditor.h"

#include "window/dateidialog.h"
#include "window/lampe.h"
#include "window/motorgruppe.h"
#include "window/statuszeile.h"
#include "window/unit1.h"
#include "window/werkzeuge.h"

#include "session/dateiinhalt.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace bxwindow {

namespace {

const QString filter = QStringLiteral("Abläufe (*.txt);;Alle Dateien (*)");
const QString aufnahme_text = QStringLiteral("Aufnehmen");
const QString aufnahme_ende_text = QStringLiteral("Aufnahme beenden");
const QString aufnahme_hinweis
    = QStringLiteral("Aufnahme: jede Änderung an den Motoren wird ein Schritt, ein Klick auf eine Lampe "
                     "wartet auf deren anderen Zustand.");

} // namespace

Ablaufeditor::Ablaufeditor(TF_BXUSB *fenster, bxablauf::Spieler *spieler)
    : QWidget(fenster, Qt::Window),
      m_fenster(fenster),
      m_spieler(spieler),
      m_liste(new QListWidget(this)),
      m_zeile(new QLineEdit(this)),
      m_meldung(new QLabel(this)),
      m_aufnehmen(new QPushButton(this)),
      m_start(new QPushButton(QStringLiteral("Start"), this)),
      m_stopp(new QPushButton(QStringLiteral("Stopp"), this))
{
    setObjectName(QStringLiteral("ablaufeditor"));
    setWindowTitle(QStringLiteral("Ablauf"));
    m_zeile->setPlaceholderText(QStringLiteral("z. B. motoren r--- oder warte bis E3 = 1 höchstens 15"));
    m_meldung->setWordWrap(true);
    // Every row as high as the first: marking a step re-measures no other
    // row, so a step costs the same in a long file as in a short one.
    m_liste->setUniformItemSizes(true);
    // Room for a notice of three lines from the start: one that comes or
    // goes moves no button, so a second click lands where the first did.
    m_meldung->setMinimumHeight(3 * m_meldung->fontMetrics().lineSpacing());
    m_meldung->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_aufnehmen->setCheckable(true);
    // The label says what a click does, and is as wide for either.
    m_aufnehmen->setText(aufnahme_ende_text);
    m_aufnehmen->setMinimumWidth(m_aufnehmen->sizeHint().width());
    m_aufnehmen->setText(aufnahme_text);

    auto *schritte = new QHBoxLayout;
    const std::initializer_list<std::pair<QString, void (Ablaufeditor::*)()>> knoepfe {
        {QStringLiteral("Hinzufügen"), &Ablaufeditor::hinzufuegen},
        {QStringLiteral("Ändern"), &Ablaufeditor::aendern},
        {QStringLiteral("Löschen"), &Ablaufeditor::loeschen}};
    for (const auto &[text, was] : knoepfe) {
        auto *k = new QPushButton(text, this);
        connect(k, &QPushButton::clicked, this, was);
        schritte->addWidget(k);
    }
    auto *hoch = new QPushButton(QStringLiteral("Früher"), this);
    auto *runter = new QPushButton(QStringLiteral("Später"), this);
    hoch->setToolTip(QStringLiteral("Die gewählte Zeile eine Zeile früher ausführen"));
    runter->setToolTip(QStringLiteral("Die gewählte Zeile eine Zeile später ausführen"));
    connect(hoch, &QPushButton::clicked, this, [this] { verschieben(-1); });
    connect(runter, &QPushButton::clicked, this, [this] { verschieben(1); });
    schritte->addWidget(hoch);
    schritte->addWidget(runter);

    auto *datei = new QHBoxLayout;
    auto *laden_k = new QPushButton(QStringLiteral("Laden…"), this);
    auto *speichern_k = new QPushButton(QStringLiteral("Speichern unter…"), this);
    connect(laden_k, &QPushButton::clicked, this, &Ablaufeditor::laden_fragen);
    connect(speichern_k, &QPushButton::clicked, this, &Ablaufeditor::speichern_fragen);
    datei->addWidget(m_aufnehmen);
    datei->addWidget(laden_k);
    datei->addWidget(speichern_k);
    datei->addStretch();
    datei->addWidget(m_start);
    datei->addWidget(m_stopp);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_liste);
    layout->addWidget(m_zeile);
    layout->addLayout(schritte);
    layout->addLayout(datei);
    layout->addWidget(m_meldung);
    resize(460, 420);

    connect(m_liste, &QListWidget::currentTextChanged, m_zeile, &QLineEdit::setText);
    connect(m_zeile, &QLineEdit::returnPressed, this, &Ablaufeditor::hinzufuegen);
    connect(m_aufnehmen, &QPushButton::toggled, this, &Ablaufeditor::aufnehmen);
    connect(m_start, &QPushButton::clicked, this, &Ablaufeditor::starten);
    connect(m_stopp, &QPushButton::clicked, this, &Ablaufeditor::stoppen);
    if (m_spieler) {
        using bxablauf::Spieler;
        connect(m_spieler, &Spieler::schritt, this, &Ablaufeditor::markieren);
        connect(m_spieler, &Spieler::beendet, this, &Ablaufeditor::beendet);
        connect(m_spieler, &Spieler::gestartet, this, [this](const bxsession::Auftraggeber &wer) {
            if (wer == bxsession::Auftraggeber {})
                m_laeuft = true;
            // The old run's end no longer holds while a new one goes.
            if (!m_ende_text.isEmpty()) {
                m_fenster->werkzeuge()->statuszeile()->hinweis_zuruecknehmen(m_ende_text);
                if (m_meldung->text() == m_ende_text)
                    sagen({});
                m_ende_text.clear();
            }
            knoepfe_zeigen();
        });
        connect(m_spieler, &Spieler::abgelehnt, this,
                [this](const bxsession::Auftraggeber &wer, bxablauf::Ablehnung, const QString &text, int) {
                    if (wer == bxsession::Auftraggeber {})
                        sagen(text);
                });
    }
    knoepfe_zeigen();
}

QString Ablaufeditor::text() const
{
    QString t;
    for (int i = 0; i < m_liste->count(); ++i)
        t += m_liste->item(i)->text() + QLatin1Char('\n');
    return t;
}

void Ablaufeditor::text_setzen(const QString &text)
{
    m_liste->clear();
    QStringList zeilen = text.split(QLatin1Char('\n'));
    if (!zeilen.isEmpty() && zeilen.constLast().isEmpty())
        zeilen.removeLast();
    for (QString &z : zeilen) {
        if (z.endsWith(QLatin1Char('\r')))
            z.chop(1);
        m_liste->addItem(z);
    }
    markieren(0);
}

bool Ablaufeditor::laden(const QString &pfad, QString *fehler)
{
    // Checked as a run would check it; shown even with an error, which
    // says its line, so that it can be mended here.
    const bxablauf::Gelesen g = bxablauf::datei_lesen(pfad, *m_fenster->sitzung()->modell());
    // Read as the check read it: never a FIFO, a device or /proc, and bounded.
    const QByteArray text = bxsession::dateiinhalt(pfad, bxablauf::max_bytes).bytes;
    if (text.isEmpty() || text.size() > bxablauf::max_bytes) {
        if (fehler)
            *fehler = g.fehler;
        return false;
    }
    text_setzen(QString::fromUtf8(text));
    if (fehler)
        *fehler = g.fehler;
    return g.ablauf.has_value();
}

bool Ablaufeditor::speichern(const QString &pfad, QString *fehler) const
{
    QSaveFile f(pfad);
    if (!f.open(QIODevice::WriteOnly) || f.write(text().toUtf8()) < 0 || !f.commit()) {
        if (fehler)
            *fehler = f.errorString();
        return false;
    }
    return true;
}

void Ablaufeditor::laden_fragen()
{
    const QString pfad = oeffnen_fragen_dialog(this, QStringLiteral("Ablauf laden"), ablage_ordner(), filter);
    if (pfad.isEmpty())
        return;
    QString fehler;
    laden(pfad, &fehler);
    sagen(fehler);
}

void Ablaufeditor::speichern_fragen()
{
    const QString pfad = speichern_fragen_dialog(this, QStringLiteral("Ablauf speichern unter"),
                                                 QDir(ablage_ordner()).filePath(QStringLiteral("ablauf.txt")), filter,
                                                 QStringLiteral("txt"));
    if (pfad.isEmpty())
        return;
    QString fehler;
    if (!speichern(pfad, &fehler))
        sagen(QStringLiteral("Nicht gespeichert: %1").arg(fehler));
    else
        sagen(QStringLiteral("Gespeichert: %1").arg(pfad));
}

void Ablaufeditor::starten()
{
    if (!m_spieler)
        return;
    aufnehmen(false);
    m_aufnehmen->setChecked(false);
    const bxablauf::Gelesen g = bxablauf::lesen(text().toUtf8(), *m_fenster->sitzung()->modell());
    if (!g.ablauf) {
        // Nothing is sent; the line is shown.
        sagen(g.fehler);
        if (g.zeile > 0)
            m_liste->setCurrentRow(g.zeile - 1);
        return;
    }
    sagen({});
    m_spieler->starten(*g.ablauf, {});
}

void Ablaufeditor::stoppen()
{
    // The same stop as the panel's button, named as this one.
    if (m_spieler)
        m_spieler->anhalten(bxsession::Ursache::editor);
}

void Ablaufeditor::aufnehmen(bool an)
{
    for (const QMetaObject::Connection &c : std::exchange(m_klicks, {}))
        disconnect(c);
    // Teach-in: the panel's own clicks, never what the session reports (a
    // group is set by a report without a signal). The groups of the panel
    // as it is now: a connect builds them anew.
    for (int nr = 1; an && nr <= 8; ++nr) {
        if (!m_fenster->motoren[std::size_t(nr)])
            continue;
        m_klicks << connect(m_fenster->motoren[std::size_t(nr)], &Motorgruppe::itemIndexChanged, this,
                            [this, nr](int index) {
                                const bxsession::Richtung r = index == 1 ? bxsession::Richtung::rechts
                                    : index == 2                         ? bxsession::Richtung::links
                                                                         : bxsession::Richtung::aus;
                                m_aufnahme.motor(nr, r, m_uhr.elapsed());
                                aufnahme_uebernehmen();
                            });
    }
    for (Lampe *l : m_fenster->lampen) {
        if (!l)
            continue;
        // The lamps take no clicks but while teaching in.
        l->setAttribute(Qt::WA_TransparentForMouseEvents, !an);
        if (an)
            l->installEventFilter(this);
        else
            l->removeEventFilter(this);
    }
    m_aufnehmen->setText(an ? aufnahme_ende_text : aufnahme_text);
    if (an) {
        m_aufnahme.leeren();
        m_aufgenommen = 0;
        m_uhr.start();
        sagen(aufnahme_hinweis);
    } else if (m_meldung->text() == aufnahme_hinweis) {
        // The hint holds only while teaching in.
        sagen({});
    }
}

bool Ablaufeditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_aufnehmen->isChecked()) {
        for (int nr = 1; nr <= 16; ++nr) {
            Lampe *l = m_fenster->lampen[std::size_t(nr)];
            if (l && l == watched) {
                // Green is closed: wait for it to open, and the other way.
                const bool geschlossen = l->farbe() != QColor(0, 128, 0);
                m_aufnahme.eingang(nr, geschlossen, m_uhr.elapsed());
                aufnahme_uebernehmen();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Ablaufeditor::aufnahme_uebernehmen()
{
    // The steps the teach-in wrote since the last time: a change, or a
    // wait and a change.
    const QList<bxablauf::Schritt> &s = m_aufnahme.schritte();
    const std::shared_ptr<const bxsession::Modell> modell = m_fenster->sitzung()->modell();
    for (qsizetype i = m_aufgenommen; i < s.size(); ++i)
        m_liste->addItem(bxablauf::zeile_von(s.at(i), *modell));
    m_aufgenommen = s.size();
    m_liste->scrollToBottom();
}

void Ablaufeditor::hinzufuegen()
{
    const QString z = m_zeile->text().trimmed();
    if (z.isEmpty())
        return;
    const int nach = m_liste->currentRow();
    m_liste->insertItem(nach < 0 ? m_liste->count() : nach + 1, z);
    m_liste->setCurrentRow(nach < 0 ? m_liste->count() - 1 : nach + 1);
}

void Ablaufeditor::aendern()
{
    if (QListWidgetItem *i = m_liste->currentItem())
        i->setText(m_zeile->text().trimmed());
}

void Ablaufeditor::verschieben(int um)
{
    const int von = m_liste->currentRow();
    const int nach = von + um;
    if (von < 0 || nach < 0 || nach >= m_liste->count())
        return;
    m_liste->insertItem(nach, m_liste->takeItem(von));
    m_liste->setCurrentRow(nach);
}

void Ablaufeditor::loeschen()
{
    delete m_liste->takeItem(m_liste->currentRow());
}

void Ablaufeditor::markieren(int zeile)
{
    if (m_laufend >= 0 && m_laufend < m_liste->count()) {
        QFont f = m_liste->item(m_laufend)->font();
        f.setBold(false);
        m_liste->item(m_laufend)->setFont(f);
        m_liste->item(m_laufend)->setBackground({});
    }
    m_laufend = -1;
    if (!m_laeuft || zeile < 1 || zeile > m_liste->count())
        return;
    m_laufend = zeile - 1;
    QListWidgetItem *i = m_liste->item(m_laufend);
    QFont f = i->font();
    f.setBold(true);
    i->setFont(f);
    i->setBackground(QColor(255, 230, 140));
    m_liste->scrollToItem(i);
    m_fenster->werkzeuge()->statuszeile()->ablauf(QStringLiteral("Ablauf: Zeile %1").arg(zeile));
}

void Ablaufeditor::beendet(const bxablauf::Ende &ende)
{
    if (ende.wer != bxsession::Auftraggeber {})
        return;
    m_laeuft = false;
    markieren(0);
    m_fenster->werkzeuge()->statuszeile()->ablauf({});
    m_ende_text = bxablauf::ende_text(ende);
    m_fenster->werkzeuge()->statuszeile()->hinweis(m_ende_text, !ende.ok());
    sagen(m_ende_text);
    knoepfe_zeigen();
}

void Ablaufeditor::knoepfe_zeigen()
{
    m_start->setEnabled(m_spieler && !m_laeuft);
    m_stopp->setEnabled(m_spieler != nullptr);
}

void Ablaufeditor::sagen(const QString &text)
{
    m_meldung->setText(text);
}

} // namespace bxwindow
