#pragma once

#include "tree/FileTree.h"

#include <cstdint>
#include <memory>

// A made-up home folder for pictures of the chart: a dozen top folders of very different weights, nested up
// to seven levels, with files of widely spread sizes. The same seed gives the same tree.
[[nodiscard]] std::unique_ptr<hv::FileTree> generatedTree(uint32_t seed = 7);
