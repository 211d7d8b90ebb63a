#include "window/modelleditor.h"

#include "session/modell_datei.h"
#include "session/sitzung.h"
#include "window/dateidialog.h"
#include "window/platz.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace bxwindow {

using bxsession::Modell;

namespace {

// Wide enough for anything a person means; the reader sets the real bounds
// and says so.
constexpr double max_s_grenze = 1e6;
constexpr double skala_grenze = 1e6;

QTableWidget *tabelle_machen(QWidget *parent, const QStringList &zeilen, const QStringList &spalten)
{
    auto *t = new QTableWidget(int(zeilen.size()), int(spalten.size()), parent);
    t->setVerticalHeaderLabels(zeilen);
    t->setHorizontalHeaderLabels(spalten);
    // The name takes the room; the others are as wide as they need.
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int z = 0; z < t->rowCount(); ++z)
        for (int s = 0; s < t->columnCount(); ++s)
            t->setItem(z, s, new QTableWidgetItem);
    return t;
}

QComboBox *endschalter_feld(QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->addItem(QStringLiteral("—"), 0);
    for (int nr = 1; nr <= 16; ++nr)
        c->addItem(QStringLiteral("E%1").arg(nr), nr);
    return c;
}

// A number as German users write it: a decimal comma shown and taken, a
// point taken as well (a file, a calculator); no more decimals shown than
// the number has, up to `stellen`.
class Zahlfeld : public QDoubleSpinBox {
public:
    Zahlfeld(QWidget *parent, double von, double bis, int stellen) : QDoubleSpinBox(parent), m_stellen(stellen)
    {
        setLocale(QLocale(QLocale::German));
        setRange(von, bis);
        setDecimals(stellen);
        setGroupSeparatorShown(false);
    }

    QString textFromValue(double wert) const override
    {
        QString t = locale().toString(wert, 'f', m_stellen);
        const QChar komma = locale().decimalPoint().at(0);
        if (t.contains(komma)) {
            // "1,0000" says no more than "1"; a unit in seconds keeps one.
            const int mindestens = m_stellen == 1 ? 1 : 0;
            while (t.endsWith(QLatin1Char('0')) && t.size() - t.indexOf(komma) - 1 > mindestens)
                t.chop(1);
            if (t.endsWith(komma))
                t.chop(1);
        }
        return t == QStringLiteral("-0") ? QStringLiteral("0") : t;
    }

    double valueFromText(const QString &text) const override { return QDoubleSpinBox::valueFromText(komma(text)); }

    QValidator::State validate(QString &text, int &pos) const override
    {
        // Same length: the cursor stays where it was.
        text = komma(text);
        return QDoubleSpinBox::validate(text, pos);
    }

private:
    QString komma(QString text) const { return text.replace(QLatin1Char('.'), locale().decimalPoint()); }

    int m_stellen;
};

QDoubleSpinBox *zahl_feld(QWidget *parent, double von, double bis, int stellen)
{
    return new Zahlfeld(parent, von, bis, stellen);
}

QString text(const QTableWidget *t, int zeile, int spalte)
{
    const QTableWidgetItem *i = t->item(zeile, spalte);
    // What a person typed around a name is not part of it.
    return i ? i->text().trimmed() : QString();
}

void text_setzen(QTableWidget *t, int zeile, int spalte, const QString &wert)
{
    t->item(zeile, spalte)->setText(wert);
}

template <typename W> W *feld(const QTableWidget *t, int zeile, int spalte)
{
    return qobject_cast<W *>(t->cellWidget(zeile, spalte));
}

// What the reader's messages call the table.
const QString im_editor = QStringLiteral("im Editor");

const QString dateifilter = QStringLiteral("Modelle (*.json);;Alle Dateien (*)");

} // namespace

