#include "scan/DiskScanner.h"

#include "base/LongPath.h"
#include "base/UniqueFd.h"
#include "base/UserFolders.h"
#include "scan/Firmlinks.h"
#include "scan/FolderReader.h"
#include "tree/Arena.h"
#include "tree/EngineLimitError.h"
#include "tree/TreeWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace hv {

namespace {

constexpr size_t workerStackBytes = 1 << 20;
/// What a folder's count of unfinished work starts at while it is listed: more than the sub-folders a
/// block can hold, so that the count cannot reach zero before the listing itself is done.
constexpr uint32_t listingPending = 1u << 31;

/// A folder's count of unfinished work (its listing, its sub-folders), kept during the scan in the field
/// that finalizing gives the folder's descendant count.
std::atomic_ref<uint32_t> pendingOf(Node& folder) {
    return std::atomic_ref<uint32_t>(folder.descendantCount);
}

} // namespace

struct DiskScanner::Worker {
    DiskScanner* scanner;
    Arena* arena;
    std::unique_ptr<std::byte[]> buffer;
    std::unique_ptr<FolderReader> reader;
    std::vector<DirTask> local;
    /// Scratch for the path of the entry being classified.
    std::string childPath;
    TreeWriter::FolderScratch finalizing;
};

/// What the listing of one folder has found so far.
struct DiskScanner::Listing {
    const DirTask& task;
    Worker& worker;
    const Firmlinks::Table* firmlinks = nullptr;
    NodeRef first;
    uint32_t count = 0;
    /// Sub-folders queued to be read.
    uint32_t queued = 0;
    uint64_t files = 0, folders = 0, bytes = 0;
    /// This folder's descriptor shared with its sub-folders that were not opened ahead.
    std::shared_ptr<const DirTask::SharedFolder> shared;
    // The next listed name, hashed while the current entry's status call runs (see appendEntry).
    const char* peeked = nullptr;
    uint64_t peekedFill = 0, peekedHash = 0;

    /// The path of the entry `name` of this folder, in the worker's scratch string.
    const std::string& childPath(std::string_view name) const {
        std::string& path = worker.childPath;
        path.clear();
        path.reserve(task.path.size() + 1 + name.size());
        path.append(task.path).append("/").append(name);
        return path;
    }
};

DiskScanner::DiskScanner(std::string_view path, ScanOptions options)
    : m_rootPath(standardizedPath(path)), m_options(std::move(options)) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        m_heldFolderLimit =
            int(std::min<rlim_t>(files.rlim_cur > 256 ? (files.rlim_cur - 256) / 2 : 0, 4096));
    else
        m_heldFolderLimit = 4096;
}

DiskScanner::~DiskScanner() {
    if (!m_asyncThread.joinable()) return;
    if (m_asyncThread.get_id() == std::this_thread::get_id()) {
        // Destroyed by its own completion: the thread only returns after that.
        m_asyncThread.detach();
        return;
    }
    cancel();
    m_asyncThread.join();
}

std::string DiskScanner::standardizedPath(std::string_view path, std::string_view home) {
    std::string expanded;
    if (path == "~" || path.starts_with("~/")) {
        expanded.assign(home).append(path.substr(1));
        path = expanded;
    }
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        if (absolute || !out.empty()) out += '/';
        out.append(part);
    }
    if (out.empty()) {
        // A relative path that reduces to nothing names the current folder, not the whole disk.
        return absolute || path.empty() ? "/" : ".";
    }
    return out;
}

std::string DiskScanner::standardizedPath(std::string_view path) {
    return standardizedPath(path, path.starts_with('~') ? UserFolders::home().value_or(std::string())
                                                        : std::string());
}

void DiskScanner::cancel() {
    m_cancelled.store(true, std::memory_order_release);
    m_stack.finish();
}

void DiskScanner::fail(std::exception_ptr error) {
    {
        std::lock_guard lock(m_failureMutex);
        if (!m_failure) m_failure = error;
    }
    m_failed.store(true, std::memory_order_release);
    m_stack.finish();
}

bool DiskScanner::insertHardLink(FileId id, uint64_t bytes, uint32_t linkCount) {
    std::lock_guard lock(m_hardLinkMutex);
    const auto [it, first] = m_seenHardLinks.try_emplace(id, LinksMet{bytes, 0, 0});
    ++it->second.links;
    it->second.linkCount = std::max(it->second.linkCount, linkCount);
    return first;
}

