/*
 * Maps each remote key to its name in the remote document and to its built-in default, whose
 * variant alternative also fixes the only type RemoteValues::set accepts for that key.
 */
#include "services/RemoteKey.h"

namespace hv {

const char* remoteName(RemoteKey key) {
    switch (key) {
    case RemoteKey::shareSuggestionsEnabled:
        return "share_suggestions_enabled";
    case RemoteKey::shareSuggestionMinDays:
        return "share_suggestion_min_days";
    case RemoteKey::shareSuggestionResetDays:
        return "share_suggestion_reset_days";
    case RemoteKey::minimumAppVersion:
        return "minimum_app_version";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

RemoteValue defaultValue(RemoteKey key) {
    switch (key) {
    case RemoteKey::shareSuggestionsEnabled:
        return true;
    case RemoteKey::shareSuggestionMinDays:
        return 2.0;
    case RemoteKey::shareSuggestionResetDays:
        return 10.0;
    case RemoteKey::minimumAppVersion:
        return QString();
    }
    return QString();
}

} // namespace hv
