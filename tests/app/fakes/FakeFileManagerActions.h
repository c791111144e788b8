#pragma once

#include "platform/FileManagerActions.h"

#include <string>
#include <vector>

namespace hvtest {

/// Records what the file manager was asked to show.
class FakeFileManagerActions final : public hv::FileManagerActions {
public:
    void showItems(const std::vector<std::string>& paths) override { shown.push_back(paths); }
    void showItemProperties(const std::vector<std::string>& paths) override { properties.push_back(paths); }

    std::vector<std::vector<std::string>> shown;
    std::vector<std::vector<std::string>> properties;
};

} // namespace hvtest
