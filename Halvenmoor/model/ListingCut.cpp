/*
 * Lets another thread cancel a running DiskScanner: scan registers the scanner under the mutex,
 * and a guard clears it on every exit. cut sets the flag, then cancels whatever is registered.
 */
#include "model/ListingCut.h"

#include "scan/DiskScanner.h"
#include "scan/ScanError.h"
#include "tree/FileTree.h"

namespace hv {

void ListingCut::cut() {
    m_cut.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    if (m_scanning) m_scanning->cancel();
}

std::unique_ptr<FileTree> ListingCut::scan(DiskScanner& scanner) {
    {
        std::lock_guard lock(m_mutex);
        // Checked under the mutex, so a concurrent cut either finds the scanner registered or is
        // seen here.
        if (isCut()) throw ScanError::cancelled();
        m_scanning = &scanner;
    }
    struct Done {
        ListingCut& cut;
        ~Done() {
            std::lock_guard lock(cut.m_mutex);
            cut.m_scanning = nullptr;
        }
    } done{*this};
    return scanner.run();
}

} // namespace hv