std::unique_ptr<FileTree> DiskScanner::run() {
    if (m_started.exchange(true)) throw std::logic_error("a DiskScanner serves one scan");

    if (const UniqueFd root = LongPath::openAt(AT_FDCWD, m_rootPath.c_str(), O_RDONLY | O_DIRECTORY); !root) {
        const int error = errno;
        throw ScanError::cannotOpen(m_rootPath, error);
    }
    // Every folder is opened below this one, never by its whole path: a path may be longer than the kernel
    // takes at once. A root that is a symbolic link is not followed (it stays restricted and empty).
    m_rootFolder = FolderReader::openFolderAt(AT_FDCWD, m_rootPath.c_str());

    const int workerCount = m_options.workerCount();
    std::vector<Worker> workers(static_cast<size_t>(workerCount));
    auto tree = makeTree(workers);
    m_tree = tree.get();
    // Inodes are recorded for what lies on the root's file system; the rest has no identity in the tree.
    if (struct stat rootStatus{}; m_rootFolder && ::fstat(m_rootFolder.get(), &rootStatus) == 0) {
        m_device = rootStatus.st_dev;
        TreeWriter(*tree).setDevice(m_device);
        TreeWriter(*tree).record(tree->root()).inode = rootStatus.st_ino;
    }
    DirTask rootTask{tree->root(), m_rootPath == "/" ? std::string() : m_rootPath};
    if (m_rootFolder) rootTask.folder = UniqueFd(::fcntl(m_rootFolder.get(), F_DUPFD_CLOEXEC, 0));
    if (rootTask.folder) m_heldFolders.store(1, std::memory_order_relaxed);
    m_stack.push(std::move(rootTask));

    runWorkers(workers);
    m_tree = nullptr;
    m_rootFolder.reset();

    TreeWriter writer(*tree);
    for (int i = 1; i <= workerCount; ++i)
        writer.arena(uint32_t(i)).releaseInternTable();
    if (isCancelled()) throw ScanError::cancelled();
    if (m_failed.load(std::memory_order_acquire)) std::rethrow_exception(m_failure);

    // The workers finalized every folder; what is left after them is the record of hard links.
    const auto started = std::chrono::steady_clock::now();
    // The tree keeps counting each object with several links once through later refreshes.
    for (const auto& [id, met] : m_seenHardLinks)
        if (m_device != 0 && id.device == m_device)
            writer.addLinks(id.inode, met.bytes, met.links, met.linkCount);
    m_seenHardLinks = {};
    // A link made while the scan ran: its object's earlier links were met with one link and counted too.
    writer.settleScannedLinks();
    if (std::getenv("HV_TRACE")) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        std::fprintf(stderr, "\nfinalize: %.6f s\n", elapsed.count());
    }
    return tree;
}

std::unique_ptr<FileTree> DiskScanner::makeTree(std::vector<Worker>& workers) {
    // One arena per worker after the root's, so that workers never share an appender.
    auto tree = TreeWriter::newTree(m_rootPath, TreeWriter::rootNameOf(m_rootPath), uint32_t(workers.size()));
    TreeWriter writer(*tree);
    // The workers fill their pages as they go: one pool of huge pages for them all.
    const auto pool = std::make_shared<HugePagePool>();
    for (size_t i = 0; i < workers.size(); ++i) {
        workers[i] = Worker{this, &writer.arena(uint32_t(i + 1)), nullptr, nullptr, {}, {}, {}};
        workers[i].arena->takePagesFrom(pool);
    }
    return tree;
}

void DiskScanner::runWorkers(std::vector<Worker>& workers) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, workerStackBytes);
    std::vector<pthread_t> threads;
    threads.reserve(workers.size());
    int startError = 0;
    for (Worker& w : workers) {
        pthread_t thread;
        startError = pthread_create(
            &thread, &attributes,
            [](void* arg) -> void* {
                auto* worker = static_cast<Worker*>(arg);
                worker->scanner->runWorker(*worker);
                return nullptr;
            },
            &w);
        if (startError != 0) break;
        threads.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    if (startError != 0 && threads.empty()) {
        m_stack.finish();
        m_tree = nullptr;
        m_rootFolder.reset();
        throw std::system_error(startError, std::generic_category(), "cannot start scan workers");
    }
    // Fewer workers than asked still finish the work: a worker takes whatever is on the stack.
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
}

void DiskScanner::runWorker(Worker& worker) {
    try {
        worker.buffer = std::make_unique_for_overwrite<std::byte[]>(m_options.bufferSize());
        worker.reader =
            std::make_unique<FolderReader>(std::span(worker.buffer.get(), m_options.bufferSize()));
        DirTask task;
        bool busy = m_stack.pop(task);
        while (busy) {
            while (!isCancelled() && !m_failed.load(std::memory_order_relaxed)) {
                worker.local.clear();
                scanDirectory(task, worker);
                if (worker.local.empty()) break;
                // Go on depth first along the last sub-folder; the others go to idle workers, newest first.
                task = std::move(worker.local.back());
                worker.local.pop_back();
                m_stack.pushBatch(worker.local);
            }
            busy = m_stack.pop(task, /*finishedOne=*/true);
        }
    } catch (...) {
        fail(std::current_exception());
    }
    worker.reader.reset();
    worker.buffer.reset();
}

