/*
 * Checks that QuickLook shows, switches and hides a preview panel on repeated toggles, and how
 * PreviewLoader sorts an item into image, text or bare facts. A FakePanel records every show and
 * hide. Its `shown` flag is what QuickLook reads back, so a test can close the panel behind
 * QuickLook's back. The loader tests build files under a temporary folder; `sparse` lets a file
 * claim a huge size while only its first bytes are written.
 */
#include "report/QuickLook.h"
#include "TestSupport.h"
#include "report/PreviewLoader.h"
#include "report/PreviewPanel.h"

#include <QBuffer>
#include <QImage>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using hv::PreviewContent;
using hv::PreviewLoader;

namespace {

// A window that only remembers what it was told; `close()` stands for its own close button.
class FakePanel final : public hv::PreviewPanel {
public:
    // QuickLook asks this to tell a toggle that should hide from one that should show again.
    [[nodiscard]] bool isShown() const override { return shown; }
    // Appends on every call, so showing the same file twice appears twice in `files`.
    void showFile(const std::string& path) override {
        shown = true;
        files.push_back(path);
    }
    // Counts hides separately, so a close through the panel's own button (setting `shown`
    // directly) can be told apart from a hide QuickLook asked for.
    void hidePanel() override {
        shown = false;
        ++hides;
    }
    bool shown = false;
    std::vector<std::string> files;
    int hides = 0;
};

} // namespace

