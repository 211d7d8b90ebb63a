#include "app/pult.h"

#include "ablauf/spieler.h"
#include "bruecke/bruecke.h"
#include "control/dienstthread.h"
#include "control/steuerserver.h"
#include "klasse/klassenlink.h"
#include "record/aufzeichnung.h"
#include "session/signale.h"
#include "session/sitzungsthread.h"

#include <QCoreApplication>

Pult::Pult(const Vorgaben &vorgaben, QObject *parent)
    : QObject(parent), m_thread(std::make_unique<bxsession::Sitzungsthread>()), m_aufzeichnung(new Aufzeichnung(this))
{
    m_aufzeichnung->folgen(m_thread->sitzung());
    // Made where it runs: between the session's cycles, on its thread.
    bxsession::Sitzung *s = m_thread->sitzung();
    QMetaObject::invokeMethod(
        s, [this, s] { m_spieler = new bxablauf::Spieler(s, s); }, Qt::BlockingQueuedConnection);
    m_dienst = std::make_unique<bxcontrol::Dienstthread>(s, m_spieler);
    if (!vorgaben.keine_steuerung)
        m_steuerung = std::make_unique<bxcontrol::Steuerserver>(m_dienst.get(), vorgaben.steuerung);
    bxbruecke::Bruecke::Vorgaben bv;
    bv.port = vorgaben.bruecke_port;
    bv.herkuenfte = vorgaben.herkuenfte;
    m_bruecke = std::make_unique<bxbruecke::Bruecke>(m_dienst.get(), std::move(bv));
    // The session watches that this thread still answers: a view that
    // nobody can use must not leave a motor running. Modal boxes and
    // dialogs run their own event loops, so this keeps coming.
    m_puls.setInterval(bxsession::Sitzung::lebenszeichen_abstand_ms);
    connect(&m_puls, &QTimer::timeout, this, [this] {
        if (bxsession::Sitzung *s = sitzung())
            s->lebenszeichen();
    });
    m_puls.start();
    m_thread->sitzung()->lebenszeichen();
}

Pult::~Pult()
{
    beenden();
}

bxsession::Sitzung *Pult::sitzung() const
{
    return m_thread->sitzung();
}

bxklasse::Klassenlink *Pult::klasse_starten(const bxklasse::Klassenvorgaben &vorgaben)
{
    m_klasse.reset();
    m_klasse = std::make_unique<bxklasse::Klassenlink>(sitzung(), m_spieler, vorgaben);
    m_klasse->starten();
    return m_klasse.get();
}

void Pult::klasse_beenden()
{
    m_klasse.reset();
}

bool Pult::steuerung_starten(QString *grund)
{
    if (!m_steuerung || m_steuerung->starten())
        return true;
    if (grund)
        *grund = m_steuerung->zustand_text();
    return false;
}

void Pult::signale_einrichten()
{
    // The signals' own thread switches the motors off; only then is the
    // event loop asked to end, by a message that a stuck view never reads.
    signale::einrichten(m_thread.get(), [] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
}

void Pult::notaus()
{
    m_thread->notaus(notaus_grenze_ms);
}

void Pult::beenden()
{
    // Deleted with the session.
    m_spieler = nullptr;
    if (bxsession::Sitzung *s = sitzung())
        s->alle_aus(bxsession::Ursache::ende);
    m_puls.stop();
    // The broker learns that the station is gone while its motors are off.
    m_klasse.reset();
    m_bruecke.reset();
    m_steuerung.reset();
    m_dienst.reset();
    m_aufzeichnung->beenden();
    m_thread->beenden();
}
