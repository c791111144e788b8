/*
 * Builds a PreviewContent for one path. lstat decides first: anything that is not a regular file
 * gets only its kind, icon, size and time. A regular file is opened without following links and
 * checked against the lstat result by device and inode. Its start is read once, and that head
 * feeds both the MIME guess and the image-format sniff. A recognised picture within the limits is
 * decoded from memory; otherwise the head becomes the text when it is valid UTF-8 without NUL, and
 * failing both the content stays Kind::facts.
 */
#include "report/PreviewLoader.h"

#include "base/ErrnoText.h"
#include "base/UniqueFd.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

QString tr(const char* text, const char* comment) {
    return QCoreApplication::translate("PreviewLoader", text, comment);
}

// Trailing slashes are dropped first, so "/a/b/" gives "b"; the size > 1 guards keep "/" and "///"
// as "/" instead of an empty name.
QString lastComponent(const std::string& path) {
    std::string_view view(path);
    while (view.size() > 1 && view.back() == '/')
        view.remove_suffix(1);
    const size_t slash = view.rfind('/');
    if (slash != std::string_view::npos && view.size() > 1) view.remove_prefix(slash + 1);
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

QDateTime modifiedTime(const struct stat& st) {
    // Nanoseconds are truncated to milliseconds: tv_sec 10 with tv_nsec 999999999 gives 10999 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000);
}

// Facts of an item that is not opened: what lstat says it is.
void describeSpecial(PreviewContent& content, mode_t mode) {
    // Every kind but the symbolic link clears the size; a link keeps the st_size that lstat gave.
    if (S_ISDIR(mode)) {
        content.kindText = tr("Folder", "Preview: kind of item");
        content.iconName = QStringLiteral("folder");
        content.size.reset();
    } else if (S_ISLNK(mode)) {
        content.kindText = tr("Symbolic link", "Preview: kind of item");
        content.iconName = QStringLiteral("inode-symlink");
    } else if (S_ISFIFO(mode)) {
        content.kindText = tr("Named pipe", "Preview: kind of item");
        content.iconName = QStringLiteral("inode-fifo");
        content.size.reset();
    } else if (S_ISSOCK(mode)) {
        content.kindText = tr("Socket", "Preview: kind of item");
        content.iconName = QStringLiteral("inode-socket");
        content.size.reset();
    } else {
        content.kindText = tr("Device", "Preview: kind of item");
        content.iconName =
            S_ISBLK(mode) ? QStringLiteral("inode-blockdevice") : QStringLiteral("inode-chardevice");
        content.size.reset();
    }
}

// Reads up to `limit` bytes from the start; false on a read error.
bool readStart(int fd, uint64_t limit, QByteArray& into) {
    // The buffer is sized to `limit` up front and shrunk at the end to what was read; pread with
    // an explicit offset ignores the descriptor's file position.
    into.resize(qsizetype(limit));
    uint64_t done = 0;
    while (done < limit) {
        const ssize_t n = ::pread(fd, into.data() + done, size_t(limit - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero read means the file ended early, for example because it shrank after fstat; the
        // shorter result still counts as success.
        if (n == 0) break;
        done += uint64_t(n);
    }
    into.resize(qsizetype(done));
    return true;
}

// A read cut off inside the file may end inside a UTF-8 sequence: those last bytes are left out.
qsizetype completeUtf8Length(const QByteArray& bytes) {
    // Walks back at most four bytes, skipping continuation bytes, to the last lead byte, and drops
    // that sequence when fewer bytes follow it than it needs. Example: a tail E2 82 finds lead E2,
    // needs 3, has 2, so both bytes go. Four continuation bytes in a row leave the length as it
    // is, and the decoder then rejects the text.
    qsizetype lead = bytes.size();
    for (int back = 0; back < 4 && lead > 0; ++back) {
        const auto c = uchar(bytes[--lead]);
        if ((c & 0xC0) == 0x80) continue;
        const int needed = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        return bytes.size() - lead < needed ? lead : bytes.size();
    }
    return bytes.size();
}

// The bytes as text when they hold no NUL and are valid UTF-8.
std::optional<QString> asText(QByteArray bytes, bool partial) {
    if (bytes.contains('\0')) return std::nullopt;
    // Only a cut-off head is trimmed; a whole file that ends inside a sequence stays invalid and
    // is not shown as text.
    if (partial) bytes.truncate(completeUtf8Length(bytes));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

PreviewContent PreviewLoader::load(const std::string& path, const Limits& limits) {
    PreviewContent content;
    content.path = path;
    content.name = lastComponent(path);
    // This icon stands for items whose load ends before a kind is known.
    content.iconName = QStringLiteral("text-x-generic");

    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) {
        content.error = QString::fromStdString(errnoText(errno));
        return content;
    }
    // Size and time are taken from lstat first, so special items and early failures still carry
    // them.
    content.size = uint64_t(before.st_size);
    content.modified = modifiedTime(before);
    if (!S_ISREG(before.st_mode)) {
        describeSpecial(content, before.st_mode);
        return content;
    }

    // O_NONBLOCK: should the path have become a pipe since lstat, opening it must not wait for a writer.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        content.error = QString::fromStdString(errnoText(errno));
        return content;
    }
    struct stat opened {};
    // O_NOFOLLOW already refuses a link at the last component; this also catches a different
    // regular file or another kind put in place between lstat and open.
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino) {
        content.error = tr("The item changed while it was being opened.", "Preview: error");
        return content;
    }
    // The opened descriptor's size and time replace the lstat ones, since they belong to what is
    // actually read.
    const uint64_t fileSize = uint64_t(opened.st_size);
    content.size = fileSize;
    content.modified = modifiedTime(opened);

    QByteArray head;
    // The head holds at most textBytes; for a file shorter than that it is the whole file.
    if (!readStart(fd.get(), std::min(fileSize, limits.textBytes), head)) {
        content.error = QString::fromStdString(errnoText(errno));
        return content;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForFileNameAndData(content.name, head);
    content.kindText =
        mime.isDefault() ? tr("File", "Preview: kind of a file of no known type") : mime.comment();
    content.iconName = mime.iconName();

    QBuffer headBuffer(&head);
    headBuffer.open(QIODevice::ReadOnly);
    // The format is sniffed from the head only, through a read-only buffer over the same bytes.
    const QByteArray format = QImageReader::imageFormat(&headBuffer);
    // A picture too large to decode gets its facts; what only looked like one (a text starting with "BM")
    // may still be a text.
    if (!format.isEmpty() && fileSize <= limits.imageFileBytes) {
        QByteArray whole;
        // When the head already holds the whole file it is reused; otherwise the whole file is
        // read. A failed read clears the buffer, so decoding fails and the file falls through to
        // the text check.
        if (fileSize <= uint64_t(head.size()))
            whole = head;
        else if (!readStart(fd.get(), fileSize, whole))
            whole.clear();
        QBuffer buffer(&whole);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        // The decoder refuses images whose pixel memory would exceed this many MiB, and read()
        // then returns a null image.
        reader.setAllocationLimit(limits.imageAllocationMiB);
        // Orientation metadata in the image is applied, so a rotated photo shows upright.
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (!image.isNull()) {
            content.kind = PreviewContent::Kind::image;
            content.image = std::move(image);
            return content;
        }
    }

    // The head is partial when it is shorter than fileSize. Example: a 1 MiB file with the default
    // 256 KiB cap reads 262144 bytes, so the text is marked truncated.
    const bool partial = fileSize > uint64_t(head.size());
    if (std::optional<QString> text = asText(head, partial)) {
        content.kind = PreviewContent::Kind::text;
        content.text = std::move(*text);
        content.truncated = partial;
    }
    // A file that is neither picture nor text keeps Kind::facts with the MIME kind and icon.
    return content;
}

} // namespace hv