Modelleditor::Modelleditor(bxsession::Sitzung *sitzung, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_sitzung(sitzung),
      m_name(new QLineEdit(this)),
      m_seiten(new QTabWidget(this)),
      m_motoren(tabelle_machen(this,
                               {QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("M3"), QStringLiteral("M4"),
                                QStringLiteral("M5"), QStringLiteral("M6"), QStringLiteral("M7"), QStringLiteral("M8")},
                               {QStringLiteral("Name"), QStringLiteral("rechts heißt"), QStringLiteral("links heißt"),
                                QStringLiteral("Endschalter rechts"), QStringLiteral("Endschalter links"),
                                QStringLiteral("längste Laufzeit")})),
      m_eingaenge(nullptr),
      m_analog(tabelle_machen(
          this, {QStringLiteral("EX"), QStringLiteral("EY"), QStringLiteral("EZ"), QStringLiteral("ET")},
          {QStringLiteral("Name"), QStringLiteral("Einheit"), QStringLiteral("mal"), QStringLiteral("plus")})),
      m_meldung(new QLabel(this)),
      m_laden(new QPushButton(QStringLiteral("Laden…"), this)),
      m_speichern(new QPushButton(QStringLiteral("Speichern unter…"), this)),
      m_uebernehmen(new QPushButton(QStringLiteral("Übernehmen"), this)),
      m_frage(new QFrame(this))
{
    setObjectName(QStringLiteral("modelleditor"));
    setWindowTitle(QStringLiteral("Modell – Bautrix USB"));
    QStringList eingaenge;
    for (int nr = 1; nr <= 16; ++nr)
        eingaenge << QStringLiteral("E%1").arg(nr);
    m_eingaenge = tabelle_machen(this, eingaenge, {QStringLiteral("Name")});

    for (int z = 0; z < 8; ++z) {
        m_motoren->setCellWidget(z, m_stop_r_spalte, endschalter_feld(m_motoren));
        m_motoren->setCellWidget(z, m_stop_l_spalte, endschalter_feld(m_motoren));
        auto *max = zahl_feld(m_motoren, 0, max_s_grenze, 1);
        max->setSpecialValueText(QStringLiteral("—"));
        max->setSuffix(QStringLiteral(" s"));
        m_motoren->setCellWidget(z, m_max_spalte, max);
    }
    for (int z = 0; z < 4; ++z) {
        m_analog->setCellWidget(z, a_skala_spalte, zahl_feld(m_analog, -skala_grenze, skala_grenze, 4));
        m_analog->setCellWidget(z, a_versatz_spalte, zahl_feld(m_analog, -skala_grenze, skala_grenze, 4));
    }
    // What the short headers mean, for whoever points at them.
    m_motoren->horizontalHeaderItem(m_max_spalte)
        ->setToolTip(QStringLiteral("So viele Sekunden am Stück läuft der Motor höchstens, dann geht er aus. "
                                    "„—“: ohne Grenze."));
    m_analog->horizontalHeaderItem(a_skala_spalte)
        ->setToolTip(QStringLiteral("Angezeigt wird: Messwert (0 bis 255) mal diese Zahl plus die Zahl unter „plus“."));
    m_analog->horizontalHeaderItem(a_versatz_spalte)
        ->setToolTip(QStringLiteral("Diese Zahl wird zum Messwert mal „mal“ dazugezählt."));
    m_seiten->addTab(m_motoren, QStringLiteral("Motoren"));
    m_seiten->addTab(m_eingaenge, QStringLiteral("Eingänge"));
    m_seiten->addTab(m_analog, QStringLiteral("Analogwerte"));

    m_meldung->setObjectName(QStringLiteral("meldung"));
    m_meldung->setWordWrap(true);
    m_meldung->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_meldung->hide();

    auto *oben = new QHBoxLayout;
    oben->addWidget(new QLabel(QStringLiteral("Modell:"), this));
    oben->addWidget(m_name, 1);
    auto *unten = new QHBoxLayout;
    unten->addWidget(m_laden);
    unten->addWidget(m_speichern);
    unten->addStretch(1);
    unten->addWidget(m_uebernehmen);
    auto *schliessen = new QPushButton(QStringLiteral("Schließen"), this);
    unten->addWidget(schliessen);
    m_frage->setObjectName(QStringLiteral("schliessfrage"));
    static_cast<QFrame *>(m_frage)->setFrameShape(QFrame::StyledPanel);
    auto *frage = new QHBoxLayout(m_frage);
    frage->addWidget(new QLabel(QStringLiteral("Das Modell ist geändert. Vor dem Schließen übernehmen?"), m_frage), 1);
    auto *ja = new QPushButton(QStringLiteral("Übernehmen"), m_frage);
    auto *weg = new QPushButton(QStringLiteral("Verwerfen"), m_frage);
    auto *zurueck = new QPushButton(QStringLiteral("Abbrechen"), m_frage);
    for (QPushButton *k : {ja, weg, zurueck}) {
        k->setAutoDefault(false);
        frage->addWidget(k);
    }
    m_frage->hide();
    connect(ja, &QPushButton::clicked, this, [this] {
        // A table the reader refuses stays open with its message.
        if (uebernehmen()) {
            m_frage->hide();
            close();
        }
    });
    connect(weg, &QPushButton::clicked, this, [this] {
        m_frage->hide();
        m_verwerfen = true;
        close();
    });
    connect(zurueck, &QPushButton::clicked, m_frage, &QWidget::hide);

    auto *alles = new QVBoxLayout(this);
    alles->addLayout(oben);
    alles->addWidget(m_seiten, 1);
    alles->addWidget(m_meldung);
    alles->addWidget(m_frage);
    alles->addLayout(unten);
    for (QPushButton *k : {m_laden, m_speichern, m_uebernehmen, schliessen})
        k->setAutoDefault(false);

    connect(m_laden, &QPushButton::clicked, this, &Modelleditor::laden_fragen);
    connect(m_speichern, &QPushButton::clicked, this, &Modelleditor::speichern_fragen);
    connect(m_uebernehmen, &QPushButton::clicked, this, &Modelleditor::uebernehmen);
    connect(schliessen, &QPushButton::clicked, this, &QWidget::close);
    resize(720, 420);
    // A scale of 1, not the spin box's 0, until a model says otherwise.
    fuellen({});
}

void Modelleditor::zeigen()
{
    if (!isVisible() && m_sitzung)
        fuellen(*m_sitzung->modell());
    if (!m_platziert && parentWidget()) {
        neben_legen(this, parentWidget()->window(), size(), QSize(480, 320));
        m_platziert = true;
    }
    show();
    raise();
    activateWindow();
}

void Modelleditor::fuellen(const Modell &modell)
{
    m_name->setText(modell.name);
    for (int nr = 1; nr <= 8; ++nr) {
        const bxsession::Motormodell &m = modell.motoren[std::size_t(nr)];
        const int z = nr - 1;
        text_setzen(m_motoren, z, m_name_spalte, m.name);
        text_setzen(m_motoren, z, m_r_spalte, m.r);
        text_setzen(m_motoren, z, m_l_spalte, m.l);
        auto *r = feld<QComboBox>(m_motoren, z, m_stop_r_spalte);
        r->setCurrentIndex(std::max(0, r->findData(m.stop_r)));
        auto *l = feld<QComboBox>(m_motoren, z, m_stop_l_spalte);
        l->setCurrentIndex(std::max(0, l->findData(m.stop_l)));
        feld<QDoubleSpinBox>(m_motoren, z, m_max_spalte)->setValue(m.max_s);
    }
    for (int nr = 1; nr <= 16; ++nr)
        text_setzen(m_eingaenge, nr - 1, 0, modell.eingaenge[std::size_t(nr)]);
    for (int i = 0; i < 4; ++i) {
        const bxsession::Analogmodell &a = modell.analog[std::size_t(i)];
        text_setzen(m_analog, i, a_name_spalte, a.name);
        text_setzen(m_analog, i, a_einheit_spalte, a.einheit);
        feld<QDoubleSpinBox>(m_analog, i, a_skala_spalte)->setValue(a.skaliert ? a.skala : 1);
        feld<QDoubleSpinBox>(m_analog, i, a_versatz_spalte)->setValue(a.skaliert ? a.versatz : 0);
    }
    melden({}, false);
    m_stand = bxsession::modell_schreiben(tabelle());
    m_frage->hide();
}

bool Modelleditor::geaendert() const
{
    return bxsession::modell_schreiben(tabelle()) != m_stand;
}

void Modelleditor::closeEvent(QCloseEvent *event)
{
    if (!std::exchange(m_verwerfen, false) && geaendert()) {
        // Asked in the editor, which stays open until it is answered.
        event->ignore();
        m_frage->show();
        return;
    }
    m_frage->hide();
    QWidget::closeEvent(event);
}

Modell Modelleditor::tabelle() const
{
    Modell modell;
    modell.name = m_name->text().trimmed();
    for (int nr = 1; nr <= 8; ++nr) {
        bxsession::Motormodell &m = modell.motoren[std::size_t(nr)];
        const int z = nr - 1;
        m.name = text(m_motoren, z, m_name_spalte);
        m.r = text(m_motoren, z, m_r_spalte);
        m.l = text(m_motoren, z, m_l_spalte);
        m.stop_r = feld<QComboBox>(m_motoren, z, m_stop_r_spalte)->currentData().toInt();
        m.stop_l = feld<QComboBox>(m_motoren, z, m_stop_l_spalte)->currentData().toInt();
        m.max_s = feld<QDoubleSpinBox>(m_motoren, z, m_max_spalte)->value();
    }
    for (int nr = 1; nr <= 16; ++nr)
        modell.eingaenge[std::size_t(nr)] = text(m_eingaenge, nr - 1, 0);
    for (int i = 0; i < 4; ++i) {
        bxsession::Analogmodell &a = modell.analog[std::size_t(i)];
        a.name = text(m_analog, i, a_name_spalte);
        a.einheit = text(m_analog, i, a_einheit_spalte);
        a.skala = feld<QDoubleSpinBox>(m_analog, i, a_skala_spalte)->value();
        a.versatz = feld<QDoubleSpinBox>(m_analog, i, a_versatz_spalte)->value();
        // 1 and 0 change nothing: a value without a scale of its own.
        a.skaliert = a.skala != 1 || a.versatz != 0;
        if (!a.skaliert) {
            a.skala = 1;
            a.versatz = 0;
        }
    }
    return modell;
}

std::optional<Modell> Modelleditor::pruefen()
{
    // Written as a file and read back: what the table holds passes exactly
    // the rules a file does.
    const bxsession::Modellergebnis gelesen
        = bxsession::modell_lesen(bxsession::modell_schreiben(tabelle()), im_editor);
    if (const auto *f = std::get_if<bxsession::Modellfehler>(&gelesen)) {
        melden(f->text, true);
        return std::nullopt;
    }
    melden({}, false);
    return std::get<Modell>(gelesen);
}

bool Modelleditor::uebernehmen()
{
    const std::optional<Modell> modell = pruefen();
    if (!modell || !m_sitzung)
        return false;
    // Set and kept for the next start, as --model does; one that could not
    // be kept is in use all the same, and the editor says so.
    // The table has passed the rules already, so a refusal here can only be
    // the keeping.
    QString fehler;
    if (!bxsession::modell_uebernehmen(*m_sitzung, *modell, &fehler))
        melden(fehler, true);
    else
        melden(QStringLiteral("Übernommen."), false);
    m_stand = bxsession::modell_schreiben(tabelle());
    return true;
}

bool Modelleditor::speichern_nach(const QString &pfad)
{
    const std::optional<Modell> modell = pruefen();
    if (!modell)
        return false;
    const QByteArray text = bxsession::modell_schreiben(*modell);
    // Whole or not at all: a failed write leaves the old file as it was.
    QSaveFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly) || datei.write(text) != text.size() || !datei.commit()) {
        melden(
            QStringLiteral("Modell nicht gespeichert: %1: %2").arg(QDir::toNativeSeparators(pfad), datei.errorString()),
            true);
        return false;
    }
    m_pfad = pfad;
    m_stand = bxsession::modell_schreiben(tabelle());
    melden(QStringLiteral("Gespeichert: %1").arg(QDir::toNativeSeparators(pfad)), false);
    return true;
}

