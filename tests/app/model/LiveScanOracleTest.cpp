// Live updates from a scan on: random changes at random moments during a scan and just after it, followed by
// the real watcher and the app's live updater; once all is settled, every folder's total must equal an
// independent walk of the disk (allocated bytes, a file of several links counted once, by the one link the
// tree counts it through). With a watch budget smaller than the tree, every folder within the budget must
// list what the disk holds, and the budget must have gone to the folders nearest the root.
//
// Settings (environment): HV_LIVE_ORACLE_ROUNDS (rounds per variant), HV_LIVE_ORACLE_SEED (the first seed),
// HV_LIVE_ORACLE_VERBOSE=1 (each round's changes). For example:
//   HV_LIVE_ORACLE_ROUNDS=200 build/bin/app_model_tests --gtest_filter='LiveScanOracle.*'
//   HV_LIVE_ORACLE_SEED=17 HV_LIVE_ORACLE_ROUNDS=1 HV_LIVE_ORACLE_VERBOSE=1 app_model_tests ...
#include "SystemFixtures.h"
#include "TestSupport.h"
#include "archive/TreeArchive.h"
#include "delete/ObjectStamp.h"
#include "fakes/EventWait.h"
#include "fakes/ModelHarness.h"
#include "model/LiveUpdater.h"
#include "model/Source.h"
#include "platform/linux/EngineItemDeleter.h"
#include "report/ReportModel.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace hv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

/// The real watcher, with a short latency and, when given, a budget.
class OracleWatch final : public LiveWatch {
public:
    OracleWatch(const std::string& root, FileWatcher::Handler handler, std::optional<size_t> budget,
                std::optional<std::chrono::system_clock::time_point> since)
        : m_watcher(root, 20ms, std::move(handler), budget) {
        m_watcher.start(since);
        EXPECT_NE(m_watcher.limit(), FileWatcher::Limit::instances)
            << "no inotify instance: this user's fs.inotify.max_user_instances may be used up by other "
               "programs";
    }
    void stop() override { m_watcher.stop(); }
    [[nodiscard]] FileWatcher::Limit limit() const override { return m_watcher.limit(); }
    [[nodiscard]] size_t watchCount() const override { return m_watcher.watchCount(); }
    [[nodiscard]] bool followsAll() const { return m_watcher.followsAll(); }

private:
    FileWatcher m_watcher;
};

/// Random changes below `root`, with a place outside it for links and moves out.
class Changer {
public:
    /// `untouched`: a folder (with what it holds) it leaves alone.
    Changer(std::string root, std::string outside, uint64_t seed, bool movesFolders,
            std::string untouched = {})
        : m_root(std::move(root)), m_outside(std::move(outside)), m_rng(seed), m_movesFolders(movesFolders),
          m_untouched(std::move(untouched)) {}

