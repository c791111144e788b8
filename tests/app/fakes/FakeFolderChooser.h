#pragma once

#include "platform/FolderChooser.h"

namespace hvtest {

/// Answers every chooser with `answer` (nothing: cancelled).
class FakeFolderChooser final : public hv::FolderChooser {
public:
    [[nodiscard]] std::optional<std::string> chooseFolder() override { return answer; }
    std::optional<std::string> answer;
};

} // namespace hvtest