bool Modelleditor::laden_von(const QString &pfad)
{
    const bxsession::Modellergebnis gelesen = bxsession::modell_laden(pfad);
    if (const auto *f = std::get_if<bxsession::Modellfehler>(&gelesen)) {
        melden(f->text, true);
        return false;
    }
    fuellen(std::get<Modell>(gelesen));
    m_pfad = pfad;
    melden(QStringLiteral("Geladen: %1. „Übernehmen“ setzt es ein.").arg(QDir::toNativeSeparators(pfad)), false);
    return true;
}

QString Modelleditor::meldung() const
{
    return m_meldung->isHidden() ? QString() : m_meldung->text();
}

void Modelleditor::melden(const QString &text, bool fehler)
{
    m_meldung->setText(text);
    QPalette pal = palette();
    if (fehler)
        pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
    m_meldung->setPalette(pal);
    m_meldung->setVisible(!text.isEmpty());
}

void Modelleditor::laden_fragen()
{
    const QString ordner = m_pfad.isEmpty() ? ablage_ordner() : QFileInfo(m_pfad).absolutePath();
    const QString pfad = oeffnen_fragen_dialog(this, QStringLiteral("Modell laden"), ordner, dateifilter);
    if (!pfad.isEmpty())
        laden_von(pfad);
}

void Modelleditor::speichern_fragen()
{
    // Refused before the dialog asks for a name it would not use.
    if (!pruefen())
        return;
    // The model's name as the file's, without what would make it a path.
    QString name = m_name->text().trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name = QStringLiteral("modell");
    const QString vorschlag
        = m_pfad.isEmpty() ? QDir(ablage_ordner()).filePath(name + QStringLiteral(".json")) : m_pfad;
    const QString pfad = speichern_fragen_dialog(this, QStringLiteral("Modell speichern"), vorschlag, dateifilter,
                                                 QStringLiteral("json"));
    if (!pfad.isEmpty())
        speichern_nach(pfad);
}

} // namespace bxwindow
