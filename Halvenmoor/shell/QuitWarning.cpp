/*
 * Builds the translated text of the quit warning. forModel() checks the model for work that
 * quitting would lose, in a fixed priority. saving() gives the fixed warning for a save still
 * running after the quit has waited.
 */
#include "shell/QuitWarning.h"

#include "model/AppModel.h"

#include <QCoreApplication>
#include <algorithm>

namespace hv {

std::optional<QuitWarning> QuitWarning::forModel(const AppModel& model) {
    // Deletion is checked first, so it wins even when a scan runs or a bin holds items.
    if (model.isDeleting())
        return QuitWarning{
            Reason::deleting,
            QCoreApplication::translate("QuitWarning", "File deletion in progress", "Quit warning title"),
            QCoreApplication::translate("QuitWarning", "If you quit now, some files will not be deleted.",
                                        "Quit warning text")};
    const auto& sources = model.sources();
    // A source counts as busy when it is scanning or has any admin activity at all.
    const bool scanning = std::any_of(sources.begin(), sources.end(), [](const auto& source) {
        return source->state().is(Source::State::Case::scanning) || source->adminActivity().has_value();
    });
    if (scanning)
        return QuitWarning{
            Reason::scanning,
            QCoreApplication::translate("QuitWarning", "Scanning in progress", "Quit warning title"),
            QCoreApplication::translate(
                "QuitWarning",
                "Halvenmoor is currently scanning a disk. If you quit now, the scan will not be completed.",
                "Quit warning text")};
    // Collected items come last. The model decides whether the message says the files stay in the
    // bin until the next launch or that they will be forgotten.
    if (model.hasCollectedItems()) {
        const QString title =
            QCoreApplication::translate("QuitWarning", "The Waste bin isn't empty", "Quit warning title");
        const QString message =
            model.binsComeBackAtNextLaunch()
                ? QCoreApplication::translate("QuitWarning",
                                              "If you quit now, the files stay in the Waste bin until the "
                                              "next launch. Nothing has been deleted.",
                                              "Quit warning text")
                : QCoreApplication::translate(
                      "QuitWarning",
                      "If you quit now, Halvenmoor will forget the files in the Waste "
                      "bin. Nothing has been deleted.",
                      "Quit warning text");
        return QuitWarning{Reason::collectedItems, title, message};
    }
    // None of the three conditions holds, so there is nothing to warn about.
    return std::nullopt;
}

QuitWarning QuitWarning::saving() {
    return QuitWarning{
        Reason::saving, QCoreApplication::translate("QuitWarning", "Saving the scan", "Quit warning title"),
        QCoreApplication::translate("QuitWarning",
                                    "If you quit now, the next launch shows the scan as it was last saved.",
                                    "Quit warning text")};
}

} // namespace hv
