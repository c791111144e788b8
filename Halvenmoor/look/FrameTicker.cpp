/*
 * Drives one single-shot precise timer at the primary screen's refresh period and calls every
 * subscribed client's callback with the current time. subscribe and unsubscribe keep the client
 * list and call updateTimer, which starts the timer for the first client and stops it after the
 * last. timerFired arms the timer again before calling tick. A client's destroyed signal
 * unsubscribes it.
 */
#include "look/FrameTicker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>

// The QPointer clears if the application deletes the ticker, so the next call makes a new one.
FrameTicker& FrameTicker::shared() {
    static QPointer<FrameTicker> instance;
    if (!instance) instance = new FrameTicker(QCoreApplication::instance());
    return *instance;
}

FrameTicker::FrameTicker(QObject* parent) : QObject(parent) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    double hz = 60;
    // A rate under 30 Hz, or an unknown one reported as 0, falls back to 60 Hz.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->refreshRate() >= 30)
        hz = screen->refreshRate();
    m_period = 1 / hz;
    connect(&m_timer, &QTimer::timeout, this, &FrameTicker::timerFired);
}

void FrameTicker::subscribe(QObject* client, Frame frame) {
    for (Client& c : m_clients) {
        if (c.object == client) {
            c.frame = std::move(frame);
            return;
        }
    }
    // The connection is kept so that unsubscribe can cut it and a later destruction does nothing.
    auto destroyed = connect(client, &QObject::destroyed, this, [this, client] { unsubscribe(client); });
    m_clients.push_back({client, destroyed, std::move(frame)});
    updateTimer();
}

void FrameTicker::unsubscribe(QObject* client) {
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [client](const Client& c) { return c.object == client; });
    if (it == m_clients.end()) return;
    disconnect(it->destroyed);
    m_clients.erase(it);
    updateTimer();
}

bool FrameTicker::isSubscribed(const QObject* client) const {
    return std::any_of(m_clients.begin(), m_clients.end(),
                       [client](const Client& c) { return c.object == client; });
}

double FrameTicker::steadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double FrameTicker::now() const {
    return m_clock ? m_clock() : steadyNow();
}

// A frame one period or more late skips ahead: with due at 0, a 16.7 ms period and now at 40 ms,
// due becomes 56.7 ms. The small epsilon keeps floating-point error from turning an exact 17 ms
// into 18, and the delay is at least 1 ms.
int FrameTicker::nextDelayMs(double now, double& due, double period) {
    due += period;
    if (due <= now) due = now + period;
    // A timer fires no earlier than asked: rounding up lands each frame just after its time, never before.
    return std::max(1, int(std::ceil((due - now) * 1000 - 1e-6)));
}

void FrameTicker::timerFired() {
    // Armed again first, so that the timer runs during the frame exactly while someone is subscribed.
    m_timer.start(nextDelayMs(steadyNow(), m_due, m_period));
    tick();
}

void FrameTicker::setClock(Clock clock) {
    m_clock = std::move(clock);
}

// Time is read once, so every client of a frame sees the same value.
void FrameTicker::tick() {
    const double t = now();
    // A frame may subscribe or unsubscribe clients (a tween that settles): work on a copy of the list and
    // skip clients that left meanwhile.
    std::vector<QObject*> objects;
    objects.reserve(m_clients.size());
    for (const Client& c : m_clients)
        objects.push_back(c.object);
    for (QObject* object : objects) {
        const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                     [object](const Client& c) { return c.object == object; });
        if (it == m_clients.end()) continue;
        // The callback is copied, so a client that subscribes again or leaves from inside it does
        // not destroy the running function.
        const Frame frame = it->frame;
        frame(t);
    }
}

void FrameTicker::updateTimer() {
    if (m_clients.empty())
        m_timer.stop();
    else if (!m_timer.isActive()) {
        // Due is reset to now, so the first frame comes one period after the first subscription
        // instead of catching up on an old due time.
        m_due = steadyNow();
        m_timer.start(nextDelayMs(m_due, m_due, m_period));
    }
}
