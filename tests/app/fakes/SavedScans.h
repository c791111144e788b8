#pragma once

#include "archive/ScanStore.h"

#include <chrono>
#include <string>

namespace hvtest {

/// Puts a saved scan of `rootPath` dated `date` into `store` (a description and a placeholder archive):
/// enough for ScanStore::info to offer it and for the delete operations to find it.
void putSavedScan(const hv::ScanStore& store, const std::string& rootPath,
                  std::chrono::system_clock::time_point date);

/// Whether the store holds a description or an archive of `rootPath`.
[[nodiscard]] bool hasSavedScanFiles(const hv::ScanStore& store, const std::string& rootPath);

} // namespace hvtest
