#pragma once

#include "platform/ScanEngine.h"
#include "scan/DiskScanner.h"

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace hvtest {

/// A ScanEngine that holds scans back: started scanners wait in `started` until the test finishes them;
/// accounting can be held at a gate; the volume of a folder is what the test sets.
class FakeScanEngine final : public hv::ScanEngine {
public:
    struct Started {
        std::shared_ptr<hv::DiskScanner> scanner;
        Completion completion;
    };

    [[nodiscard]] std::optional<hv::VolumeInfo> volumeContaining(const std::string&) override {
        return containing;
    }
    [[nodiscard]] hv::ContainerAccounting accounting(const std::string&) override {
        if (holdAccounting) m_gate.wait();
        ++accountingsDone;
        return {};
    }
    void start(const std::shared_ptr<hv::DiskScanner>& scanner, Completion completion) override {
        started.push_back({scanner, std::move(completion)});
    }

    /// Runs the `index`-th started scan to its end on the calling thread and hands over its outcome.
    void finish(size_t index) {
        Started& s = started.at(index);
        std::unique_ptr<hv::FileTree> tree;
        std::exception_ptr error;
        try {
            tree = s.scanner->run();
        } catch (...) {
            error = std::current_exception();
        }
        s.completion(std::move(tree), error);
    }
    /// Lets held accounting go on.
    void releaseAccounting() { m_open.set_value(); }

    std::optional<hv::VolumeInfo> containing;
    bool holdAccounting = false;
    std::atomic<int> accountingsDone{0};
    std::vector<Started> started;

private:
    std::promise<void> m_open;
    std::shared_future<void> m_gate = m_open.get_future().share();
};

} // namespace hvtest
