#pragma once

#include "platform/VolumeList.h"

namespace hvtest {

/// Mounted volumes as the test sets them; counts the questions.
class FakeVolumeList final : public hv::VolumeList {
    Q_OBJECT
public:
    [[nodiscard]] std::vector<hv::VolumeInfo> mountedVolumes() override {
        ++m_calls;
        return m_volumes;
    }
    void setVolumes(std::vector<hv::VolumeInfo> volumes) { m_volumes = std::move(volumes); }
    [[nodiscard]] int calls() const { return m_calls; }

    /// A volume value with the given mount point and name (a local disk, "/" is the root).
    [[nodiscard]] static hv::VolumeInfo volume(const std::string& path, const std::string& name,
                                               int64_t total = 0, int64_t available = 0);

private:
    std::vector<hv::VolumeInfo> m_volumes;
    int m_calls = 0;
};

} // namespace hvtest
