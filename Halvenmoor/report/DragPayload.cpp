/*
 * Writes a node drag as text plus a private byte record, and reads it back. read parses the text,
 * then checks that the private record names the same number. resolve accepts the node only if it
 * is still valid and attached and, when there is an origin, if the process, tree identity and path
 * still match. Drops return at once and apply their change later through queued steps on the
 * model.
 */
#include "report/DragPayload.h"

#include "report/ReportModel.h"
#include "tree/FileTree.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace hv {

namespace {

// The private part: "pid\ntree\nraw\n" then the path's bytes, which may hold any byte but NUL, "\n" included.
QByteArray encodeOrigin(const DragPayload::Origin& origin, uint32_t raw) {
    // Process 4242, tree 9000, node 7 and path /a encode as "4242\n9000\n7\n/a". Only the first
    // three newlines are read as separators, so newlines in the path survive.
    QByteArray bytes = QByteArray::number(qlonglong(origin.pid)) + '\n' +
                       QByteArray::number(qulonglong(origin.tree)) + '\n' + QByteArray::number(raw) + '\n';
    bytes.append(origin.path.data(), qsizetype(origin.path.size()));
    return bytes;
}

struct DecodedOrigin {
    DragPayload::Origin origin;
    uint32_t raw = 0;
};

std::optional<DecodedOrigin> decodeOrigin(const QByteArray& bytes) {
    const qsizetype first = bytes.indexOf('\n');
    // Each search starts after the previous one and gives -1 if that one failed, so a missing
    // first separator fails all three.
    const qsizetype second = first < 0 ? -1 : bytes.indexOf('\n', first + 1);
    const qsizetype third = second < 0 ? -1 : bytes.indexOf('\n', second + 1);
    if (third < 0) return std::nullopt;
    bool pidOk = false;
    bool treeOk = false;
    bool rawOk = false;
    DecodedOrigin out;
    out.origin.pid = bytes.left(first).toLongLong(&pidOk);
    out.origin.tree = bytes.mid(first + 1, second - first - 1).toULongLong(&treeOk);
    out.raw = bytes.mid(second + 1, third - second - 1).toUInt(&rawOk);
    // If any of the three numbers fails to parse, the whole record is refused.
    if (!pidOk || !treeOk || !rawOk) return std::nullopt;
    const QByteArray path = bytes.mid(third + 1);
    out.origin.path.assign(path.constData(), size_t(path.size()));
    return out;
}

// QMimeData::hasText also holds for a drag of URLs alone; only real plain text is a payload.
bool hasPlainText(const QMimeData& data) {
    return data.hasFormat(QStringLiteral("text/plain"));
}

uint64_t treeIdentity(const ReportModel& report) {
    // The identity is the address of the tree the report shares, written at drag start and
    // compared in resolve.
    return uint64_t(quintptr(report.sharedTree().get()));
}

// "." and ".." taken out lexically, empty components dropped; always absolute.
std::string standardisedPath(const QByteArray& path) {
    std::vector<QByteArray> parts;
    // "/a/./b/../c//" gives a, c and then "/a/c"; ".." at the top is dropped, so "/../x" gives
    // "/x"; no parts give "/".
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const QByteArray& part : parts) {
        out += '/';
        out.append(part.constData(), size_t(part.size()));
    }
    return out.empty() ? std::string("/") : out;
}

// Runs `step` on the main thread after the current event, unless `report` is gone by then.
void later(ReportModel& report, std::function<void(ReportModel&)> step) {
    // Queued on the model, so the step runs after the drop returns; the QPointer skips it if the
    // model was destroyed meanwhile.
    QMetaObject::invokeMethod(
        &report,
        [model = QPointer<ReportModel>(&report), step = std::move(step)] {
            if (model) step(*model);
        },
        Qt::QueuedConnection);
}

} // namespace

const QString DragPayload::nodeMimeType = QStringLiteral("application/x-halvenmoor-node");

QString DragPayload::prefix(Kind kind) {
    return kind == Kind::collect ? QStringLiteral("hv-collect:") : QStringLiteral("hv-uncollect:");
}

std::optional<uint32_t> DragPayload::parsePrefixedID(QStringView text, QStringView prefix) {
    if (!text.startsWith(prefix, Qt::CaseSensitive)) return std::nullopt;
    // The prefix is sliced off; a single '+' is allowed, and a second one fails as a non-digit.
    QStringView rest = text.sliced(prefix.size());
    if (rest.startsWith(u'+')) rest = rest.sliced(1);
    if (rest.isEmpty()) return std::nullopt;
    uint64_t value = 0;
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + uint64_t(c.unicode() - u'0');
        // The bound is checked after each digit. The value before a multiply is at most
        // UINT32_MAX, so ×10 + 9 fits in 64 bits.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return uint32_t(value);
}

