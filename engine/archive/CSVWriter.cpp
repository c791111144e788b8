#include "archive/CSVWriter.h"

#include "base/ByteSize.h"
#include "base/UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace hv::CSVWriter {

namespace {

constexpr size_t flushThreshold = 1'048'576;

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendNumber(std::string& out, uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

std::string_view kindText(NodeFlags flags) {
    if (flags.contains(NodeFlags::otherVolume)) return "Volume";
    if (flags.contains(NodeFlags::symlink)) return "Symlink";
    if (flags.contains(NodeFlags::directory))
        return flags.contains(NodeFlags::restricted) ? "Restricted Folder" : "Folder";
    return "File";
}

void writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot write " + path);
        }
        bytes.remove_prefix(size_t(written));
    }
}

// The temporary file in the destination's folder, removed unless the rename took it.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& destination) {
        const std::filesystem::path folder =
            destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
        m_path = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
        // mkostemp creates the file with O_EXCL and mode 0600.
        m_fd.reset(::mkostemp(m_path.data(), O_CLOEXEC));
        if (!m_fd) throwErrno(errno, "cannot create a file in " + folder.string());
    }
    ~TemporaryFile() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] int fd() const { return m_fd.get(); }
    [[nodiscard]] const std::string& path() const { return m_path; }

    void commit(const std::filesystem::path& destination) {
        if (::fdatasync(m_fd.get()) != 0) throwErrno(errno, "cannot write " + m_path);
        // A failing close can mean lost data (for example on network file systems): no rename then.
        if (::close(m_fd.release()) != 0) throwErrno(errno, "cannot write " + m_path);
        if (::rename(m_path.c_str(), destination.c_str()) != 0)
            throwErrno(errno, "cannot replace " + destination.string());
        m_path.clear();
    }

private:
    std::string m_path;
    UniqueFd m_fd;
};

} // namespace

void write(const FileTree& tree, NodeRef from, const std::filesystem::path& to) {
    TemporaryFile file(to);
    const double base = ByteSize::defaultBase();

    std::string buffer(header);
    // The path of the item being written; a pending child records its parent's path length, which stays a
    // prefix of `path` while the parent's earlier subtrees are written (they only ever extend it).
    struct Pending {
        NodeRef node;
        size_t parentPathLength;
    };
    constexpr size_t startItem = std::string::npos;
    std::vector<Pending> stack{{from, startItem}};
    std::string path;
    while (!stack.empty()) {
        const Pending item = stack.back();
        stack.pop_back();
        const Node& node = tree.record(item.node);
        if (node.flags.contains(NodeFlags::removed)) continue;

        if (item.parentPathLength == startItem) {
            path = tree.path(item.node);
        } else {
            path.resize(item.parentPathLength);
            if (path.empty() || path.back() != '/') path.push_back('/');
            path += tree.name(item.node);
        }

        appendQuoted(buffer, path);
        buffer.push_back(',');
        appendNumber(buffer, node.size);
        buffer.push_back(',');
        appendQuoted(buffer, ByteSize::parts(node.size, base).joined());
        buffer.push_back(',');
        appendNumber(buffer, node.descendantCount);
        buffer.push_back(',');
        buffer += kindText(node.flags);
        buffer.push_back('\n');
        if (buffer.size() > flushThreshold) {
            writeAll(file.fd(), buffer, file.path());
            buffer.clear();
        }

        const FileTree::Children children = tree.children(item.node);
        for (size_t i = children.size(); i-- > 0;)
            stack.push_back({children[i], path.size()});
    }
    writeAll(file.fd(), buffer, file.path());
    file.commit(to);
}

} // namespace hv::CSVWriter
