#pragma once

#include "tree/NodeRef.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace hv {

class FileTree;

/// The scripted zoom run's text forms (HV_ZOOM_SEQUENCE, HV_ZOOM_INTERVAL): the steps, the pause before each,
/// and step paths resolved against a tree. Pure; main thread only for the tree.
struct ZoomSequence {
    enum class Kind {
        zoomOut,    ///< ".."
        quickAdmin, ///< "!quickadmin"
        hover,      ///< "?" and a path
        attention,  ///< "!attention"
        congrats,   ///< "!congrats"
        home,       ///< "!home"
        rescan,     ///< "!rescan"
        smaller,    ///< "!smaller"
        hidden,     ///< "!hidden"
        empty,      ///< "!delete": empty the Waste bin
        collect,    ///< "+" and a path
        uncollect,  ///< "-" and a path
        open,       ///< anything else: the whole step is a path
    };
    struct Step {
        Kind kind = Kind::open;
        QString path; ///< for hover, collect, uncollect and open
        friend bool operator==(const Step&, const Step&) = default;
    };

    static constexpr std::chrono::milliseconds defaultInterval{2000};

    /// The script split at ";", empty steps dropped; steps are not trimmed (blanks belong to them).
    [[nodiscard]] static std::vector<QString> split(const QString& script);
    /// The interval: the whole text a decimal number of seconds in the C form (no blanks, no unit, never
    /// the user's locale); negative waits nothing. Missing, unparseable, not finite or beyond a day: 2 s.
    [[nodiscard]] static std::chrono::milliseconds interval(const std::optional<QByteArray>& text);
    /// What a step does; bang commands match exactly (a capitalised one is a path).
    [[nodiscard]] static Step parse(const QString& step);
    /// The deepest node a path of "/"-separated names reaches from `from`: each name picks the first child
    /// (Waste-bin items included, in stored order) whose name is canonically equal (NFC, case-sensitive);
    /// the walk stops at the first name that matches nothing.
    [[nodiscard]] static NodeRef resolve(const FileTree& tree, NodeRef from, const QString& path);
};

} // namespace hv
