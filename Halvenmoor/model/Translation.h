#pragma once

namespace hv::Translation {

/// Installs the app's compiled English translation (built into the binary) into the running application, so
/// that texts with a count read "1 item" and "2 items": source texts carry the plural form only. Call once
/// after the application object exists; the translator lives as long as it. Returns false, leaving the
/// source texts in use, when the translation cannot be loaded.
bool install();

} // namespace hv::Translation
