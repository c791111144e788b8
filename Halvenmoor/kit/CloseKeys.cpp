/*
 * Tells whether a key event closes a secondary window: Escape, or the platform's Close sequence.
 */
#include "kit/CloseKeys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace CloseKeys {

bool closes(const QKeyEvent& event) {
    // The keypad modifier is masked out, so keypad Escape counts but Shift+Escape does not.
    if (event.key() == Qt::Key_Escape) return !(event.modifiers() & ~Qt::KeypadModifier);
    return event.matches(QKeySequence::Close);
}

} // namespace CloseKeys
