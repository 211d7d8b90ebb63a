// Holds one port open from a separate process until its stdin closes, to
// show that a port in use elsewhere is refused.

#include <port.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const int r = port::OPENCOM(argv[1]);
    std::printf("%s\n", r > 0 ? "held" : "refused");
    std::fflush(stdout);
    int c;
    while ((c = std::getchar()) != EOF) {
    }
    port::CLOSECOM();
    return r > 0 ? 0 : 1;
}
