#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace hv {

/// The legend's header line: the name (20-px bold) and, on the same baseline at the trailing end, a
/// one-line summary (12 px, secondary colour); both cut in the middle when short of room, as plain text.
/// Includes the card's padding (20 at the sides, 18 on top).
class LegendHeader : public QWidget {
    Q_OBJECT
public:
    explicit LegendHeader(QWidget* parent = nullptr);

    void setTexts(const QString& name, const std::optional<QString>& summary);
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] const std::optional<QString>& summary() const { return m_summary; }

    /// The texts as drawn at the current width (elided).
    [[nodiscard]] QString shownName() const;
    [[nodiscard]] QString shownSummary() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] double summaryWidth() const;

    QString m_name;
    std::optional<QString> m_summary;
};

} // namespace hv
