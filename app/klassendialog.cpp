/*
 * Keeps the class link's settings under the "klasse/" keys of the per-user native QSettings store
 * and offers them in a non-blocking dialog. The constructor fills the fields from klasse_gemerkt,
 * and OK runs uebernehmen. That checks the entries with bxklasse::vorgaben_pruefen only when the
 * link is switched on, stores them with klasse_merken and hands the checked presets, or nothing,
 * to the callback given at construction. A failed check keeps the dialog open with the reason
 * shown in red.
 */
#include "app/klassendialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>

Klasseneinstellung klasse_gemerkt()
{
    const QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("bautrix-usb"),
                      QStringLiteral("bautrix-usb"));
    Klasseneinstellung e;
    e.an = s.value(QStringLiteral("klasse/an"), false).toBool();
    e.adresse = s.value(QStringLiteral("klasse/adresse")).toString();
    e.station = s.value(QStringLiteral("klasse/station")).toString();
    e.passwortdatei = s.value(QStringLiteral("klasse/passwortdatei")).toString();
    e.ca = s.value(QStringLiteral("klasse/ca")).toString();
    // The stored rate is clamped to 0..max_messungen_pro_s: a hand-edited -5 reads as 0, one above
    // the maximum as the maximum, and a missing key defaults to the maximum.
    e.messungen_pro_s = std::clamp(s.value(QStringLiteral("klasse/messungen"), bxklasse::max_messungen_pro_s).toInt(),
                                   0, bxklasse::max_messungen_pro_s);
    return e;
}

void klasse_merken(const Klasseneinstellung &e)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("bautrix-usb"),
                QStringLiteral("bautrix-usb"));
    s.setValue(QStringLiteral("klasse/an"), e.an);
    s.setValue(QStringLiteral("klasse/adresse"), e.adresse);
    s.setValue(QStringLiteral("klasse/station"), e.station);
    s.setValue(QStringLiteral("klasse/passwortdatei"), e.passwortdatei);
    s.setValue(QStringLiteral("klasse/ca"), e.ca);
    s.setValue(QStringLiteral("klasse/messungen"), e.messungen_pro_s);
}

Klassendialog::Klassendialog(std::function<void(const std::optional<bxklasse::Klassenvorgaben> &)> anwenden,
                             QWidget *parent)
    : QDialog(parent),
      m_anwenden(std::move(anwenden)),
      m_an(new QCheckBox(QStringLiteral("Mit dem Broker der Klasse verbinden"), this)),
      m_adresse(new QLineEdit(this)),
      m_station(new QLineEdit(this)),
      m_passwort(new QLineEdit(this)),
      m_ca(new QLineEdit(this)),
      m_messungen(new QSpinBox(this)),
      m_fehler(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Klasse"));
    // Not modal: the panel and its stop stay usable while it is open.
    setModal(false);
    // The dialog deletes itself on close, so no pointer to it stays valid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    const Klasseneinstellung e = klasse_gemerkt();
    m_an->setChecked(e.an);
    m_adresse->setText(e.adresse);
    m_adresse->setPlaceholderText(QStringLiteral("mqtts://station@lehrer-pc/7b"));
    m_station->setText(e.station);
    m_station->setPlaceholderText(bxklasse::stationsname_vorgabe());
    m_passwort->setText(e.passwortdatei);
    m_ca->setText(e.ca);
    // Same range as the clamp in klasse_gemerkt, so a stored value always fits the spin box.
    m_messungen->setRange(0, bxklasse::max_messungen_pro_s);
    m_messungen->setValue(e.messungen_pro_s);
    m_messungen->setSuffix(QStringLiteral(" pro Sekunde"));
    m_fehler->setWordWrap(true);
    m_fehler->setStyleSheet(QStringLiteral("color: #c00000;"));
    auto *form = new QFormLayout(this);
    form->addRow(m_an);
    form->addRow(QStringLiteral("Adresse:"), m_adresse);
    form->addRow(QStringLiteral("Station:"), m_station);
    form->addRow(QStringLiteral("Passwortdatei:"), m_passwort);
    form->addRow(QStringLiteral("CA-Datei:"), m_ca);
    form->addRow(QStringLiteral("Messwerte:"), m_messungen);
    form->addRow(m_fehler);
    auto *knoepfe = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(knoepfe);
    // OK goes to uebernehmen instead of accept, so a failed check can keep the dialog open; Cancel
    // closes without storing anything or calling the callback.
    connect(knoepfe, &QDialogButtonBox::accepted, this, &Klassendialog::uebernehmen);
    connect(knoepfe, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(520, sizeHint().height());
}

void Klassendialog::uebernehmen()
{
    Klasseneinstellung e;
    e.an = m_an->isChecked();
    // Entries are trimmed before both the check and storage, so surrounding spaces are never kept.
    e.adresse = m_adresse->text().trimmed();
    e.station = m_station->text().trimmed();
    e.passwortdatei = m_passwort->text().trimmed();
    e.ca = m_ca->text().trimmed();
    e.messungen_pro_s = m_messungen->value();
    std::optional<bxklasse::Klassenvorgaben> v;
    // With the link off nothing is checked and v stays empty, so the callback gets nothing; the
    // fields are still stored for the next start.
    if (e.an) {
        QString fehler;
        v = bxklasse::vorgaben_pruefen(e.adresse, e.station, e.passwortdatei, e.ca, &fehler);
        if (!v) {
            m_fehler->setText(fehler);
            return;
        }
        // The rate is not part of the check and is added to the checked presets afterwards.
        v->messungen_pro_s = e.messungen_pro_s;
    }
    // Reached only with the link off or after a passing check, so entries that fail the check with
    // the link on are never stored.
    klasse_merken(e);
    m_anwenden(v);
    accept();
}
