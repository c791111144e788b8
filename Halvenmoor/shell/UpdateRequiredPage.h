#pragma once

#include <QWidget>

namespace hv {

/// The stand-in for the update screen: says that this version can no longer be used.
class UpdateRequiredPage : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRequiredPage(QWidget* parent = nullptr);
};

} // namespace hv
