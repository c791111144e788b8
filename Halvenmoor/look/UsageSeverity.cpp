/*
 * Maps each severity to its Theme colour; an out-of-range value falls back to accent.
 */
#include "look/UsageSeverity.h"

#include "look/Theme.h"

DynamicColor usageColor(UsageSeverity severity) {
    switch (severity) {
    case UsageSeverity::Normal:
        return Theme::accent;
    case UsageSeverity::Low:
        return Theme::warning;
    case UsageSeverity::Critical:
        return Theme::danger;
    }
    return Theme::accent;
}
