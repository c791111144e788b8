/*
 * Runs one helper program per object with fork and execve, with a pipe on its standard input and
 * one shared pipe on both its standard output and error. start builds every argument and
 * environment string before forking, so the child only moves descriptors and calls exec. Tests
 * then call write, end the input with closeInput, and take lines with readLine, whose leftover
 * bytes wait in m_buffered. finish collects the rest, including that leftover, and reaps the child
 * for its exit code. stop, which the destructor also runs, kills and reaps whatever still runs.
 */
#include "ChildProcess.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hvtest {

namespace {

// Points at each array's bytes and ends with a null, as execve wants; the pointers hold only while
// `texts` lives unchanged.
std::vector<char*> pointers(std::vector<QByteArray>& texts) {
    std::vector<char*> result;
    for (QByteArray& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::~ChildProcess() {
    stop();
}

void ChildProcess::stop() {
    closeInput();
    if (m_output >= 0) ::close(m_output);
    m_output = -1;
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        // SIGKILL cannot be caught, so waitpid only needs a retry when a signal interrupts it;
        // reaping leaves no zombie behind.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

bool ChildProcess::start(const QString& program, const QStringList& arguments,
                         const QStringList& environment) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return false;

    // Everything the child needs is made before fork: after it, the child only calls exec.
    std::vector<QByteArray> argv{path.toLocal8Bit()};
    for (const QString& argument : arguments)
        argv.push_back(argument.toLocal8Bit());
    QProcessEnvironment merged = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // Splits at the first '=': "NAME=a=b" sets NAME to "a=b" and replaces any inherited value.
        merged.insert(entry.left(equals), entry.mid(equals + 1));
    }
    std::vector<QByteArray> envp;
    for (const QString& entry : merged.toStringList())
        envp.push_back(entry.toLocal8Bit());
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envpPointers = pointers(envp);

    int input[2];
    int output[2];
    // O_CLOEXEC keeps these ends out of the exec'd program; dup2 onto 0, 1 and 2 drops the flag,
    // so only the standard streams reach it.
    if (::pipe2(input, O_CLOEXEC) != 0) return false;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    const pid_t pid = ::fork();
    // A failed execve ends the child with 127 through _exit, which skips the atexit handlers
    // copied from the parent.
    if (pid == 0) {
        ::setsid(); // a session of its own: daemons that signal their process group reach only themselves
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::execve(argvPointers[0], argvPointers.data(), envpPointers.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // The child's ends close on both paths. If the parent held the write end, readLine would never
    // see the output end.
    if (pid < 0) {
        ::close(input[1]);
        ::close(output[0]);
        return false;
    }
    m_pid = pid;
    m_input = input[1];
    m_output = output[0];
    return true;
}

bool ChildProcess::write(const QByteArray& data) {
    qsizetype done = 0;
    while (m_input >= 0 && done < data.size()) {
        const ssize_t n = ::write(m_input, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return done == data.size();
}

void ChildProcess::closeInput() {
    if (m_input >= 0) ::close(m_input);
    m_input = -1;
}

std::optional<QByteArray> ChildProcess::readLine(int timeoutMs) {
    while (!m_buffered.contains('\n')) {
        if (m_output < 0) return std::nullopt;
        pollfd ready{m_output, POLLIN, 0};
        // The timeout holds for each poll, so a line that arrives in pieces can take longer than
        // timeoutMs in total.
        const int polled = ::poll(&ready, 1, timeoutMs);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        m_buffered.append(buffer, n);
    }
    const qsizetype end = m_buffered.indexOf('\n');
    // With "ab\ncd" buffered, this returns "ab" and keeps "cd" for the next call or for finish.
    QByteArray line = m_buffered.left(end);
    m_buffered.remove(0, end + 1);
    return line;
}

std::pair<int, QByteArray> ChildProcess::finish() {
    // Closing input lets a child that reads to the end of its input exit, so the loop below
    // reaches the end of output.
    closeInput();
    QByteArray all = std::exchange(m_buffered, {});
    char buffer[4096];
    while (m_output >= 0) {
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buffer, n);
    }
    // With no child to reap, status stays 0, and 0 is reported as the exit code.
    int status = 0;
    while (m_pid > 0 && ::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, all};
}

} // namespace hvtest
