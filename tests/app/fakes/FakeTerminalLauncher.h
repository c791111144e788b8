#pragma once

#include "platform/TerminalLauncher.h"

#include <string>
#include <vector>

namespace hvtest {

/// Records the folders a terminal was asked for.
class FakeTerminalLauncher final : public hv::TerminalLauncher {
public:
    void openTerminal(const std::string& folder) override { folders.push_back(folder); }
    std::vector<std::string> folders;
};

} // namespace hvtest
