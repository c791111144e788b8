#pragma once

class QKeyEvent;

// The keys that close a window of the app's own that is not the main one (About, Settings): Escape, as it
// closes a dialog, and the platform's Close key (Ctrl+W).
namespace CloseKeys {

// Whether `event` is one of them (Escape with no modifier but the keypad's).
[[nodiscard]] bool closes(const QKeyEvent& event);

} // namespace CloseKeys
