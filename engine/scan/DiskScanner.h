#pragma once

#include "scan/DirTask.h"
#include "scan/FolderReader.h"
#include "scan/ScanError.h"
#include "scan/ScanOptions.h"
#include "scan/ScanProgress.h"
#include "scan/WorkStack.h"
#include "tree/FileTree.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hv {

class Arena;

/// One scan of one folder tree into a new FileTree, by a fixed number of worker threads that share a stack
/// of folders still to be read. Each worker appends to an arena of its own (ids 1...workerCount; arena 0
/// holds the root). Symbolic links are never followed; mount points below the root (folders, and files
/// mounted on their own) are not read or counted unless the options say so; a hard-linked file counts once,
/// keyed by (device, inode), also when its links change while the scan runs. Every folder is opened relative
/// to the root or to its parent, so folders deeper than PATH_MAX are read like any other, and the result
/// depends neither on the descriptor limit nor on the number of workers.
///
/// Failures below the root never stop the scan: a folder that cannot be opened is marked `restricted` (and
/// sampled in the progress); a listing that broke off is marked `partial`, as is a folder that could be
/// listed but whose entries could not all be examined (readable, not searchable): those entries stay with
/// size 0, and such sub-folders are marked `restricted` and sampled without an attempt to open them.
///
/// A scanner serves one scan (run() or scan(), once). progress() and cancel() may be used from any thread
/// while it runs. Destroying the scanner cancels an asynchronous scan still running and waits for it.
class DiskScanner {
public:
    /// Completion of the asynchronous scan: the tree, or the error (ScanError, EngineLimitError, ...).
    using Completion = std::function<void(std::unique_ptr<FileTree> tree, std::exception_ptr error)>;

    /// Stores the options and the standardized `path`; opens nothing yet.
    DiskScanner(std::string_view path, ScanOptions options);
    ~DiskScanner();
    DiskScanner(const DiskScanner&) = delete;
    DiskScanner& operator=(const DiskScanner&) = delete;

    /// The standardized root path (bytes).
    [[nodiscard]] const std::string& rootPath() const { return m_rootPath; }
    [[nodiscard]] const ScanOptions& options() const { return m_options; }
    [[nodiscard]] const ScanProgress& progress() const { return m_progress; }
    [[nodiscard]] bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    /// Scans on the calling thread (plus the workers) and returns the finalized tree (every folder's totals
    /// and its block largest first, as TreeWriter::finalize leaves them).
    /// Throws ScanError::cannotOpen when the root cannot be opened as a folder (symbolic links followed),
    /// ScanError::cancelled when cancel() came before the tree was handed out, and EngineLimitError when a
    /// worker's arena reached a limit of the node store (the partial tree is dropped). Throws
    /// std::logic_error when the scanner was already used.
    std::unique_ptr<FileTree> run();

    /// Runs run() on a new thread and calls `completion` there with its outcome. Returns at once. The
    /// completion may destroy the scanner.
    void scan(Completion completion);
    /// The same, delivering the outcome through a future.
    [[nodiscard]] std::future<std::unique_ptr<FileTree>> scan();

    /// From any thread, any number of times: stops the scan; pending folders are dropped and workers stop
    /// after the folder they are reading. The scan then ends with ScanError::cancelled.
    void cancel();

    /// The path rules applied to the root: "~" or a leading "~/" becomes `home`; "." and empty components
    /// are removed; ".." removes the component before it where there is one (at the top of an absolute path
    /// it is dropped); a trailing "/" is removed; the empty result is "/".
    [[nodiscard]] static std::string standardizedPath(std::string_view path, std::string_view home);
    /// standardizedPath with the home folder from $HOME (else the user database).
    [[nodiscard]] static std::string standardizedPath(std::string_view path);

private:
    struct FileId {
        uint64_t device;
        uint64_t inode;
        friend bool operator==(const FileId&, const FileId&) = default;
    };
    struct FileIdHash {
        size_t operator()(const FileId& id) const noexcept {
            return size_t((id.inode * 0x9E3779B97F4A7C15ull) ^ (id.device + (id.device << 17)));
        }
    };
    struct Worker;
    struct Listing;

    /// The new tree: the root alone in arena 0, then one empty arena per worker, handed to that worker.
    [[nodiscard]] std::unique_ptr<FileTree> makeTree(std::vector<Worker>& workers);
    /// Starts one thread per worker and waits for them all.
    void runWorkers(std::vector<Worker>& workers);
    void runWorker(Worker& worker);
    /// Lists one folder into one child block; its sub-folders to read go to the worker's local tasks.
    void scanDirectory(DirTask& task, Worker& worker);
    /// Opens the task's folder: the descriptor its parent opened ahead, else its path below the root.
    /// False when it cannot be opened.
    bool openFolder(DirTask& task, FolderReader& reader);
    /// Fills in the record of a listed entry (flags, size) and counts it; true when it is a folder to read.
    bool classify(const FolderReader::Entry& e, Listing& listing, Node& n);
    /// Marks a mount point (folder or file); true when it belongs to this scan all the same (a folder to
    /// read, a file to count). Otherwise it counts with its fixed size from the options, or nothing.
    bool admitMountPoint(const FolderReader::Entry& e, Listing& listing, Node& n);
    /// Names the record and appends it to the worker's arena; queues it when it is to be read.
    void appendEntry(const FolderReader::Entry& e, bool read, Listing& listing, Node& n);
    void queueFolder(const FolderReader::Entry& e, NodeRef ref, Listing& listing);
    /// Links the records appended so far to their folder.
    void linkBlock(const Listing& listing);
    /// Counts `done` off the folder's unfinished work. The call that brings it to zero finalizes the folder
    /// (totals, block order) while its records are still in the cache, and counts the folder off its
    /// parent's work, and so on up.
    void settleFolder(NodeRef folder, uint32_t done, Worker& worker);
    /// True when this is the first link of the file met in the scan with a link count of 2 or more (which
    /// counts `bytes` for it).
    bool insertHardLink(FileId id, uint64_t bytes, uint32_t linkCount);
    void fail(std::exception_ptr error);

    std::string m_rootPath;
    ScanOptions m_options;
    ScanProgress m_progress;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_failureMutex;
    std::exception_ptr m_failure;
    std::mutex m_hardLinkMutex;
    struct LinksMet {
        uint64_t bytes = 0;
        uint32_t links = 0;
        /// The highest link count met: more than `links` when links lie outside the tree or were met
        /// before the count rose.
        uint32_t linkCount = 0;
    };
    std::unordered_map<FileId, LinksMet, FileIdHash> m_seenHardLinks;
    WorkStack m_stack;
    /// The scan's root folder while the workers run: every folder not opened ahead is opened below it.
    UniqueFd m_rootFolder;
    /// The root folder's device (0 when it could not be opened): entries on it get their inode recorded.
    uint64_t m_device = 0;
    /// Folders opened ahead by their parent's worker and not yet read; bounded so the descriptor limit is
    /// never reached (past it, folders are opened by their path below the root).
    std::atomic<int> m_heldFolders{0};
    int m_heldFolderLimit = 0;
    FileTree* m_tree = nullptr;
    std::thread m_asyncThread;
};

} // namespace hv
