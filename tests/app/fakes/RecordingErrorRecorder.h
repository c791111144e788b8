/*
 * Test double for hv::ErrorRecorder that appends each error with its context, and each breadcrumb,
 * to public vectors in call order so tests can inspect them.
 */
#pragma once

#include "platform/ErrorRecorder.h"

#include <utility>
#include <vector>

namespace hvtest {

/// Keeps every recorded error with its context.
class RecordingErrorRecorder final : public hv::ErrorRecorder {
public:
    void recordError(const QString& error, const QString& context) override {
        errors.emplace_back(error, context);
    }
    void breadcrumb(const QString& line) override { breadcrumbs.push_back(line); }
    std::vector<std::pair<QString, QString>> errors;
    std::vector<QString> breadcrumbs;
};

} // namespace hvtest
