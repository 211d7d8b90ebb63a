// bautrix-klasse: the teacher's window for a class's stations on one broker.

#include "klasse/adresse.h"
#include "lehrerpult/lehrerpult.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSettings>

#include <cstdio>

namespace {

// One prefixed line on stderr, flushed at once.
void sagen(const QString &text)
{
    std::fprintf(stderr, "bautrix-klasse: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The address and the two files, asked for where the command line has none;
// the last ones given are offered again (never the password itself).
bool erfragen(QString &url, QString &passwort, QString &ca, const QString &fehler)
{
    QDialog d;
    d.setWindowTitle(QStringLiteral("Klasse verbinden – bautrix-klasse"));
    auto *form = new QFormLayout(&d);
    auto *u = new QLineEdit(url, &d);
    u->setPlaceholderText(QStringLiteral("mqtts://lehrer@rechner/7b"));
    auto *p = new QLineEdit(passwort, &d);
    auto *c = new QLineEdit(ca, &d);
    form->addRow(QStringLiteral("Adresse:"), u);
    form->addRow(QStringLiteral("Passwortdatei:"), p);
    form->addRow(QStringLiteral("CA-Datei:"), c);
    // On a retry, the last error is shown above the buttons.
    if (!fehler.isEmpty())
        form->addRow(new QLabel(fehler, &d));
    auto *knoepfe = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(knoepfe);
    QObject::connect(knoepfe, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(knoepfe, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    d.resize(560, d.sizeHint().height());
    // Cancel returns false, and main then exits with 0.
    if (d.exec() != QDialog::Accepted)
        return false;
    // The fields are written back only on OK, trimmed.
    url = u->text().trimmed();
    passwort = p->text().trimmed();
    ca = c->text().trimmed();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("bautrix-usb"));
    QCoreApplication::setApplicationName(QStringLiteral("bautrix-klasse"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BXUSB_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Übersicht und Stopp für alle Stationen einer Klasse."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption passwort_opt(QStringLiteral("klasse-passwort"),
                                          QStringLiteral("Das Passwort aus dieser Datei (chmod 600)."),
                                          QStringLiteral("datei"));
    const QCommandLineOption ca_opt(QStringLiteral("klasse-ca"), QStringLiteral("Die CA-Datei des Brokers."),
                                    QStringLiteral("datei"));
    parser.addOption(passwort_opt);
    parser.addOption(ca_opt);
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("mqtt[s]://[BENUTZER@]RECHNER[:PORT]/KLASSE"));
    parser.process(app);

    QSettings einstellungen;
    QString url = parser.positionalArguments().value(0);
    QString passwort_datei = parser.value(passwort_opt);
    QString ca = parser.value(ca_opt);
    // The dialog is used only when no URL was given; it is then filled with the last accepted
    // values.
    const bool fragen = url.isEmpty();
    if (fragen) {
        url = einstellungen.value(QStringLiteral("klasse/adresse")).toString();
        passwort_datei = einstellungen.value(QStringLiteral("klasse/passwortdatei")).toString();
        ca = einstellungen.value(QStringLiteral("klasse/ca")).toString();
    }
    QString fehler;
    // In dialog mode this repeats, showing the error, until the input is valid or cancelled; from
    // the command line it runs once.
    for (;;) {
        if (fragen && !erfragen(url, passwort_datei, ca, fehler))
            return 0;
        bxlehrerpult::Lehrerpult::Vorgaben v;
        const auto a = bxklasse::adresse_lesen(url, &fehler);
        // Starts as an empty array, so having no password file counts as success with no password.
        std::optional<QByteArray> p = QByteArray();
        if (a && !passwort_datei.isEmpty())
            p = bxklasse::passwort_lesen(passwort_datei, &fehler);
        if (a && p) {
            v.adresse = *a;
            v.passwort = *p;
            v.ca_datei = ca;
            // Saved only once the input is valid; the settings keep the password file's path,
            // never the password.
            einstellungen.setValue(QStringLiteral("klasse/adresse"), url);
            einstellungen.setValue(QStringLiteral("klasse/passwortdatei"), passwort_datei);
            einstellungen.setValue(QStringLiteral("klasse/ca"), ca);
            // The window lives on the stack until app.exec() returns.
            bxlehrerpult::Lehrerpult fenster(v);
            QObject::connect(&fenster, &bxlehrerpult::Lehrerpult::stationen_geaendert, &fenster,
                             [](int n) { sagen(QStringLiteral("%1 Stationen").arg(n)); });
            fenster.show();
            return app.exec();
        }
        // Invalid command-line input ends with the reason on stderr and exit code 2.
        if (!fragen) {
            sagen(fehler);
            return 2;
        }
    }
}
