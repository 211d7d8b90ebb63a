#pragma once

// A guard for tests of things that must never block the test's own thread
// (the window's thread in the program).

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#if defined(__linux__)
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#endif

// Fails the test run outright if the test's own thread stops answering:
// a recording that blocks it would otherwise hang until ctest gives up.
//
// On a loaded machine a thread may wait seconds for a processor. That time
// is no sign of a block and is not counted: from each stretch without an
// answer goes the longest time any thread of the process waited in the
// system's run queue meanwhile (the thread itself, or one it waits for).
class Wachhund {
public:
    explicit Wachhund(int grenze_ms)
        : m_faden([this, grenze_ms] {
              using Uhr = std::chrono::steady_clock;
              std::int64_t still_ns = 0;
              auto vorher = Uhr::now();
              std::map<long, std::int64_t> gewartet = wartezeiten();
              while (!m_ende) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  const auto jetzt = Uhr::now();
                  const std::map<long, std::int64_t> nun = wartezeiten();
                  std::int64_t laengste = 0;
                  for (const auto &[faden, ns] : nun)
                      if (const auto alt = gewartet.find(faden); alt != gewartet.end())
                          laengste = std::max(laengste, ns - alt->second);
                  const std::int64_t strecke
                      = std::chrono::duration_cast<std::chrono::nanoseconds>(jetzt - vorher).count();
                  vorher = jetzt;
                  gewartet = nun;
                  if (m_puls.exchange(false))
                      still_ns = 0;
                  else
                      still_ns += std::max<std::int64_t>(0, strecke - laengste);
                  if (still_ns > std::int64_t(grenze_ms) * 1000000)
                      qFatal("the test's thread has not run for %d ms, time spent waiting for a processor not "
                             "counted: blocked",
                             int(still_ns / 1000000));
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
    // Each thread's time in the run queue so far, in ns (the second field
    // of its schedstat); empty where the system does not say.
    static std::map<long, std::int64_t> wartezeiten()
    {
        std::map<long, std::int64_t> zeiten;
#if defined(__linux__)
        DIR *aufgaben = ::opendir("/proc/self/task");
        if (!aufgaben)
            return zeiten;
        while (const dirent *e = ::readdir(aufgaben)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            char pfad[320];
            std::snprintf(pfad, sizeof pfad, "/proc/self/task/%s/schedstat", e->d_name);
            std::FILE *f = std::fopen(pfad, "re");
            if (!f)
                continue;
            std::int64_t lief = 0, wartete = 0;
            if (std::fscanf(f, "%" SCNd64 " %" SCNd64, &lief, &wartete) == 2)
                zeiten[std::atol(e->d_name)] = wartete;
            std::fclose(f);
        }
        ::closedir(aufgaben);
#endif
        return zeiten;
    }

    std::atomic<bool> m_puls {true};
    std::atomic<bool> m_ende {false};
    QTimer m_takt;
    std::thread m_faden;
};
