#include "window/platz.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace bxwindow {

namespace {

constexpr int luecke = 8;

} // namespace

QRect platz_neben(const QRect &neben, const QSize &groesse, const QSize &kleinste, const QRect &bildschirm)
{
    // Edges as coordinates one past the last pixel.
    const int b_links = bildschirm.x(), b_oben = bildschirm.y();
    const int b_rechts = b_links + bildschirm.width(), b_unten = b_oben + bildschirm.height();
    const int n_rechts = neben.x() + neben.width(), n_unten = neben.y() + neben.height();
    const int raum_rechts = b_rechts - n_rechts - luecke;
    const int raum_links = neben.x() - luecke - b_links;
    const int raum_unten = b_unten - n_unten - luecke;
    const int h = std::min(groesse.height(), bildschirm.height());
    const int y = std::clamp(neben.y(), b_oben, std::max(b_oben, b_unten - h));
    // Beside it, narrowed to the room there if need be.
    const int raum_seite = std::max(raum_rechts, raum_links);
    if (raum_seite >= kleinste.width()) {
        const int w = std::min(groesse.width(), raum_seite);
        const int x = raum_rechts >= w ? n_rechts + luecke : neben.x() - luecke - w;
        return {x, y, w, h};
    }
    const int w = std::min(groesse.width(), bildschirm.width());
    const int x = std::clamp(neben.x(), b_links, std::max(b_links, b_rechts - w));
    if (raum_unten >= kleinste.height())
        return {x, n_unten + luecke, w, std::min(h, raum_unten)};
    // A screen too small for both: at least not where the panel's fields
    // begin, but over its lower part.
    return {x, std::max(b_oben, b_unten - h), w, h};
}

void neben_legen(QWidget *fenster, QWidget *panel, const QSize &groesse, const QSize &kleinste)
{
    const QScreen *s = panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect b = s->availableGeometry();
    QRect n = panel->frameGeometry();
    const QSize rahmen = n.size() - panel->geometry().size();
    const QSize mit = groesse.expandedTo(fenster->minimumSizeHint()) + rahmen;
    // No smaller than the window's own layout lets it be.
    const QSize klein = kleinste.expandedTo(fenster->minimumSizeHint()).boundedTo(b.size() - rahmen) + rahmen;
    const int b_rechts = b.x() + b.width(), n_rechts = n.x() + n.width();
    const int raum_rechts = b_rechts - n_rechts - luecke;
    const int raum_links = n.x() - luecke - b.x();
    if (std::max(raum_rechts, raum_links) < klein.width() && n.width() + luecke + klein.width() <= b.width()) {
        // The smaller move of the two that make room.
        const int nach_links = klein.width() - raum_rechts;
        const int nach_rechts = klein.width() - raum_links;
        const bool links_geht = nach_links <= n.x() - b.x();
        const bool rechts_geht = nach_rechts <= b_rechts - n_rechts;
        const int x
            = links_geht && (!rechts_geht || nach_links <= nach_rechts) ? n.x() - nach_links : n.x() + nach_rechts;
        const int y = std::clamp(n.y(), b.y(), std::max(b.y(), b.y() + b.height() - n.height()));
        panel->move(x, y);
        n = panel->frameGeometry();
    }
    const QRect platz = platz_neben(n, mit, klein, b);
    fenster->resize((platz.size() - rahmen).expandedTo(QSize(1, 1)));
    fenster->move(platz.topLeft());
}

} // namespace bxwindow