    /// One random change; what it did is added to `log`.
    void once(std::ostringstream& log) {
        const int kind = pick(0, 15);
        std::error_code e;
        const std::vector<std::string> folders = listed(true);
        const std::vector<std::string> files = listed(false);
        const auto any = [&](const std::vector<std::string>& from) {
            return from[pick(0, int(from.size()) - 1)];
        };
        const std::string folder = any(folders);
        const std::string name = "n" + std::to_string(m_next++);
        const bool folderMove = kind == 4 || kind == 8 || kind == 9 || kind == 10 || kind == 15;
        if (folderMove && !m_movesFolders) return once(log);
        switch (kind) {
        case 0:
            write(folder + "/" + name, pick(0, 20'000), false);
            log << "create " << folder << "/" << name << "; ";
            return;
        case 1:
        case 2:
        case 3:
        case 6:
        case 7:
        case 12:
        case 13:
            if (files.empty()) return;
            break;
        default:
            break;
        }
        const std::string file = files.empty() ? std::string() : any(files);
        switch (kind) {
        case 1:
            write(file, pick(1, 30'000), true);
            log << "append " << file << "; ";
            break;
        case 2:
            fs::resize_file(file, uint64_t(pick(0, 5'000)), e);
            log << "truncate " << file << "; ";
            break;
        case 3:
            fs::remove(file, e);
            log << "rm " << file << "; ";
            break;
        case 4:
            if (folder == m_root) return;
            fs::remove_all(folder, e);
            log << "rm -rf " << folder << "; ";
            break;
        case 5:
            fs::create_directory(folder + "/" + name, e);
            if (pick(0, 1)) write(folder + "/" + name + "/f", pick(0, 9'000), false);
            log << "mkdir " << folder << "/" << name << "; ";
            break;
        case 6:
            fs::rename(file, fs::path(file).parent_path() / name, e);
            log << "mv " << file << " " << name << "; ";
            break;
        case 7:
            fs::rename(file, folder + "/" + name, e);
            log << "mv " << file << " " << folder << "/" << name << "; ";
            break;
        case 8: {
            const std::string to = any(folders);
            if (folder == m_root) return;
            fs::rename(folder, to + "/" + name, e);
            log << "mv " << folder << " " << to << "/" << name << "; ";
            break;
        }
        case 9: {
            const std::string other = any(folders);
            if (folder == m_root || other == m_root || nested(folder, other)) return;
            const std::string parked = m_root + "/" + name;
            if (fs::rename(folder, parked, e); e) return;
            fs::rename(other, folder, e);
            fs::rename(parked, other, e);
            log << "swap " << folder << " " << other << "; ";
            break;
        }
        case 10: {
            const bool ofFolders = pick(0, 1) == 1 || files.size() < 2;
            const std::string a = ofFolders ? folder : file, b = ofFolders ? any(folders) : any(files);
            if (a.empty() || a == m_root || b == m_root || nested(a, b)) return;
            const int done = renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            log << "exchange " << a << " " << b << (done == 0 ? "" : " (failed)") << "; ";
            break;
        }
        case 11: {
            const std::string source = m_outside + "/" + name;
            write(source, pick(1, 12'000), false);
            fs::create_hard_link(source, folder + "/" + name, e);
            log << "link in " << folder << "/" << name << "; ";
            break;
        }
        case 12:
            fs::create_hard_link(file, m_outside + "/" + name, e);
            log << "link out " << file << "; ";
            break;
        case 13:
            fs::create_hard_link(file, folder + "/" + name, e);
            log << "link " << file << " " << folder << "/" << name << "; ";
            break;
        case 14: {
            // Through a link other than the first met: any link of a file of several, the outside ones too.
            std::vector<std::string> linked;
            for (const std::string& f : files)
                if (fs::hard_link_count(f, e) > 1) linked.push_back(f);
            for (const auto& entry : fs::directory_iterator(m_outside, e))
                if (fs::hard_link_count(entry.path(), e) > 1) linked.push_back(entry.path());
            if (linked.empty()) return;
            const std::string through = any(linked);
            write(through, pick(1, 30'000), true);
            log << "append through " << through << "; ";
            break;
        }
        case 15:
            if (!m_away.empty()) {
                fs::rename(m_away, folder + "/" + name, e);
                log << "back " << m_away << " " << folder << "/" << name << "; ";
                m_away.clear();
            } else if (folder != m_root) {
                m_away = m_outside + "/" + name;
                fs::rename(folder, m_away, e);
                log << "out " << folder << "; ";
            }
            break;
        default:
            break;
        }
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }

private:
    static void write(const std::string& path, int bytes, bool append) {
        std::ofstream(path, append ? std::ios::app : std::ios::trunc) << std::string(size_t(bytes), 'x');
    }
    /// Whether one of the paths lies within the other.
    static bool nested(const std::string& a, const std::string& b) {
        const auto within = [](const std::string& inner, const std::string& outer) {
            return inner == outer || inner.rfind(outer + "/", 0) == 0;
        };
        return within(a, b) || within(b, a);
    }
    /// Every folder (the root included) or every file below the root, in a fixed order.
    std::vector<std::string> listed(bool folders) const {
        std::vector<std::string> out;
        if (folders) out.push_back(m_root);
        std::error_code e;
        for (fs::recursive_directory_iterator it(m_root, e), end; !e && it != end; it.increment(e)) {
            const bool isFolder = it->is_directory(e) && !it->is_symlink(e);
            if (!m_untouched.empty() && it->path() == m_untouched) {
                it.disable_recursion_pending();
                continue;
            }
            if (isFolder == folders) out.push_back(it->path());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    const std::string m_root;
    const std::string m_outside;
    std::mt19937_64 m_rng;
    const bool m_movesFolders;
    const std::string m_untouched;
    int m_next = 0;
    std::string m_away;
};

/// What the disk holds below a root, walked independently of the engine.
struct DiskEntry {
    bool folder = false;
    uint64_t bytes = 0; ///< allocated
    uint64_t inode = 0;
    uint64_t links = 1;
};
std::map<std::string, DiskEntry> walkDisk(const std::string& root) {
    std::map<std::string, DiskEntry> out;
    std::vector<std::string> stack{""};
    while (!stack.empty()) {
        const std::string relative = stack.back();
        stack.pop_back();
        for (const auto& entry : fs::directory_iterator(root + relative)) {
            struct stat st {};
            if (lstat(entry.path().c_str(), &st) != 0) continue;
            const std::string path = relative + "/" + entry.path().filename().string();
            out[path] = {S_ISDIR(st.st_mode), uint64_t(st.st_blocks) * 512, st.st_ino, st.st_nlink};
            if (S_ISDIR(st.st_mode)) stack.push_back(path);
        }
    }
    return out;
}

struct TreeEntry {
    bool folder = false;
    uint64_t size = 0;
    bool duplicate = false;
};
std::map<std::string, TreeEntry> walkTree(const FileTree& tree) {
    std::map<std::string, TreeEntry> out;
    std::vector<std::pair<NodeRef, std::string>> stack{{tree.root(), ""}};
    while (!stack.empty()) {
        auto [ref, path] = stack.back();
        stack.pop_back();
        if (!path.empty())
            out[path] = {tree.isDirectory(ref), tree.size(ref),
                         tree.flags(ref).contains(NodeFlags::hardLinkDuplicate)};
        for (const NodeRef c : tree.children(ref))
            if (!tree.flags(c).contains(NodeFlags::removed)) stack.emplace_back(c, path + "/" + tree.name(c));
    }
    return out;
}

size_t depthOf(const std::string& relative) {
    return size_t(std::count(relative.begin(), relative.end(), '/'));
}

class LiveScanOracle : public ::testing::Test {
protected:
    ~LiveScanOracle() override {
        updater.reset();
        BackgroundPool::shared().waitForDone();
        QCoreApplication::processEvents();
    }

    /// Rounds of random trees below `base`; with `budget`, the watcher has room for the root, every
    /// first-level folder and four more.
    void runOn(const fs::path& base, const char* what, bool budget, uint64_t defaultRounds) {
        // The Waste bin empties through the engine, into a Trash beside the rounds.
        ModelServices services = h.services();
        services.deleter = std::make_shared<EngineItemDeleter>(Trash((base / "home").string(), ::getuid()));
        model = std::make_unique<AppModel>(services);
        const uint64_t rounds = envNumber("HV_LIVE_ORACLE_ROUNDS", defaultRounds);
        const uint64_t firstSeed = envNumber("HV_LIVE_ORACLE_SEED", 1);
        const bool verbose = envNumber("HV_LIVE_ORACLE_VERBOSE", 0) != 0;
        std::vector<std::string> failures;
        for (uint64_t seed = firstSeed; seed < firstSeed + rounds; ++seed) {
            std::ostringstream log;
            const std::string failure = round(base, seed, budget, log);
            if (verbose) std::printf("%s seed %llu: %s\n", what, (unsigned long long)seed, log.str().c_str());
            if (!failure.empty())
                failures.push_back("seed " + std::to_string(seed) + ": " + failure +
                                   "\n  changes: " + log.str());
        }
        if (failures.empty()) return;
        std::ostringstream summary;
        summary << what << ": " << failures.size() << " of " << rounds
                << " rounds differ from the disk once settled (rerun one: HV_LIVE_ORACLE_SEED=<seed> "
                   "HV_LIVE_ORACLE_ROUNDS=1 HV_LIVE_ORACLE_VERBOSE=1)\n";
        for (size_t i = 0; i < std::min<size_t>(failures.size(), 5); ++i)
            summary << failures[i] << "\n";
        ADD_FAILURE() << summary.str();
    }

    std::string round(const fs::path& base, uint64_t seed, bool budget, std::ostringstream& log) {
        const std::string root = (base / ("round" + std::to_string(seed))).string();
        const std::string outside = (base / ("outside" + std::to_string(seed))).string();
        fs::create_directories(root);
        fs::create_directories(outside);
        std::mt19937_64 shape(seed);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(shape);
        };
        // A tree of 3 to 6 first-level folders, each up to four levels deep, with files and links among them.
        std::vector<std::string> files;
        const int firstLevel = pick(3, 6);
        std::vector<std::pair<std::string, int>> make;
        for (int i = 0; i < firstLevel; ++i)
            make.emplace_back(root + "/d" + std::to_string(i), 1);
        size_t folders = 1;
        while (!make.empty()) {
            const auto [folder, depth] = make.back();
            make.pop_back();
            fs::create_directories(folder);
            ++folders;
            for (int f = pick(0, 3); f > 0; --f) {
                const std::string file = folder + "/f" + std::to_string(f);
                std::ofstream(file) << std::string(size_t(pick(0, 20'000)), 'x');
                files.push_back(file);
            }
            if (!files.empty() && pick(0, 3) == 0)
                fs::create_hard_link(files[size_t(pick(0, int(files.size()) - 1))],
                                     folder + "/l" + std::to_string(depth));
            if (depth < 4)
                for (int s = pick(depth == 1 ? 1 : 0, 2); s > 0; --s)
                    make.emplace_back(folder + "/s" + std::to_string(s), depth + 1);
        }
        const std::optional<size_t> watchBudget =
            budget ? std::optional<size_t>(size_t(firstLevel) + 5) : std::nullopt;
        // Some rounds keep a folder written to during the scan alone: the walk's catch-up refreshes it, and
        // a write right after that must be shown within the gathering time (its own draw, so that the other
        // rounds stay as they were).
        const std::string caught =
            !budget && std::mt19937_64(seed * 3 + 3)() % 2 == 0 ? root + "/caught" : std::string();
        if (!caught.empty()) {
            fs::create_directories(caught);
            std::ofstream(caught + "/f") << std::string(3000, 'c');
        }

        // During the scan: at random listings. Just after it: from another thread, while the watcher starts.
        Changer during(root, outside, seed * 3 + 1, true, caught);
        Changer after(root, outside, seed * 3 + 2, !budget, caught);
        const auto divide = ObjectStamp::birthDivide();
        bool caughtWritten = false;
        std::shared_ptr<FileTree> tree =
            DiskScanner(root,
                        ScanOptions({.workerCount = 1,
                                     .beforeListing =
                                         [&](int, std::string_view) {
                                             if (!caught.empty() && !std::exchange(caughtWritten, true)) {
                                                 std::ofstream(caught + "/f", std::ios::app)
                                                     << std::string(5000, 'c');
                                                 log << "append " << caught << "/f; ";
                                             }
                                             if (during.pick(0, 1) == 0) during.once(log);
                                         }}))
                .run();
        log << "| scanned | ";
        // Each folder's depth as the watcher starts; no folder moves after the scan when the budget is small.
        std::map<uint64_t, size_t> depths;
        if (budget)
            for (const auto& [path, entry] : walkDisk(root))
                if (entry.folder) depths[entry.inode] = depthOf(path);
        source = Source::forFolder(root, *model->services().icons);
        model->setSources({source});
        source->setState(Source::State::scanned(tree));
        source->setRecordedSince(divide);
        OracleWatch* watch = nullptr;
        std::ostringstream afterLog;
        std::thread changes([&] {
            for (int n = after.pick(2, 8); n > 0; --n) {
                std::this_thread::sleep_for(std::chrono::microseconds(after.pick(0, 3000)));
                after.once(afterLog);
            }
        });
        const LiveUpdater::Seams seams{
            .clock = h.clock,
            .scheduler = h.scheduler,
            .pool = nullptr,
            .makeWatch = [&](const std::string& r, std::chrono::milliseconds, FileWatcher::Handler handler,
                             std::optional<std::chrono::system_clock::time_point> since) {
                auto made = std::make_unique<OracleWatch>(r, std::move(handler), watchBudget, since);
                watch = made.get();
                return made;
            }};
        updater = LiveUpdater::make(*model, source, seams);
        // The app quits during the watch's first walk, and the saved scan is opened again.
        const bool quits = !budget && pick(0, 2) == 0;
        std::optional<bool> saved;
        if (quits) {
            // Saved as the chart comes, as the app does, then again by the quit.
            model->updaters()[source->id()] = updater;
            model->saveScan(source);
            model->saveBeforeQuit(10s, [&](bool ok) { saved = ok; });
        }
        changes.join();
        log << afterLog.str();
        if (quits) {
            if (!hvtest::processEventsUntil([&] { return saved.has_value(); }, 60'000))
                return "the quit's save never ended";
            model->updaters().erase(source->id());
            updater->stop();
            updater.reset();
            BackgroundPool::shared().waitForDone();
            const std::optional<SavedScanInfo> info = model->store().info(root);
            std::shared_ptr<FileTree> reopened = model->store().loadTree(root);
            if (!info || !reopened) return "no saved scan";
            log << "| quit" << (info->checkSince ? "" : " (saved as walked)") << ", reopened | ";
            source->setState(Source::State::scanned(std::move(reopened)));
            source->setFromSavedScan(true);
            source->setRecordedSince(info->recordedSince);
            source->setCheckSince(info->checkSince);
            watch = nullptr;
            updater = LiveUpdater::make(*model, source, seams);
        }
        if (!watch) return "no watch";
        if (!hvtest::processEventsUntil([&] { return watch->followsAll(); }, 60'000))
            return "the walk never ended";
        if (!caught.empty() && !quits)
            if (std::string failed = writeAfterCatchUp(root, caught, log); !failed.empty()) return failed;
        // Settled: nothing comes from the watcher for a while and nothing is left to refresh.
        const auto settle = [&]() -> std::string {
            for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 200; ++rounds) {
                (void)hvtest::processEventsUntil([] { return false; }, 80);
                if (!updater->pending().empty() || updater->isFlushArmed() || updater->isApplying() ||
                    updater->isChoosing()) {
                    quiet = 0;
                    h.scheduler->advance(900s);
                    if (!hvtest::processEventsUntil(
                            [&] { return !updater->isChoosing() && !updater->isApplying(); }, 60'000))
                        return "a refresh never ended";
                } else {
                    ++quiet;
                }
            }
            return {};
        };
        if (std::string stuck = settle(); !stuck.empty()) return stuck;
        // Live updates off from here on: nothing but the step itself may set the tree right.
        bool live = true;
        const auto liveOff = [&] {
            if (!live) return;
            updater->stop();
            live = false;
            log << "| live updates off | ";
        };
        // The link that counts a file of several links, emptied from the Waste bin (for good or to the
        // Trash): another of its links counts it then.
        if (!budget && pick(0, 1) == 0) {
            if (pick(0, 1) == 0) liveOff();
            if (std::string failed = emptyCountedLink(root, pick(0, 1) == 0, log); !failed.empty())
                return failed;
            if (live)
                if (std::string stuck = settle(); !stuck.empty()) return stuck;
        }
        // The quick administrator rescan: a folder scanned alone is grafted in place of its children, as the
        // app grafts the helper's entries. (No change follows it: a write through a link outside the tree
        // made once every folder is watched reaches no watch.)
        if (!budget && pick(0, 1) == 0) {
            std::vector<std::string> folderPaths;
            for (const auto& [path, entry] : walkDisk(root))
                if (entry.folder) folderPaths.push_back(path);
            if (!folderPaths.empty()) {
                std::string at = folderPaths[size_t(pick(0, int(folderPaths.size()) - 1))];
                // Grown through a link inside the grafted folder that the tree does not count there, with
                // no watch to see it (as in a folder only the administrator reads).
                if (pick(0, 1) == 0)
                    if (const auto inside = linkCountedElsewhere(root); inside) {
                        liveOff();
                        at = inside->folder;
                        const std::string& through = pick(0, 1) == 0 ? inside->inside : inside->counted;
                        std::ofstream(root + through, std::ios::app) << std::string(70'000, 'g');
                        log << "append through " << through << " | ";
                    }
                FileTree& shown = *source->state().tree();
                std::vector<std::string> components;
                for (size_t from = 1; from <= at.size();) {
                    const size_t slash = std::min(at.find('/', from), at.size());
                    components.push_back(at.substr(from, slash - from));
                    from = slash + 1;
                }
                const std::optional<NodeRef> node = shown.lookup(components);
                if (!node) return "no node for " + at + " to graft onto";
                const auto alone = DiskScanner(root + at, ScanOptions({.workerCount = 1})).run();
                auto stream = std::make_shared<TreeArchive::Bytes>();
                TreeArchive::write({{root + at, alone.get()}}, [&](std::span<const uint8_t> chunk) {
                    stream->insert(stream->end(), chunk.begin(), chunk.end());
                });
                TreeArchive::graft(TreeArchive::read(stream).at(0), shown, *node);
                log << "| grafted " << at << " | ";
                if (live)
                    if (std::string stuck = settle(); !stuck.empty()) return stuck;
            }
        }
        const std::string failure = compare(root, *source->state().tree(), budget, depths);
        updater->stop();
        updater.reset();
        BackgroundPool::shared().waitForDone();
        QCoreApplication::processEvents();
        std::error_code e;
        fs::remove_all(root, e);
        fs::remove_all(outside, e);
        return failure;
    }

    /// Lets the flushes take what the walk found, a gathering time at a time, until a batch has refreshed
    /// `caught` (which nothing but the scan's catch-up reports); then writes into it: one gathering time
    /// later the tree must show the write. Empty, or what went wrong.
    std::string writeAfterCatchUp(const std::string& root, const std::string& caught,
                                  std::ostringstream& log) {
        const auto flush = [&] {
            h.scheduler->advance(LiveUpdater::flushDelay);
            return hvtest::processEventsUntil(
                [&] { return !updater->isChoosing() && !updater->isApplying(); }, 60'000);
        };
        const auto shownSize = [&]() -> std::optional<uint64_t> {
            const std::optional<NodeRef> node = source->state().tree()->lookup({"caught", "f"});
            if (!node) return std::nullopt;
            return source->state().tree()->size(*node);
        };
        const auto diskSize = [&] { return walkDisk(root).at("/caught/f").bytes; };
        const auto refreshed = [&] {
            return std::any_of(
                updater->lastBatch().begin(), updater->lastBatch().end(),
                [&](const RefreshRequest& r) { return r.path == caught || (r.path == root && r.replace); });
        };
        for (int i = 0; !refreshed(); ++i) {
            if (i == 100) return "the scan's catch-up of " + caught + " was never refreshed";
            (void)hvtest::processEventsUntil([] { return false; }, 50);
            if (updater->isFlushArmed() && !flush()) return "a refresh never ended";
        }
        if (shownSize() != diskSize()) return "the scan's catch-up of " + caught + " shows another size";
        std::ofstream(caught + "/f", std::ios::app) << std::string(40'000, 'w');
        log << "| append " << caught << "/f after its catch-up | ";
        if (!hvtest::processEventsUntil([&] { return updater->pending().contains(caught); }, 60'000))
            return "the write after the catch-up was not heard";
        if (!flush()) return "a refresh never ended";
        if (shownSize() != diskSize())
            return "a write right after the catch-up of " + caught + " is not shown one gathering time later";
        return {};
    }

    /// The links of each object of several links below the root, by inode, in path order.
    static std::map<uint64_t, std::vector<std::string>> linksBelow(const std::string& root) {
        std::map<uint64_t, std::vector<std::string>> links;
        for (const auto& [path, entry] : walkDisk(root))
            if (!entry.folder && entry.links > 1) links[entry.inode].push_back(path);
        return links;
    }

    /// A folder, a link inside it of a file that the tree counts through a link outside it, and that link.
    struct LinkElsewhere {
        std::string folder, inside, counted;
    };
    std::optional<LinkElsewhere> linkCountedElsewhere(const std::string& root) const {
        const std::map<std::string, TreeEntry> shown = walkTree(*source->state().tree());
        for (const auto& [inode, paths] : linksBelow(root))
            for (const std::string& counted : paths) {
                const auto node = shown.find(counted);
                if (node == shown.end() || node->second.duplicate) continue;
                for (const std::string& other : paths) {
                    const std::string folder = other.substr(0, other.rfind('/'));
                    if (!folder.empty() && counted.rfind(folder + "/", 0) != 0)
                        return LinkElsewhere{folder, other, counted};
                }
            }
        return std::nullopt;
    }

    /// Collects the link the tree counts of a file with another link below the root and empties the bin;
    /// empty, or what went wrong.
    std::string emptyCountedLink(const std::string& root, bool forGood, std::ostringstream& log) {
        const std::map<std::string, TreeEntry> shown = walkTree(*source->state().tree());
        std::string counted;
        for (const auto& [inode, paths] : linksBelow(root))
            for (const std::string& path : paths)
                if (const auto node = shown.find(path);
                    counted.empty() && paths.size() > 1 && node != shown.end() && !node->second.duplicate)
                    counted = path;
        if (counted.empty()) return {};
        std::vector<std::string> components;
        for (size_t from = 1; from <= counted.size();) {
            const size_t slash = std::min(counted.find('/', from), counted.size());
            components.push_back(counted.substr(from, slash - from));
            from = slash + 1;
        }
        const std::optional<NodeRef> node = source->state().tree()->lookup(components);
        if (!node) return "no node for " + counted;
        auto& report = dynamic_cast<ReportModel&>(*model->reportModel(source));
        report.collect(*node);
        // Made during the scan, it may be too new to be proven the object the scan read.
        if (report.collected().empty()) {
            log << "| not collected " << counted << " | ";
            return {};
        }
        const DeletionMode mode = forGood ? DeletionMode::permanent : DeletionMode::moveToTrash;
        report.startDeletion(mode);
        h.scheduler->advance(ReportModel::countdownDelay);
        if (!hvtest::processEventsUntil(
                [&] { return report.deletionPhase().is(ReportModel::DeletionPhase::Case::finished); },
                60'000))
            return "the emptying never ended";
        log << "| emptied " << counted << (forGood ? " for good" : " to the Trash") << " | ";
        // Refused (a Trash the disk cannot take, say): back into the tree, as the user would put it.
        if (!report.collected().empty()) {
            log << "(left: " << report.collected().front().error.value_or(QString()).toStdString() << ") ";
            report.uncollect(*node);
        }
        return {};
    }

    static uint64_t inodeOf(const fs::path& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    /// Empty when the tree agrees with the disk as the variant asks; else the first difference.
    static std::string compare(const std::string& root, const FileTree& tree, bool budget,
                               const std::map<uint64_t, size_t>& depths) {
        const std::map<std::string, DiskEntry> disk = walkDisk(root);
        const std::map<std::string, TreeEntry> shown = walkTree(tree);
        // Which link of each object the tree counts it through; the disk decides the bytes.
        std::map<uint64_t, std::vector<std::string>> counting;
        for (const auto& [path, entry] : disk)
            if (const auto node = shown.find(path);
                !entry.folder && node != shown.end() && !node->second.duplicate)
                counting[entry.inode].push_back(path);
        const auto counts = [&](const std::string& path, const DiskEntry& entry) -> uint64_t {
            const std::vector<std::string>& by = counting[entry.inode];
            return !by.empty() && by.front() == path ? entry.bytes : 0;
        };
        std::ostringstream out;
        if (!budget) {
            for (const auto& [path, entry] : disk)
                if (!shown.contains(path)) return "missing from the tree: " + path;
            for (const auto& [path, node] : shown)
                if (!disk.contains(path)) return "gone from the disk, still in the tree: " + path;
            for (const auto& [inode, paths] : counting)
                if (paths.size() > 1) return "counted twice: " + paths[0] + " and " + paths[1];
            // Each object counts by one of its links in the tree, however many it has.
            for (const auto& [path, entry] : disk)
                if (!entry.folder && counting[entry.inode].empty())
                    return path + ": no link of its object counts (inode " + std::to_string(entry.inode) +
                           ", " + std::to_string(entry.links) + " links)";
            std::map<std::string, uint64_t> totals{{"", 0}};
            for (const auto& [path, entry] : disk) {
                if (entry.folder) continue;
                const uint64_t bytes = counts(path, entry);
                if (shown.at(path).size != bytes)
                    return path + ": " + std::to_string(shown.at(path).size) + " bytes shown, " +
                           std::to_string(bytes) + " on disk (inode " + std::to_string(entry.inode) + ", " +
                           std::to_string(entry.links) + " links, " +
                           std::to_string(counting[entry.inode].size()) + " counted in the tree)";
                for (std::string at = path; !at.empty();) {
                    at = at.substr(0, at.rfind('/'));
                    totals[at] += bytes;
                }
            }
            for (const auto& [path, total] : totals) {
                const uint64_t shownTotal = path.empty() ? tree.size(tree.root()) : shown.at(path).size;
                if (shownTotal != total)
                    return "folder \"" + path + "\" totals " + std::to_string(shownTotal) + " shown, " +
                           std::to_string(total) + " on disk";
            }
            return {};
        }
        // Within the budget: each watched folder lists what the disk holds, the files of one link at their
        // size.
        const std::set<uint64_t> watched = test::watchedInodes();
        std::map<uint64_t, std::string> folderAt{{inodeOf(root), ""}};
        for (const auto& [path, entry] : disk)
            if (entry.folder) folderAt[entry.inode] = path;
        // Breadth-first: no folder has a watch while one nearer the root has none.
        size_t deepestWatched = 0;
        for (const auto& [inode, depth] : depths)
            if (watched.contains(inode)) deepestWatched = std::max(deepestWatched, depth);
        for (const auto& [inode, depth] : depths)
            if (depth < deepestWatched && !watched.contains(inode) && folderAt.contains(inode))
                return "folder " + folderAt[inode] + " has no watch, one " + std::to_string(deepestWatched) +
                       " deep has";
        for (const auto& [inode, folder] : folderAt) {
            if (!watched.contains(inode)) continue;
            if (!folder.empty() && !shown.contains(folder)) return "watched folder missing: " + folder;
            for (const auto& [path, entry] : disk) {
                if (path.size() <= folder.size() || path.compare(0, folder.size() + 1, folder + "/") != 0 ||
                    path.find('/', folder.size() + 1) != std::string::npos)
                    continue;
                const auto node = shown.find(path);
                if (node == shown.end()) return "missing from watched " + folder + ": " + path;
                // A file marked a duplicate may be counted through a link in a folder beyond the budget,
                // which is not followed: only the folder's own count is checked.
                if (!entry.folder && entry.links == 1 && !node->second.duplicate &&
                    node->second.size != entry.bytes)
                    return path + ": " + std::to_string(node->second.size) + " bytes shown, " +
                           std::to_string(entry.bytes) + " on disk";
            }
            for (const auto& [path, node] : shown)
                if (path.size() > folder.size() && path.compare(0, folder.size() + 1, folder + "/") == 0 &&
                    path.find('/', folder.size() + 1) == std::string::npos && !disk.contains(path))
                    return "gone from watched " + folder + ": " + path;
        }
        return {};
    }

    hvtest::ModelHarness h;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<Source> source;
    std::shared_ptr<LiveUpdater> updater;
};

TEST_F(LiveScanOracle, OnTheTestFoldersFileSystem) {
    test::TempDir dir;
    runOn(dir.path(), "test folder", false, 12);
}

TEST_F(LiveScanOracle, WithABudgetSmallerThanTheTree) {
    test::TempDir dir;
    runOn(dir.path(), "budget", true, 12);
}

TEST_F(LiveScanOracle, OnExt2WithWholeSecondTimes) {
    test::TempDir dir;
    const fs::path mount = dir.mkdir("ext2");
    // 128-byte inodes leave no room for birth times or nanoseconds: every ctime is a whole second.
    test::ScopedLoopImage image(dir.path() / "ext2.img", mount, "ext2", {"-q", "-F", "-I", "128"}, 64u << 20);
    if (!image.mounted()) GTEST_SKIP() << image.failure();
    runOn(mount, "ext2", false, 8);
}

} // namespace
