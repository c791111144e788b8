#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;

namespace hv {

class AppModel;
class ShareSuggestions;
class UpdateService;

/// The General tab: the appearance picker and the switches, each writing through the owner of its value
/// (the model's setters, the share rules, the updater). The model's values are shown as they change; the
/// two update switches start from the updater's settings when the tab is made and only push changes.
class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    GeneralSettings(AppModel& model, UpdateService& updater, ShareSuggestions& share,
                    QWidget* parent = nullptr);

    [[nodiscard]] QAbstractButton* appearanceButton(int index) const;
    [[nodiscard]] QCheckBox* celebrateBox() const { return m_celebrate; }
    [[nodiscard]] QCheckBox* trashBox() const { return m_trash; }
    [[nodiscard]] QCheckBox* binaryBox() const { return m_binary; }
    [[nodiscard]] QCheckBox* rememberBox() const { return m_remember; }
    [[nodiscard]] QCheckBox* liveBox() const { return m_live; }
    [[nodiscard]] QCheckBox* shareBox() const { return m_share; }
    [[nodiscard]] QCheckBox* checksBox() const { return m_checks; }
    [[nodiscard]] QCheckBox* installsBox() const { return m_installs; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void sync();
    /// With HV_TRACE, once laid out: where the picker's segments are on the screen.
    void traceLayout();

    QPointer<AppModel> m_model;
    ShareSuggestions& m_shareRules;
    QButtonGroup* m_appearance;
    QCheckBox* m_celebrate;
    QCheckBox* m_trash;
    QCheckBox* m_binary;
    QCheckBox* m_remember;
    QCheckBox* m_live;
    QCheckBox* m_share;
    QCheckBox* m_checks;
    QCheckBox* m_installs;
};

} // namespace hv