void DiskScanner::scanDirectory(DirTask& task, Worker& worker) {
    FolderReader& reader = *worker.reader;
    // Plain: no sub-folder task that counts itself off has been handed out yet.
    TreeWriter(*m_tree).record(task.ref).descendantCount = listingPending;
    if (!openFolder(task, reader)) {
        TreeWriter(*m_tree).record(task.ref).flags.insert(NodeFlags::restricted);
        m_progress.recordRestricted(task.path.empty() ? std::string("/") : task.path);
        settleFolder(task.ref, listingPending, worker);
        return;
    }
    if (const auto& hook = m_options.beforeListing()) hook(reader.fd(), task.path);
    Listing listing{task, worker};
    if (m_options.startupDisk() && task.path.starts_with(Firmlinks::dataRoot) &&
        Firmlinks::parentsOfTargets().contains(task.path))
        listing.firmlinks = &Firmlinks::shared();

    try {
        while (const FolderReader::Entry* e = reader.next()) {
            if (listing.firmlinks && listing.firmlinks->isFirmlinked(e->name, task.path)) continue;
            Node n;
            n.parent = task.ref;
            const bool read = classify(*e, listing, n);
            appendEntry(*e, read, listing, n);
        }
    } catch (...) {
        // Keep the records appended so far consistent with the folder before the scan is abandoned.
        linkBlock(listing);
        throw;
    }
    linkBlock(listing);
    if (reader.partial() || reader.unexaminedCount() != 0)
        TreeWriter(*m_tree).record(task.ref).flags.insert(NodeFlags::partial);
    m_progress.addListed(listing.files, listing.folders, listing.bytes);
    reader.close();
    settleFolder(task.ref, listingPending - listing.queued, worker);
}

void DiskScanner::settleFolder(NodeRef folder, uint32_t done, Worker& worker) {
    TreeWriter writer(*m_tree);
    for (;;) {
        Node& record = writer.record(folder);
        // Whoever brings the count to zero sees every write made before the others counted off (acquire),
        // and hands its own on to whoever finishes the parent (release).
        if (pendingOf(record).fetch_sub(done, std::memory_order_acq_rel) != done) return;
        // Sorting the block moves the children only; this record stays until its parent is finalized.
        writer.finalizeFolder(folder, worker.finalizing, unsigned(m_options.workerCount()));
        folder = record.parent;
        if (folder.isNone()) return;
        done = 1;
    }
}

