#include "sitzung.h"

#include <port.h>

#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace bxsession {

namespace {

// The session thread whose motors an exit() must still switch off.
std::atomic<Sitzungsthread *> aktiver_thread {nullptr};

void bei_exit()
{
    if (Sitzungsthread *t = aktiver_thread.load())
        t->ende();
}

} // namespace

Sitzung::Sitzung(QObject *parent) : QObject(parent), Timer1(new QTimer(this))
{
    qRegisterMetaType<Auftrag>();
    qRegisterMetaType<Messung>();
    qRegisterMetaType<Verbindungsergebnis>();
    qRegisterMetaType<Trennung>();
    for (auto &r : m_richtungen)
        r = 'a';
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &Sitzung::takt);
}

Sitzung::~Sitzung() = default;

void Sitzung::richtung_setzen(int nr, char richtung)
{
    if (nr >= 1 && nr <= 8)
        m_richtungen[std::size_t(nr)] = richtung;
}

void Sitzung::verbinden(const Auftrag &auftrag)
{
    if (m_verbunden)
        return;
    m_eilig = false;
    for (std::size_t i = 1; i < m_richtungen.size(); ++i)
        m_richtungen[i] = auftrag.richtungen[i];

    Verbindungsergebnis e;
    auto abgelehnt = [&e](Fehler fehler, int instanz, int pnr) {
        e.fehler = fehler;
        e.pnr = pnr;
        e.diagnose = bxlink::diagnose(instanz);
        e.gesucht = bxlink::gesuchte_geraete(pnr);
    };
    const int r = port_oeffnen(std::uint8_t(auftrag.pnr));
    if (r == 1)
        abgelehnt(Fehler::falscher_port, 1, auftrag.pnr);
    else if (r == 2)
        e.fehler = Fehler::keine_antwort;
    if (e.fehler == Fehler::keiner && auftrag.zwei) {
        if (auftrag.pnr2 == auftrag.pnr) {
            e.fehler = Fehler::gleiche_ports;
        } else {
            const int r2 = port2_oeffnen(std::uint8_t(auftrag.pnr2));
            if (r2 == 1)
                abgelehnt(Fehler::falscher_port2, 2, auftrag.pnr2);
            else if (r2 == 2)
                e.fehler = Fehler::keine_antwort2;
        }
        if (e.fehler != Fehler::keiner)
            port_schliessen();
    }
    if (e.fehler != Fehler::keiner) {
        emit fehlgeschlagen(e);
        return;
    }

    m_verbunden = true;
    m_pnr = {auftrag.pnr, auftrag.zwei ? auftrag.pnr2 : 0};
    m_seit_verbinden.start();
    // The first cycle comes one interval after connecting, like every other.
    m_letzter_start.start();
    planen();
    emit verbunden(anz_interfaces);
}

void Sitzung::planen()
{
    const qint64 bis = intervall_ms - m_letzter_start.elapsed();
    Timer1->start(int(std::max<qint64>(0, bis)));
}

void Sitzung::takt()
{
    if (!m_verbunden)
        return;
    m_letzter_start.start();
    abfrage();
    if (bxlink::interface_verloren(1) || bxlink::interface_verloren(2)) {
        emit getrennt(beenden(false));
        return;
    }
    planen();
}

Messung Sitzung::abfrage()
{
    // The cycle's order: every motor, every digital input, then the analog
    // channels, first interface before second within each.
    const int n = anz_interfaces;
    std::array<char, 9> richtung {};
    for (std::size_t i = 1; i < richtung.size(); ++i)
        richtung[i] = m_richtungen[i];
    Messung m;
    m.anz_interfaces = n;
    m.zeit_ms = m_seit_verbinden.isValid() ? m_seit_verbinden.elapsed() : 0;
    for (int i = 1; i <= 4 * n && i <= 8; ++i) {
        if (m_eilig)
            return m;
        motor_setzen(std::uint8_t(i), richtung[std::size_t(i)]);
    }
    for (int j = 1; j <= 8 * n && j <= 16; ++j) {
        if (m_eilig)
            return m;
        const std::optional<bool> rot = bxlink::eingang_rot(std::uint8_t(j));
        m.rot[std::size_t(j - 1)] = rot.value_or(false);
        m.eingang_gueltig[std::size_t(j - 1)] = rot.has_value();
    }
    if (m_eilig)
        return m;
    const char kanaele[] = {'X', 'Y', 'Z', 'T'};
    for (int k = 0; k < 2 * n && k < 4; ++k) {
        const std::optional<std::uint8_t> wert = bxlink::analog_wert(kanaele[k]);
        m.analog[std::size_t(k)] = wert.value_or(0);
        m.analog_gueltig[std::size_t(k)] = wert.has_value();
    }
    emit gemessen(m);
    return m;
}

