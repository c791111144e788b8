#pragma once

#include "look/DynamicColor.h"

// How full a volume is, as the caller judges it; the usage bar's fill colour follows it.
enum class UsageSeverity { Normal, Low, Critical };

// accent, warning or danger.
[[nodiscard]] DynamicColor usageColor(UsageSeverity severity);
