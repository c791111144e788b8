#pragma once

#include <optional>
#include <string>

/// The current user's home and data folder, by one rule for the whole engine (saved scans, the trash, "~" in
/// scan paths). An environment value is used only when it is an absolute path: an unset, empty or relative
/// `$HOME` or `$XDG_DATA_HOME` would put private files below whatever folder the process runs in.
namespace hv::UserFolders {

/// `$HOME` when absolute, else the home of the real user in the user database when absolute; nothing
/// otherwise.
[[nodiscard]] std::optional<std::string> home();

/// `$XDG_DATA_HOME` when absolute, else home() + "/.local/share"; nothing when there is no home.
[[nodiscard]] std::optional<std::string> dataHome();

} // namespace hv::UserFolders