Trennung Sitzung::beenden(bool eilig)
{
    Timer1->stop();
    Trennung t;
    if (!m_verbunden)
        return t;
    const int n = anz_interfaces;
    if (!eilig) {
        for (std::size_t i = 1; i < m_richtungen.size(); ++i)
            m_richtungen[i] = 'a';
        // One last cycle: it switches every motor off.
        abfrage();
    }
    for (int instanz = 1; instanz <= 2; ++instanz) {
        if (bxlink::interface_verloren(instanz))
            t.verloren.append({instanz, m_pnr[std::size_t(instanz - 1)], bxlink::diagnose(instanz).geraet,
                               bxlink::verlust(instanz)});
        // An interface given up on may still be listening, and in a hurry
        // there is no time for a whole cycle: either way its motors get
        // their "off" without waiting on replies. Only a vanished device
        // is skipped.
        if (instanz <= n && (eilig || bxlink::interface_verloren(instanz)))
            bxlink::motoren_aus_ohne_antwort(instanz);
    }
    if (n == 2)
        port2_schliessen();
    port_schliessen();
    m_verbunden = false;
    return t;
}

void Sitzung::trennen()
{
    if (!m_verbunden)
        return;
    emit getrennt(beenden(false));
}

void Sitzung::abschalten()
{
    if (!m_verbunden)
        return;
    emit getrennt(beenden(true));
}

namespace {

QString zeile(const port::PortInfo &p)
{
    QStringList was;
    for (const QString &t : {p.description, p.manufacturer})
        if (!t.isEmpty() && !was.contains(t))
            was << t;
    if (!p.serialNumber.isEmpty())
        was << QStringLiteral("Seriennummer %1").arg(p.serialNumber);
    if (p.vendorId >= 0 && p.productId >= 0)
        was << QStringLiteral("USB %1:%2").arg(p.vendorId, 4, 16, QLatin1Char('0')).arg(p.productId, 4, 16, QLatin1Char('0'));
    return was.join(QStringLiteral(", "));
}

} // namespace

QString port_beschreibung(int pnr)
{
    const port::PortInfo p = port::describePort(pnr);
    QStringList text;
    if (p.device.isEmpty()) {
        text << QStringLiteral("COM%1: kein Gerät gefunden").arg(pnr);
    } else {
        text << QStringLiteral("COM%1 = %2").arg(pnr).arg(p.device);
        if (const QString z = zeile(p); !z.isEmpty())
            text << z;
    }
    text << QString() << QStringLiteral("Serielle Ports jetzt:");
    const QList<port::PortInfo> alle = port::portsFoundNow();
    if (alle.isEmpty())
        text << QStringLiteral("keine");
    for (const port::PortInfo &q : alle) {
        QString z = q.number ? QStringLiteral("COM%1 = %2").arg(q.number).arg(q.device)
                             : QStringLiteral("%1 (keine Portnummer)").arg(q.device);
        if (const QString w = zeile(q); !w.isEmpty())
            z += QStringLiteral(": ") + w;
        text << z;
    }
    return text.join(QLatin1Char('\n'));
}

Sitzungsthread::Sitzungsthread() : m_sitzung(new Sitzung)
{
    // The port instances must outlive the exit handler, and statics are
    // destroyed in the reverse order of their making: make them first.
    port::instance(1);
    static std::once_flag einmal;
    std::call_once(einmal, [] { std::atexit(bei_exit); });

    m_thread.setObjectName(QStringLiteral("Sitzung"));
    m_sitzung->moveToThread(&m_thread);
    m_thread.start();
    aktiver_thread = this;
}

Sitzungsthread::~Sitzungsthread()
{
    ende();
    Sitzungsthread *ich = this;
    aktiver_thread.compare_exchange_strong(ich, nullptr);
}

void Sitzungsthread::ende()
{
    if (!m_sitzung)
        return;
    Sitzung *s = m_sitzung;
    m_sitzung = nullptr;
    s->eilig_beenden();
    auto schluss = [s] {
        s->abschalten();
        delete s;
    };
    if (QThread::currentThread() == &m_thread)
        schluss();
    else
        QMetaObject::invokeMethod(s, schluss, Qt::BlockingQueuedConnection);
    m_thread.quit();
    if (QThread::currentThread() != &m_thread)
        m_thread.wait();
}

} // namespace bxsession
