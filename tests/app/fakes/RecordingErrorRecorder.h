#pragma once

#include "platform/ErrorRecorder.h"

#include <QString>
#include <utility>
#include <vector>

namespace hvtest {

/// Keeps every recorded error as (text, context).
class RecordingErrorRecorder final : public hv::ErrorRecorder {
public:
    void recordError(const QString& error, const QString& context) override {
        recorded.emplace_back(error, context);
    }

    std::vector<std::pair<QString, QString>> recorded;
};

} // namespace hvtest
