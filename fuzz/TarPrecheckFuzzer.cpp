// libFuzzer target: the update package precheck against libarchive's tar reader, both set up as the unpacker
// sets them up, on the package's bytes as they come (gzip is undone by both).
//
// Input: the package's bytes. Any crash, leak, sanitizer report or hang is a finding; so is a package that
// the precheck lets through and libarchive reads otherwise (other entries, names, types, link targets or
// bodies, or not cleanly to the end).
#include "FuzzChecks.h"
#include "fakes/TarAgreement.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const hvtest::TarAgreement result = hvtest::compareTarReadings(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
        hvtest::updateLimits());
    if (result.disagreement) {
        std::fprintf(stderr, "%s\n", result.disagreement->c_str());
        hv::fuzz::finding("the precheck let through what libarchive reads otherwise");
    }
    return 0;
}
