/*
 * Writes a saved-scan description and an archive file into a ScanStore's folder, and checks
 * whether either of the two files is still there.
 */
#include "SavedScans.h"

#include <filesystem>
#include <fstream>

namespace hvtest {

void putSavedScan(const hv::ScanStore& store, const std::string& rootPath,
                  std::chrono::system_clock::time_point date) {
    // The store folder may not exist yet; create_directories makes every missing level and does
    // nothing when the folder already exists.
    std::filesystem::create_directories(store.directory());
    hv::SavedScanInfo info;
    info.rootPath = rootPath;
    info.date = date;
    info.totalBytes = 1000;
    info.nodeCount = 3;
    std::ofstream(store.infoPath(rootPath)) << info.encode();
    std::ofstream(store.archivePath(rootPath)) << "placeholder";
}

bool hasSavedScanFiles(const hv::ScanStore& store, const std::string& rootPath) {
    return std::filesystem::exists(store.infoPath(rootPath)) ||
           std::filesystem::exists(store.archivePath(rootPath));
}

} // namespace hvtest
