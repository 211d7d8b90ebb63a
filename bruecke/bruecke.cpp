#include "bruecke/bruecke.h"
#include "bruecke/brueckendienst.h"
#include "bruecke/handschlag.h"
#include "control/dienstthread.h"
#include "control/steuerdienst.h"

namespace bxbruecke {

Bruecke::Bruecke(bxsession::Sitzung *sitzung, Vorgaben vorgaben, QObject *parent)
    : QObject(parent),
      m_eigener(std::make_unique<bxcontrol::Dienstthread>(sitzung)),
      m_dienstthread(m_eigener.get()),
      m_port_gewuenscht(vorgaben.port)
{
    einrichten(std::move(vorgaben));
}

Bruecke::Bruecke(bxcontrol::Dienstthread *dienst, Vorgaben vorgaben, QObject *parent)
    : QObject(parent), m_dienstthread(dienst), m_port_gewuenscht(vorgaben.port)
{
    einrichten(std::move(vorgaben));
}

void Bruecke::einrichten(Vorgaben vorgaben)
{
    // Made on the service's thread, where its sockets live.
    m_dienstthread->ausfuehren([this, &vorgaben] {
        m_dienst
            = new Brueckendienst(m_dienstthread->dienst(), standard_herkuenfte() + vorgaben.herkuenfte,
                                 std::move(vorgaben.uhr), vorgaben.kopplung_frist_ms, std::move(vorgaben.uidsuche));
    });
    connect(
        m_dienstthread->dienst(), &bxcontrol::Steuerdienst::clients_geaendert, this,
        [this](bxcontrol::Steuerdienst::Weg weg, int) {
            if (weg == bxcontrol::Steuerdienst::Weg::bruecke)
                emit geaendert();
        },
        Qt::DirectConnection);
}

Bruecke::~Bruecke()
{
    m_dienstthread->ausfuehren([this] {
        m_dienst->abbauen();
        delete m_dienst;
    });
    m_eigener.reset();
}

bool Bruecke::erlauben(bool an)
{
    bool ok = true;
    QString grund;
    QString code;
    quint16 port = 0;
    m_dienstthread->ausfuehren([&] {
        if (!an) {
            m_dienst->abbauen();
            return;
        }
        ok = m_dienst->lauschen(m_port_gewuenscht, &grund);
        code = m_dienst->code();
        port = m_dienst->port();
    });
    {
        const std::lock_guard<std::mutex> sperre(m_sperre);
        m_grund = an && !ok ? grund : QString();
        m_code = an && ok ? code : QString();
    }
    m_port = an && ok ? port : 0;
    m_an = an && ok;
    emit geaendert();
    return ok;
}

QString Bruecke::code() const
{
    const std::lock_guard<std::mutex> sperre(m_sperre);
    return m_code;
}

int Bruecke::clients() const
{
    return m_dienst->clients();
}

QString Bruecke::adresse() const
{
    return QStringLiteral("ws://127.0.0.1:%1/").arg(m_port);
}

QString Bruecke::zustand_text() const
{
    {
        const std::lock_guard<std::mutex> sperre(m_sperre);
        if (!m_grund.isEmpty())
            return QStringLiteral("Browser-Brücke nicht möglich: %1").arg(m_grund);
    }
    if (!m_an)
        return QStringLiteral("Browser-Brücke aus");
    const int n = clients();
    const QString wer
        = n == 0 ? QStringLiteral("kein Browser verbunden") : QStringLiteral("%1 Browser verbunden").arg(n);
    return QStringLiteral("Browser-Brücke: Code %1, %2").arg(code(), wer);
}

} // namespace bxbruecke
