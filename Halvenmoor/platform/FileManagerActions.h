#pragma once

#include <string>
#include <vector>

namespace hv {

/// What the desktop's file manager does for us: show items selected in their folder, or open their
/// properties window. Asynchronous: both return at once, and failures only ever lead to the fallback
/// (opening the folder that holds the first item); nothing is reported. Main thread only.
class FileManagerActions {
public:
    virtual ~FileManagerActions() = default;
    /// Shows the items (absolute paths, bytes) selected in the file manager.
    virtual void showItems(const std::vector<std::string>& paths) = 0;
    /// Opens the file manager's properties window of the items.
    virtual void showItemProperties(const std::vector<std::string>& paths) = 0;
};

} // namespace hv
