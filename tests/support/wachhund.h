#pragma once

// A guard for tests of things that must never block the test's own thread
// (the window's thread in the program).

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

// Fails the test run outright if the test's own thread stops answering:
// a recording that blocks it would otherwise hang until ctest gives up.
class Wachhund {
public:
    explicit Wachhund(int grenze_ms)
        : m_faden([this, grenze_ms] {
              int still = 0;
              while (!m_ende) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  still = m_puls.exchange(false) ? 0 : still + 50;
                  if (still > grenze_ms)
                      qFatal("the test's thread has not run for %d ms: blocked", still);
              }
          })
    {
        m_takt.setInterval(10);
        QObject::connect(&m_takt, &QTimer::timeout, [this] { m_puls = true; });
        m_takt.start();
    }
    ~Wachhund()
    {
        m_ende = true;
        m_faden.join();
    }

private:
    std::atomic<bool> m_puls {true};
    std::atomic<bool> m_ende {false};
    QTimer m_takt;
    std::thread m_faden;
};
