#pragma once

// What the whole-window benchmarks share: quantiles of their figures, and
// waiting with the event loop running, never past a bound.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace bench {

// The q-quantile of `v` (0.5 the median, 0.9 p90); -1 for no figures.
inline double quantil(std::vector<double> v, double q)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

inline void warten(int ms)
{
    QEventLoop schleife;
    QTimer::singleShot(ms, &schleife, &QEventLoop::quit);
    schleife.exec();
}

template <typename F> bool warten_bis(F fertig, int grenze_ms)
{
    QElapsedTimer t;
    t.start();
    do {
        if (fertig())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    } while (t.elapsed() < grenze_ms);
    return fertig();
}

} // namespace bench
