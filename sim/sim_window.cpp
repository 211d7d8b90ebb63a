#include "sim/sim_window.h"
#include "sim/simulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace sim {

namespace {

QString richtung(char d)
{
    switch (d) {
    case 'r':
        return QStringLiteral("rechts");
    case 'l':
        return QStringLiteral("links");
    default:
        return QStringLiteral("aus");
    }
}

// Beyond the fault itself, -1 marks the hang-up, which acts at once.
constexpr int hangUpNow = -1;

} // namespace

const std::vector<std::pair<QString, int>> &SimWindow::faultChoices()
{
    static const std::vector<std::pair<QString, int>> choices {
        {QStringLiteral("antwortet"), int(Fault::none)},
        {QStringLiteral("schweigt"), int(Fault::silent)},
        {QStringLiteral("antwortet Unsinn"), int(Fault::garbage)},
        {QStringLiteral("legt auf"), hangUpNow},
    };
    return choices;
}

SimWindow::SimWindow(Simulator &simulator, QWidget *parent)
    : QWidget(parent), m_simulator(simulator), m_coalesce(new QTimer(this)), m_portStatus(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Bautrix Simulator"));
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 4, 6, 6);
    outer->setSpacing(4);
    m_lineTiming = new QCheckBox(QStringLiteral("Leitungszeit wie bei 4800 Baud"), this);
    outer->addWidget(m_lineTiming);

    // One above the other: the window is narrow enough for the room to the
    // right of the panel at two interfaces.
    m_panels.resize(simulator.interfaces().size());
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        m_panels[i].sim = simulator.interfaces()[i].get();
        outer->addWidget(buildPanel(i));
    }
    outer->addStretch();
    m_lineTiming->setChecked(!m_panels.empty() && m_panels.front().sim->line->lineTiming());
    connect(m_lineTiming, &QCheckBox::toggled, this, [this](bool on) {
        for (Panel &p : m_panels)
            p.sim->line->setLineTiming(on);
    });

    // Commands come in by the hundred a second; redraw at most 20 times.
    m_coalesce->setSingleShot(true);
    m_coalesce->setInterval(50);
    connect(m_coalesce, &QTimer::timeout, this, &SimWindow::refresh);
    connect(&simulator, &Simulator::changed, m_coalesce, [this] {
        if (!m_coalesce->isActive())
            m_coalesce->start();
    });
    // Whether the panel has a port open shows only in /proc, and a look
    // through it takes long enough to delay the timed replies that share
    // this event loop: once a second, and only while anyone can see it.
    m_portStatus->setInterval(scanIntervalMs);
    connect(m_portStatus, &QTimer::timeout, this, &SimWindow::scanPortStatus);
    refresh();
}

QPoint SimWindow::besideThePanel(const QRect &available, const QSize &frame)
{
    constexpr int margin = 16;
    const QPoint beside(panelPosition.x() + panelSize.width() + margin, panelPosition.y());
    if (beside.x() + frame.width() <= available.right() + 1)
        return beside;
    const QPoint below(panelPosition.x(), panelPosition.y() + panelSize.height() + margin);
    return {std::max(available.left(), std::min(below.x(), available.right() + 1 - frame.width())), below.y()};
}

void SimWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scanPortStatus();
    m_portStatus->start();
}

void SimWindow::hideEvent(QHideEvent *event)
{
    m_portStatus->stop();
    QWidget::hideEvent(event);
}

QWidget *SimWindow::buildPanel(std::size_t index)
{
    // The lambdas below keep the index, not the panel: a reference into the
    // vector would dangle once it reallocates.
    Panel &panel = m_panels[index];
    // Tight: two of these stacked fit beside the panel on a 1366 x 768
    // screen, and each shows all of its interface at once.
    auto *box = new QGroupBox(QStringLiteral("Interface COM%1").arg(panel.sim->portNumber), this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(3);
    panel.port = new QLabel(box);
    panel.port->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(panel.port);

    auto *motorLayout = new QVBoxLayout;
    motorLayout->setSpacing(0);
    for (QLabel *&m : panel.motors) {
        m = new QLabel(box);
        motorLayout->addWidget(m);
    }
    layout->addLayout(motorLayout);

    auto *inputs = new QGroupBox(QStringLiteral("Eingänge (angehakt: geschlossen)"), box);
    auto *inputLayout = new QGridLayout(inputs);
    inputLayout->setContentsMargins(4, 0, 4, 2);
    inputLayout->setSpacing(2);
    for (int k = 0; k < 8; ++k) {
        auto *c = new QCheckBox(QStringLiteral("E%1").arg(k + 1), inputs);
        inputLayout->addWidget(c, k / 4, k % 4);
        connect(c, &QCheckBox::toggled, this,
                [this, index, k](bool on) { m_panels[index].sim->core.setInput(k + 1, on); });
        panel.inputs[k] = c;
    }
    layout->addWidget(inputs);

    auto *analogLayout = new QGridLayout;
    analogLayout->setVerticalSpacing(0);
    for (int a = 0; a < 2; ++a) {
        const char channel = a == 0 ? 'X' : 'Y';
        auto *s = new QSlider(Qt::Horizontal, box);
        s->setRange(0, 255);
        s->setValue(panel.sim->core.analog(channel));
        s->setToolTip(QStringLiteral("Analogeingang E%1, 0 bis 255").arg(channel));
        auto *value = new QLabel(box);
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("255")) + 4);
        analogLayout->addWidget(new QLabel(QStringLiteral("E%1").arg(channel), box), a, 0);
        analogLayout->addWidget(s, a, 1);
        analogLayout->addWidget(value, a, 2);
        connect(s, &QSlider::valueChanged, this, [this, index, channel, value](int v) {
            m_panels[index].sim->core.setAnalog(channel, v);
            value->setNum(v);
        });
        value->setNum(s->value());
        panel.analog[a] = s;
        panel.analogValue[a] = value;
    }
    layout->addLayout(analogLayout);

    auto *faultRow = new QHBoxLayout;
    faultRow->addWidget(new QLabel(QStringLiteral("Interface:"), box));
    panel.fault = new QComboBox(box);
    for (const auto &[text, fault] : faultChoices())
        panel.fault->addItem(text, fault);
    faultRow->addWidget(panel.fault, 1);
    layout->addLayout(faultRow);
    connect(panel.fault, &QComboBox::activated, this, [this, index](int choice) { chooseFault(index, choice); });
    return box;
}

