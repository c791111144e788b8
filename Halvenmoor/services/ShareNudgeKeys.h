#pragma once

namespace hv::ShareNudgeKeys {

// The persisted record of the share suggestions, in the user's settings.
inline constexpr const char* launches = "shareNudge.launches";
inline constexpr const char* lastShown = "shareNudge.lastShown";
inline constexpr const char* shownCount = "shareNudge.shownCount";
inline constexpr const char* shared = "shareNudge.shared";
inline constexpr const char* optedOut = "shareNudge.optedOut";
inline constexpr const char* lastMilestoneGB = "shareNudge.lastMilestoneGB";

} // namespace hv::ShareNudgeKeys
