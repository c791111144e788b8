#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

// The one frame clock of the app's own motion (scanning stripes, eased and spring tweens). It runs only while
// at least one client is subscribed, and a client subscribes only while it is visible and moving, so an idle
// window wakes nobody. Main thread only.
class FrameTicker : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<double()>; // seconds, monotonic
    using Frame = std::function<void(double now)>;

    // The shared ticker, made on first use as a child of the application object.
    [[nodiscard]] static FrameTicker& shared();

    // Calls `frame` with the clock's time at every tick until unsubscribe(client) or the client's
    // destruction. Subscribing a client again replaces its callback.
    void subscribe(QObject* client, Frame frame);
    void unsubscribe(QObject* client);
    [[nodiscard]] bool isSubscribed(const QObject* client) const;

    // Whether the timer is running (exactly while someone is subscribed).
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }
    [[nodiscard]] int clientCount() const { return int(m_clients.size()); }

    // The time every client sees; a test or the contact sheet replaces it to freeze or step time. An empty
    // clock restores the steady clock.
    [[nodiscard]] double now() const;
    void setClock(Clock clock);

    // One frame now, as the timer does (tests and benchmarks drive frames with it).
    void tick();

    // The delay in whole milliseconds from `now` to the next frame of a display that shows one every `period`
    // seconds; `due` is the time the frame just shown was meant for (seconds, steady clock) and becomes the
    // next one's. Rounding the period itself down would paint frames the display never shows (16 ms at 60 Hz
    // is 62.5 frames a second); this keeps the display's rate on average (17, 17, 16, ... at 60 Hz). A frame
    // that came a whole period late or more skips the frames already missed.
    [[nodiscard]] static int nextDelayMs(double now, double& due, double period);

private:
    explicit FrameTicker(QObject* parent);
    void updateTimer();
    void timerFired();
    [[nodiscard]] static double steadyNow();

    struct Client {
        QObject* object;
        QMetaObject::Connection destroyed;
        Frame frame;
    };
    std::vector<Client> m_clients;
    QTimer m_timer;
    double m_period = 1.0 / 60; // seconds between the display's frames
    double m_due = 0;           // the time the last frame was meant for (steady clock, seconds)
    Clock m_clock;
};