std::unique_ptr<QMimeData> DragPayload::write(Kind kind, const ReportModel& report, NodeRef node) {
    auto data = std::make_unique<QMimeData>();
    const FileTree& tree = report.tree();
    // An empty object is returned rather than null, so a drag still starts but carries nothing.
    if (node.isNone() || !tree.isValid(node)) return data;
    data->setText(prefix(kind) + QString::number(node.raw));
    const Origin origin{int64_t(QCoreApplication::applicationPid()), treeIdentity(report),
                        tree.pathBytes(node)};
    data->setData(nodeMimeType, encodeOrigin(origin, node.raw));
    return data;
}

std::optional<DragPayload> DragPayload::read(const QMimeData& data, Kind kind) {
    if (!hasPlainText(data)) return std::nullopt;
    const std::optional<uint32_t> raw = parsePrefixedID(data.text(), prefix(kind));
    if (!raw) return std::nullopt;
    // Without a private part the origin stays empty, and resolve then checks only the number.
    DragPayload payload{kind, *raw, std::nullopt};
    if (data.hasFormat(nodeMimeType)) {
        const std::optional<DecodedOrigin> decoded = decodeOrigin(data.data(nodeMimeType));
        // A private part that cannot be read, or that names another node than the text, proves nothing: the
        // payload then names no node at all (an origin no tree can match).
        if (decoded && decoded->raw == *raw)
            payload.origin = decoded->origin;
        else
            payload.origin = Origin{-1, 0, {}};
    }
    return payload;
}

std::optional<NodeRef> DragPayload::resolve(const ReportModel& report) const {
    const FileTree& tree = report.tree();
    const NodeRef node(raw);
    // A detached node is refused even if its number is still valid.
    if (node.isNone() || !tree.isValid(node) || !tree.isAttached(node)) return std::nullopt;
    if (origin) {
        if (origin->pid != int64_t(QCoreApplication::applicationPid())) return std::nullopt;
        if (origin->tree != treeIdentity(report)) return std::nullopt;
        if (tree.pathBytes(node) != origin->path) return std::nullopt;
    }
    return node;
}

std::vector<std::string> DragPayload::droppedFiles(const QMimeData& data) {
    std::vector<std::string> paths;
    if (!data.hasUrls()) return paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        // The path's own bytes: percent escapes decoded here, not through UTF-16, so that names that are not
        // UTF-8 reach the lookup unchanged.
        const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (path.isEmpty()) continue;
        paths.push_back(standardisedPath(path));
    }
    return paths;
}

bool DragPayload::loadPrefixedIDs(const QMimeData& data, Kind kind, ReportModel& report,
                                  std::function<void(ReportModel&, NodeRef)> handler) {
    if (!hasPlainText(data)) return false;
    // Parsed now, applied later: the drag's data is gone once the drop returns.
    const std::optional<DragPayload> payload = read(data, kind);
    // Text that does not parse is still reported as taken, though nothing is scheduled.
    if (!payload) return true;
    // The parsed payload is copied into the step and resolved when the step runs, against the tree
    // the model has then.
    later(report, [payload = *payload, handler = std::move(handler)](ReportModel& model) {
        if (const std::optional<NodeRef> node = payload.resolve(model)) handler(model, *node);
    });
    return true;
}

bool DragPayload::dropOnBin(const QMimeData& data, ReportModel& report) {
    const std::vector<std::string> files = droppedFiles(data);
    // Any local file in the drop takes this branch, and text in the same drop is never read.
    if (!files.empty()) {
        for (const std::string& path : files)
            later(report, [path](ReportModel& model) { model.collectDroppedPath(path); });
        return true;
    }
    return loadPrefixedIDs(data, Kind::collect, report,
                           [](ReportModel& model, NodeRef node) { model.collect(node); });
}

bool DragPayload::dropOnChart(const QMimeData& data, ReportModel& report) {
    return loadPrefixedIDs(data, Kind::uncollect, report,
                           [](ReportModel& model, NodeRef node) { model.uncollect(node); });
}

bool DragPayload::binAccepts(const QMimeData& data) {
    // Each call parses the drop's URLs again through droppedFiles.
    return hasPlainText(data) || !droppedFiles(data).empty();
}

bool DragPayload::chartAccepts(const QMimeData& data) {
    return hasPlainText(data);
}

} // namespace hv
