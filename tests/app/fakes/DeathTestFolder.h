#pragma once

#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace hvtest {

/// The folder a crash death test shares with the process GoogleTest re-runs the test in ("threadsafe"
/// style): the parent makes a temporary folder and names it in the environment, the re-run child finds the
/// name and uses that folder. The parent removes the name (and the folder) when this goes, so later tests
/// are not taken for children.
class DeathTestFolder {
public:
    DeathTestFolder() : m_child(qEnvironmentVariableIsSet(variable)) {
        if (!m_child) {
            m_dir.emplace();
            qputenv(variable, m_dir->path().toUtf8());
        }
        m_path = qEnvironmentVariable(variable);
    }
    ~DeathTestFolder() {
        if (!m_child) qunsetenv(variable);
    }
    DeathTestFolder(const DeathTestFolder&) = delete;
    DeathTestFolder& operator=(const DeathTestFolder&) = delete;

    /// True in the re-run child: the folder is the parent's.
    [[nodiscard]] bool isChild() const { return m_child; }
    [[nodiscard]] const QString& path() const { return m_path; }

private:
    static constexpr const char* variable = "HV_TEST_CRASH_FOLDER";
    bool m_child;
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

} // namespace hvtest
