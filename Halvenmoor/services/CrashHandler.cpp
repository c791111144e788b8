#include "services/CrashHandler.h"

#include "base/UniqueFd.h"
#include "platform/Log.h"
#include "platform/SetAside.h"

#include <QFile>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace hv::CrashHandler {

namespace {

constexpr std::array fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t maxPathBytes = 4096;
constexpr size_t maxVersionBytes = 128;
constexpr size_t alternateStackBytes = 64 * 1024;
constexpr qint64 maxMarkerBytes = 64 * 1024;

// Everything the handler reads is prepared here before any crash. Breadcrumbs are double-buffered: the
// writer fills the idle buffer and then publishes it, so the handler never reads a half-written text.
struct State {
    char markerPath[maxPathBytes] = {};
    char version[maxVersionBytes] = {};
    char breadcrumbs[2][maxBreadcrumbBytes] = {};
    std::atomic<size_t> breadcrumbBytes[2] = {0, 0};
    std::atomic<int> published{0};
    std::atomic<bool> installed{false};
    std::atomic<bool> written{false};
    std::terminate_handler previousTerminate = nullptr;
};

State state;
alignas(16) char alternateStack[alternateStackBytes];

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

// Decimal digits without the C library's formatting, which is not async-signal-safe.
void writeNumber(int fd, long long value) {
    char digits[24];
    size_t at = sizeof digits;
    const bool negative = value < 0;
    unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (negative) digits[--at] = '-';
    writeAll(fd, digits + at, sizeof digits - at);
}

// Async-signal-safe; `exception` may be null. Only the first crash of the process writes.
void writeMarker(int signal, const char* exception) {
    if (state.written.exchange(true)) return;
    // Nothing here may wait: a pipe in the marker's place would hold the dying process for good. Opened
    // without blocking and without truncating, anything but a regular file with no other name is left
    // alone (a hard link would make the marker overwrite someone's file), and the next launch clears it.
    const UniqueFd file(
        ::open(state.markerPath, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return;
    const int fd = file.get();
    if (::ftruncate(fd, 0) != 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    writeText(fd, "hv-crash-marker 1\nsignal ");
    writeNumber(fd, signal);
    writeText(fd, "\ntime ");
    writeNumber(fd, now.tv_sec);
    writeText(fd, "\nversion ");
    writeText(fd, state.version);
    if (exception) {
        writeText(fd, "\nexception ");
        writeText(fd, exception);
    }
    writeText(fd, "\n\n");
    const int published = state.published.load(std::memory_order_acquire);
    writeAll(fd, state.breadcrumbs[published],
             state.breadcrumbBytes[published].load(std::memory_order_relaxed));
    ::fsync(fd);
}

void onFatalSignal(int signal) {
    writeMarker(signal, nullptr);
    // SA_RESETHAND restored the default action; the signal is blocked while we run, so it is delivered
    // (and kills the process) as soon as we return. A fault that raised it will also fault again.
    ::raise(signal);
}

void copyInto(char* target, size_t capacity, const QByteArray& text) {
    const size_t size = std::min(capacity - 1, size_t(text.size()));
    std::memcpy(target, text.constData(), size);
    target[size] = '\0';
}

// One line: line breaks inside would split a crumb in two.
QByteArray oneLine(QByteArray text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

[[noreturn]] void onTerminate() {
    QByteArray description = "unknown";
    if (std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        description = status == 0 && demangled ? QByteArray(demangled) : QByteArray(type->name());
        std::free(demangled);
        try {
            throw;
        } catch (const std::exception& error) {
            description += QByteArray(": ") + error.what();
        } catch (...) {
        }
    } else {
        description = "std::terminate without an exception";
    }
    description = oneLine(description.left(1024));
    writeMarker(0, description.constData());
    if (state.previousTerminate) state.previousTerminate();
    std::abort();
}

} // namespace

bool install(const QString& markerPath, const QString& version) {
    if (state.installed.load()) return true;
    const QByteArray path = QFile::encodeName(markerPath);
    if (path.isEmpty() || size_t(path.size()) >= maxPathBytes) return false;
    copyInto(state.markerPath, maxPathBytes, path);
    copyInto(state.version, maxVersionBytes, oneLine(version.toUtf8()));

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    if (::sigaltstack(&stack, nullptr) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    state.previousTerminate = std::set_terminate(onTerminate);
    state.installed.store(true);
    return true;
}

bool isInstalled() {
    return state.installed.load();
}

void setBreadcrumbs(const QStringList& lines) {
    QByteArray text;
    // Newest lines are the most telling: fill from the end and drop what does not fit.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QByteArray line = oneLine(lines[i].toUtf8()) + '\n';
        if (text.size() + line.size() > maxBreadcrumbBytes) break;
        text.prepend(line);
    }
    const int idle = 1 - state.published.load(std::memory_order_relaxed);
    std::memcpy(state.breadcrumbs[idle], text.constData(), size_t(text.size()));
    state.breadcrumbBytes[idle].store(size_t(text.size()), std::memory_order_relaxed);
    state.published.store(idle, std::memory_order_release);
}

std::optional<Marker> takeMarker(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0) return std::nullopt;
    if (S_ISDIR(seen.st_mode)) {
        // A folder may hold someone's files: it is named, not removed.
        hvLog("crash",
              "a folder stands where the crash marker goes; crashes are not recorded until it is gone");
        return std::nullopt;
    }
    // A link, a pipe or anything else that is no file would keep every later crash from being recorded; a
    // file with another name is someone's file, never the handler's: only this name of it goes. So does a
    // file the handler could not write and this launch cannot read (mode 000, another user's).
    if (!S_ISREG(seen.st_mode) || seen.st_nlink != 1) {
        setAside(name, seen, "crash", "the crash marker");
        return std::nullopt;
    }
    // Without blocking and without following a link, in case the file was swapped since it was looked at.
    const UniqueFd file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        if (errno == EACCES || errno == EPERM) setAside(name, seen, "crash", "the crash marker");
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino ||
        st.st_nlink != 1)
        return std::nullopt;
    // Read or not, a marker is taken once; only what was looked at goes, never what has taken its name since.
    struct stat now {};
    if (::lstat(name.constData(), &now) == 0 && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino)
        ::unlink(name.constData());
    if (st.st_size > maxMarkerBytes) return std::nullopt;
    QByteArray text(qsizetype(st.st_size) + 1, Qt::Uninitialized); // a byte more shows a file that grew
    qsizetype got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + got, size_t(text.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    if (got > maxMarkerBytes) return std::nullopt;
    text.resize(got);

    const qsizetype headerEnd = text.indexOf("\n\n");
    if (!text.startsWith("hv-crash-marker 1\n") || headerEnd < 0) return std::nullopt;
    Marker marker;
    for (const QByteArray& line : text.left(headerEnd).split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        const QByteArray name = line.left(blank);
        const QByteArray value = blank < 0 ? QByteArray() : line.mid(blank + 1);
        if (name == "signal") {
            marker.signal = value.toInt();
        } else if (name == "time") {
            // A number too large for 64 bits reads as 0 (1970) unless the failure is seen.
            bool number = false;
            const qint64 seconds = value.toLongLong(&number);
            if (number) marker.unixTime = seconds;
        } else if (name == "version") {
            marker.version = QString::fromUtf8(value);
        } else if (name == "exception") {
            marker.exception = QString::fromUtf8(value);
        }
    }
    for (const QByteArray& line : text.mid(headerEnd + 2).split('\n'))
        if (!line.isEmpty()) marker.breadcrumbs.append(QString::fromUtf8(line));
    return marker;
}

} // namespace hv::CrashHandler
