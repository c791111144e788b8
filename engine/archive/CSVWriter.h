#pragma once

#include "tree/FileTree.h"
#include "tree/NodeRef.h"

#include <filesystem>
#include <string_view>

/// Exports one subtree of a FileTree as CSV for spreadsheets.
///
/// Format: UTF-8, no byte-order mark, lines ended by "\n", the header line below, then one row per item in
/// depth-first pre-order (an item directly before its subtree, siblings in the tree's block order; removed
/// items and everything below them are left out):
///   "<path>",<size in bytes>,"<size text>",<items below>,<kind>
/// Path and size text are quoted with every '"' doubled, so commas, quotes and line breaks in names (and a
/// "," decimal separator) stay inside one field. Kind is "Volume", "Symlink", "Restricted Folder", "Folder"
/// or "File".
///
/// Paths are written in their display form: names that are not valid UTF-8 have each ill-formed sequence
/// replaced by U+FFFD (as everywhere on screen), so such a row names the item for a reader but is not a
/// byte-exact path. The size text uses ByteSize's current base, separator and unit names.
namespace hv::CSVWriter {

inline constexpr std::string_view header = "Path,Size (bytes),Size,Items,Kind\n";

/// Writes the subtree of `from` to `to` through an AtomicFile: the rows go to a new private file (mode 0600)
/// beside `to`, which is flushed to disk and then renamed over it; on any failure the temporary file is
/// removed, `to` is left as it was, and std::system_error (with the system's error number) is thrown.
/// Reads the tree only; the caller keeps it unchanged meanwhile.
void write(const FileTree& tree, NodeRef from, const std::filesystem::path& to);

} // namespace hv::CSVWriter