bool DiskScanner::openFolder(DirTask& task, FolderReader& reader) {
    if (task.folder) {
        reader.open(std::move(task.folder), task.device);
        m_heldFolders.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    if (task.parent) {
        const char* name = task.path.c_str() + task.path.rfind('/') + 1;
        UniqueFd folder = FolderReader::openFolderAt(task.parent->fd.get(), name);
        task.parent.reset();
        if (!folder) return false;
        reader.open(std::move(folder), task.device);
        return true;
    }
    if (!m_rootFolder) return false;
    // The path below the root; the root's own task (whose copy could not be made) lists ".".
    const size_t rootLength = m_rootPath == "/" ? 0 : m_rootPath.size();
    if (task.path.size() <= rootLength) return reader.openAt(m_rootFolder.get(), ".") == 0;
    UniqueFd folder = FolderReader::openFolderAt(m_rootFolder.get(), task.path.c_str() + rootLength + 1);
    if (!folder) return false;
    reader.open(std::move(folder), task.device);
    return true;
}

bool DiskScanner::classify(const FolderReader::Entry& e, Listing& listing, Node& n) {
    if (e.error != 0) {
        // Listed but not examinable (the folder is readable, not searchable): the name stays with size 0 and
        // the folder becomes partial. A sub-folder there cannot be opened either.
        if (e.kind == FolderReader::Kind::directory) {
            n.flags = NodeFlags::directory | NodeFlags::restricted;
            ++listing.folders;
            m_progress.recordRestricted(m_progress.sampleHasRoom() ? listing.childPath(e.name)
                                                                   : std::string());
        } else {
            n.flags = e.kind == FolderReader::Kind::symlink ? NodeFlags::symlink : NodeFlags();
            ++listing.files;
        }
        return false;
    }
    if (e.device == m_device) n.inode = e.inode;
    if (e.kind == FolderReader::Kind::directory) {
        ++listing.folders;
        n.flags = NodeFlags::directory;
        return !e.mountRoot || admitMountPoint(e, listing, n);
    }
    ++listing.files;
    if (e.kind == FolderReader::Kind::symlink) n.flags = NodeFlags::symlink;
    // A file mounted from elsewhere belongs to its own file system, like a mounted folder.
    if (e.mountRoot && !admitMountPoint(e, listing, n)) return false;
    n.size = e.allocatedBytes;
    if (e.linkCount >= 2 && !insertHardLink(FileId{e.device, e.inode}, n.size, e.linkCount)) {
        n.size = 0;
        n.flags.insert(NodeFlags::hardLinkDuplicate);
    }
    listing.bytes += n.size;
    return false;
}

bool DiskScanner::admitMountPoint(const FolderReader::Entry& e, Listing& listing, Node& n) {
    n.flags.insert(NodeFlags::mountPoint);
    if (m_options.crossMountPoints()) return true;
    if (m_options.startupDisk() && e.kind == FolderReader::Kind::directory &&
        listing.childPath(e.name) == Firmlinks::dataRoot)
        return true;
    // A mount point that is read is sized by its contents; its fixed size would count twice.
    if (const auto& fixedSizes = m_options.fixedSizeMountPoints(); !fixedSizes.empty()) {
        if (auto it = fixedSizes.find(listing.childPath(e.name)); it != fixedSizes.end()) {
            n.size = it->second;
            n.flags.insert(NodeFlags::otherVolume);
            listing.bytes += it->second;
        }
    }
    return false;
}

void DiskScanner::appendEntry(const FolderReader::Entry& e, bool read, Listing& listing, Node& n) {
    FolderReader& reader = *listing.worker.reader;
    Arena& arena = *listing.worker.arena;
    const std::string_view name = e.name;
    const bool wasPeeked = name.data() == listing.peeked && reader.fillCount() == listing.peekedFill;
    n.nameOffset = arena.internName(name, wasPeeked ? listing.peekedHash : Arena::internHash(name));
    n.nameLength = uint16_t(name.size());
    // Unique names miss the cache in the intern table; fetch the next one's slot during its statx.
    if (const std::string_view next = reader.peekName(); !next.empty()) {
        listing.peeked = next.data();
        listing.peekedFill = reader.fillCount();
        listing.peekedHash = Arena::internHash(next);
        arena.prefetchIntern(listing.peekedHash);
    } else {
        listing.peeked = nullptr;
    }
    const NodeRef ref = arena.appendNode(n);
    if (listing.first.isNone()) listing.first = ref;
    ++listing.count;
    if (read) queueFolder(e, ref, listing);
}

void DiskScanner::queueFolder(const FolderReader::Entry& e, NodeRef ref, Listing& listing) {
    std::vector<DirTask>& local = listing.worker.local;
    DirTask child{ref, std::string(listing.childPath(e.name)), {}, e.device, {}};
    // Opening it now, relative to its parent, spares the kernel a walk of the path later. Past half the
    // budget, the parent stays open for it instead (one descriptor for all its sub-folders); past the whole
    // budget, or when this open fails, the task opens it below the root and records a failure then.
    const int held = m_heldFolders.load(std::memory_order_relaxed);
    if (held < m_heldFolderLimit / 2) {
        child.folder = FolderReader::openFolderAt(listing.worker.reader->fd(), e.name.data());
        if (child.folder) m_heldFolders.fetch_add(1, std::memory_order_relaxed);
    } else if (listing.shared || held < m_heldFolderLimit) {
        if (!listing.shared) {
            // The listing's own descriptor: the reader goes on with it, the last task to use it closes it.
            if (UniqueFd folder = listing.worker.reader->handOver(); folder) {
                m_heldFolders.fetch_add(1, std::memory_order_relaxed);
                listing.shared =
                    std::make_shared<const DirTask::SharedFolder>(std::move(folder), &m_heldFolders);
            }
        }
        child.parent = listing.shared;
    }
    local.push_back(std::move(child));
    ++listing.queued;
    // Idle workers need not wait for the end of a large folder.
    if (m_stack.hasWaiters()) m_stack.pushBatch(local);
}

void DiskScanner::linkBlock(const Listing& listing) {
    Node& folder = TreeWriter(*m_tree).record(listing.task.ref);
    folder.firstChild = listing.first;
    folder.childCount = listing.count;
}

void DiskScanner::scan(Completion completion) {
    if (m_started.load() || m_asyncThread.joinable()) throw std::logic_error("a DiskScanner serves one scan");
    m_asyncThread = std::thread([this, completion = std::move(completion)] {
        std::unique_ptr<FileTree> tree;
        std::exception_ptr error;
        try {
            tree = run();
        } catch (...) {
            error = std::current_exception();
        }
        completion(std::move(tree), error);
    });
}

std::future<std::unique_ptr<FileTree>> DiskScanner::scan() {
    auto promise = std::make_shared<std::promise<std::unique_ptr<FileTree>>>();
    auto future = promise->get_future();
    scan([promise](std::unique_ptr<FileTree> tree, std::exception_ptr error) {
        if (error)
            promise->set_exception(error);
        else
            promise->set_value(std::move(tree));
    });
    return future;
}

} // namespace hv