void SimWindow::chooseFault(std::size_t index, int choiceIndex)
{
    Panel &panel = m_panels[index];
    // The entry of a fault set elsewhere stays as it was set, its delay too.
    if (choiceIndex >= int(faultChoices().size()))
        return;
    const int choice = panel.fault->itemData(choiceIndex).toInt();
    if (choice == hangUpNow) {
        panel.sim->core.setFault(Fault::none);
        panel.sim->line->hangUp();
    } else {
        panel.sim->core.setFault(Fault(choice));
        panel.sim->line->followFault();
        QString error;
        if (!m_simulator.reopen(panel.sim->portNumber, &error))
            panel.port->setText(error);
    }
    refresh();
}

void SimWindow::refresh()
{
    // `timing on|off` may come from standard input as well as from here.
    if (!m_panels.empty()) {
        const QSignalBlocker quiet(m_lineTiming);
        m_lineTiming->setChecked(m_panels.front().sim->line->lineTiming());
    }
    for (Panel &p : m_panels) {
        for (int m = 0; m < 4; ++m) {
            const int befehle = p.sim->core.motorCommands(m + 1);
            p.motors[m]->setText(QStringLiteral("Motor %1: %2 (%3 %4)")
                                     .arg(m + 1)
                                     .arg(richtung(p.sim->core.motor(m + 1)))
                                     .arg(befehle)
                                     .arg(befehle == 1 ? QStringLiteral("Befehl") : QStringLiteral("Befehle")));
        }
        for (int k = 0; k < 8; ++k) {
            const QSignalBlocker quiet(p.inputs[k]);
            p.inputs[k]->setChecked(p.sim->core.input(k + 1));
        }
        for (int a = 0; a < 2; ++a) {
            const QSignalBlocker quiet(p.analog[a]);
            p.analog[a]->setValue(p.sim->core.analog(a == 0 ? 'X' : 'Y'));
            p.analogValue[a]->setNum(p.analog[a]->value());
        }
        showFault(p);
    }
    showPortStatus();
}

void SimWindow::showFault(Panel &p)
{
    // The fault may come from the command line or a control line as well
    // as from here, and may be one the selector does not offer: then it
    // shows by its name, as the last entry, for as long as it is set.
    const int offered = int(faultChoices().size());
    const Fault fault = p.sim->core.fault();
    int choice = -1;
    if (!p.sim->line->isOpen() || fault == Fault::hang_up)
        choice = p.fault->findData(hangUpNow);
    else if (const int i = p.fault->findData(int(fault)); i >= 0 && i < offered)
        choice = i;
    const QSignalBlocker quiet(p.fault);
    if (choice < 0) {
        const QString text = QStringLiteral("Fehler: %1").arg(faultName(fault));
        if (p.fault->count() == offered)
            p.fault->addItem(text, int(fault));
        p.fault->setItemText(offered, text);
        p.fault->setItemData(offered, int(fault));
        choice = offered;
    } else if (p.fault->count() > offered) {
        p.fault->removeItem(offered);
    }
    p.fault->setCurrentIndex(choice);
}

void SimWindow::scanPortStatus()
{
    ++m_portScans;
    for (Panel &p : m_panels)
        p.inUse = p.sim->line->isOpen() && p.sim->line->inUseByOther();
    showPortStatus();
}

void SimWindow::showPortStatus()
{
    for (Panel &p : m_panels) {
        const PtyLine &line = *p.sim->line;
        if (!line.isOpen()) {
            p.port->setText(QStringLiteral("aufgelegt – „antwortet“ wählen, um neu zu verbinden"));
            continue;
        }
        // The short name is the one the panel's user knows; the temporary
        // folder around it says nothing.
        p.port->setText(QStringLiteral("%1 → %2\n%3")
                            .arg(QFileInfo(line.linkPath()).fileName(), line.ptyPath(),
                                 p.inUse ? QStringLiteral("von einem Programm geöffnet")
                                         : QStringLiteral("von keinem Programm geöffnet")));
    }
}

} // namespace sim
