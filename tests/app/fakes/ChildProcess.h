#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace hvtest {

/// A helper program for a test (openssl, a private D-Bus daemon, a keyring daemon), started with fork and
/// exec in a session of its own, with pipes on its standard input and output.
///
/// Tests use this instead of QProcess: QProcess starts children with a shared-memory clone whose child runs
/// instrumented code in the parent's memory, which leaves ThreadSanitizer's state of the parent broken (every
/// lock taken afterwards goes unseen, and correct code is reported as racy).
class ChildProcess {
public:
    ChildProcess() = default;
    /// stop()
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Starts `program` (looked up in PATH) with `arguments`; `environment` entries ("NAME=value") replace or
    /// add to the test's own. False when it cannot be found or started.
    bool start(const QString& program, const QStringList& arguments, const QStringList& environment = {});

    /// Writes to its standard input; closeInput() ends it.
    bool write(const QByteArray& data);
    void closeInput();
    /// One line of its standard output without the line break; nothing when none came within `timeoutMs`
    /// or the output ended.
    [[nodiscard]] std::optional<QByteArray> readLine(int timeoutMs);
    /// All it wrote (with its errors) until it ended, and its exit code (-1: killed by a signal).
    [[nodiscard]] std::pair<int, QByteArray> finish();

    /// Kills the program (SIGKILL) if it still runs, and reaps it.
    void stop();

    [[nodiscard]] bool isRunning() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    QByteArray m_buffered;
};

} // namespace hvtest
