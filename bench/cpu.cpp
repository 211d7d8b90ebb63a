#include "bench/bench.h"

#include <sys/resource.h>

namespace bench {

namespace {

double ms(const rusage &u)
{
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

} // namespace

double threadCpuMs()
{
    rusage u {};
    ::getrusage(RUSAGE_THREAD, &u);
    return ms(u);
}

double processCpuMs()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return ms(u);
}

long threadWakeups()
{
    rusage u {};
    ::getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

} // namespace bench