TEST(QuickLookTest, ToggleOpensSwitchesClosesAndReopens) {
    enum Step { toggleA, toggleB, closeButton };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool shownAfter;
        std::vector<std::string> filesShown;
        int hides;
    };
    // A toggle hides only when the panel is shown and the file is the one last shown. Another file
    // is shown without a hide. After a hide, or after the panel's own close, the same file is
    // shown again.
    const std::vector<Case> cases{
        {"one toggle opens", {toggleA}, true, {"/a"}, 0},
        {"the same file twice closes", {toggleA, toggleA}, false, {"/a"}, 1},
        {"another file switches without closing", {toggleA, toggleB}, true, {"/a", "/b"}, 0},
        {"a third toggle of one file opens again", {toggleA, toggleA, toggleA}, true, {"/a", "/a"}, 1},
        {"after its own close button, the same file opens again",
         {toggleA, closeButton, toggleA},
         true,
         {"/a", "/a"},
         0},
        {"switching back closes only on the file shown", {toggleA, toggleB, toggleB}, false, {"/a", "/b"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePanel panel;
        hv::QuickLook quickLook;
        quickLook.setPanel(&panel);
        for (const Step step : c.steps) {
            // The close button is mimicked by clearing the flag without calling hidePanel, so
            // `hides` stays unchanged.
            if (step == closeButton)
                panel.shown = false;
            else
                quickLook.toggle(step == toggleA ? "/a" : "/b");
        }
        EXPECT_EQ(panel.shown, c.shownAfter);
        EXPECT_EQ(panel.files, c.filesShown);
        EXPECT_EQ(panel.hides, c.hides);
        // item() still names the last file after the panel hides; this is the path the next toggle
        // compares against.
        EXPECT_EQ(quickLook.item(), c.filesShown.back()) << "the last file is kept after closing";
    }
}

// Without setPanel, toggle does not even remember the path.
TEST(QuickLookTest, WithoutAWindowToggleDoesNothing) {
    hv::QuickLook quickLook;
    quickLook.toggle("/a");
    EXPECT_FALSE(quickLook.item());
}

namespace {

class PreviewLoaderTest : public ::testing::Test {
protected:
    // A file of `size` bytes that holds `start` at its beginning and holes after it (no disk space used).
    std::string sparse(const std::string& name, const QByteArray& start, off_t size) const {
        const std::string path = (dir.path() / name).string();
        // O_TRUNC makes a reused name start empty. The mode only matters when the file is new.
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, start.data(), size_t(start.size())), ssize_t(start.size()));
        // Growing the file past the written bytes leaves holes that read back as NUL bytes and use
        // no disk blocks, so sizes of 2^36 bytes cost nothing.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
    // Encodes a solid red RGB32 picture to PNG in memory. The output is deterministic, so calling
    // it twice gives the same byte count.
    static QByteArray png(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    hv::test::TempDir dir;
};

} // namespace

// Items that are not regular files are never opened: a pipe without a writer would block the reader for
// ever, a device would never end. They get their facts.
TEST_F(PreviewLoaderTest, OnlyRegularFilesAreOpened) {
    const std::string fifo = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (dir.path() / "sock").string();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must leave room for the terminating NUL, which the zeroed `address` already
    // supplies after the copy.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // bind creates the socket's entry in the folder, which is the item being loaded.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string link = (dir.path() / "link").string();
    const std::string target = dir.write("target.txt", 10).string();
    // A link to a real 10-byte file still reports "Symbolic link", so the loader does not follow
    // links.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    struct Case {
        std::string path;
        QString kind;
    };
    for (const Case& c : {Case{fifo, "Named pipe"}, Case{"/dev/zero", "Device"}, Case{socketPath, "Socket"},
                          Case{link, "Symbolic link"}, Case{dir.path().string(), "Folder"}}) {
        SCOPED_TRACE(c.path);
        const PreviewContent content = PreviewLoader::load(c.path);
        EXPECT_EQ(content.kind, PreviewContent::Kind::facts);
        EXPECT_EQ(content.kindText, c.kind);
        EXPECT_TRUE(content.error.isEmpty());
        // A valid modification time shows the item's metadata was read even though its contents
        // were not.
        EXPECT_TRUE(content.modified.isValid());
    }
    ::close(sock);

    // A missing path still yields facts, but with the error text filled in.
    const PreviewContent missing = PreviewLoader::load((dir.path() / "gone").string());
    EXPECT_EQ(missing.kind, PreviewContent::Kind::facts);
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST_F(PreviewLoaderTest, PicturesTextsAndOtherFiles) {
    // The size given equals the PNG's own length, so the file has no trailing holes.
    const std::string picture = sparse("red.png", png(40, 20), png(40, 20).size());
    const PreviewContent image = PreviewLoader::load(picture);
    ASSERT_EQ(image.kind, PreviewContent::Kind::image);
    EXPECT_EQ(image.image.size(), QSize(40, 20));
    EXPECT_EQ(image.name, "red.png");

    const QByteArray words("Grüße & <tags>\nline two\n");
    const PreviewContent text = PreviewLoader::load(sparse("notes", words, words.size()));
    ASSERT_EQ(text.kind, PreviewContent::Kind::text);
    // Non-ASCII letters and &, < and > come back as written, decoded from UTF-8.
    EXPECT_EQ(text.text, QString::fromUtf8(words));
    EXPECT_FALSE(text.truncated);
    EXPECT_EQ(text.size, uint64_t(words.size()));

    // The literal is split so that the hex escape \x7f stops before "E", which is also a hex
    // digit. The explicit length 10 keeps the embedded NUL bytes that would otherwise end the
    // array.
    const QByteArray binary("\x7f"
                            "ELF\x02\x01\x01\x00\x00\x00",
                            10);
    // A 10-byte executable header padded to 4096 bytes gives facts whose size is the whole file.
    const PreviewContent other = PreviewLoader::load(sparse("program", binary, 4096));
    EXPECT_EQ(other.kind, PreviewContent::Kind::facts);
    EXPECT_EQ(other.size, 4096u);
    EXPECT_FALSE(other.kindText.isEmpty());

    // The single byte 0xE9 is not valid UTF-8, so a file that is otherwise plain text falls back
    // to facts.
    const PreviewContent badUtf8 = PreviewLoader::load(sparse("latin1.txt", "caf\xe9 au lait", 12));
    EXPECT_EQ(badUtf8.kind, PreviewContent::Kind::facts);
}

// Reads are capped: a huge text gives only its start (not cut inside a character), a huge picture is not
// decoded, and a picture that would need more memory than allowed is refused by the decoder.
TEST_F(PreviewLoaderTest, HugeFilesAreReadOnlyUpToTheirCaps) {
    const PreviewLoader::Limits limits;
    // textBytes − 1 letters followed by the two-byte "é" put its first byte at the last allowed
    // offset. The decoder drops that half character, leaving exactly textBytes − 1 characters.
    QByteArray start(qsizetype(limits.textBytes - 1), 'a');
    start.append("é"); // its second byte lies past the cap
    const PreviewContent text = PreviewLoader::load(sparse("huge.log", start, off_t(1) << 36));
    ASSERT_EQ(text.kind, PreviewContent::Kind::text) << "holes read as NUL bytes lie after the cap";
    EXPECT_EQ(text.text.size(), qsizetype(limits.textBytes - 1));
    EXPECT_TRUE(text.truncated);
    EXPECT_EQ(text.size, uint64_t(1) << 36);

    // One byte over imageFileBytes is enough for a valid 4×4 PNG to be left undecoded.
    const PreviewContent bigPicture =
        PreviewLoader::load(sparse("huge.png", png(4, 4), off_t(limits.imageFileBytes) + 1));
    EXPECT_EQ(bigPicture.kind, PreviewContent::Kind::facts);

    PreviewLoader::Limits tight;
    tight.imageAllocationMiB = 1;
    // 2000 × 2000 pixels at 4 bytes each is 16,000,000 bytes, far over a 1 MiB allocation limit.
    const PreviewContent wide =
        PreviewLoader::load(sparse("wide.png", png(2000, 2000), png(2000, 2000).size()), tight);
    EXPECT_EQ(wide.kind, PreviewContent::Kind::facts) << "16 MB of pixels pass a 1 MiB allocation limit";
}
