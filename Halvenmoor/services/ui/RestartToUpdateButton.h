#pragma once

#include <QPointer>
#include <QWidget>

class PillButton;
class Tween;

namespace hv {

class AppUpdaterState;

/// The toolbar's "Restart to Update": nothing while no update is ready; once one is, an accent pill (28 high,
/// 12 inset, 12-px semibold label with the restart symbol) that scales up from 0.9 while fading in, with a
/// tooltip naming the version. Clicking runs the ready update's installNow. Main thread only; the state
/// must outlive the button.
class RestartToUpdateButton : public QWidget {
    Q_OBJECT
public:
    explicit RestartToUpdateButton(AppUpdaterState& state, QWidget* parent = nullptr);

    [[nodiscard]] PillButton* button() const { return m_button; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void readyChanged();

    QPointer<AppUpdaterState> m_state;
    PillButton* m_button;
    Tween* m_appear;
};

} // namespace hv
