/*
 * Shows one file in a tool window with three stacked pages: an image label, a read-only text view
 * and a facts column, at index 2. showFile() shows the file's name at once, then loads the content
 * on a background pool. Each call raises a generation counter, and a result is applied only if its
 * generation is still current. setContent() chooses the page from the content's kind. Escape and
 * Space hide the window, through keyPressEvent and through a filter on the text view, which would
 * otherwise take the keys.
 */
#include "report/ui/PreviewWindow.h"

#include "base/ByteSize.h"
#include "platform/BackgroundJob.h"
#include "platform/BackgroundPool.h"
#include "report/PreviewLoader.h"
#include "report/QuickLook.h"

#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace hv {

namespace {

constexpr int kIconSize = 96;

} // namespace

// The pages and labels are created without a parent and are reparented when the stack or layout
// takes them.
PreviewWindow::PreviewWindow(QWidget* parent, BackgroundPool* pool)
    : QWidget(parent, Qt::Tool), m_pool(pool ? pool : &BackgroundPool::interactive()),
      m_pages(new QStackedWidget(this)), m_image(new QLabel), m_text(new QPlainTextEdit), m_icon(new QLabel),
      m_name(new QLabel), m_facts(new QLabel) {
    setObjectName(QStringLiteral("PreviewWindow"));
    // The keys stay with the report page, so that space there closes the preview again.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    m_image->setAlignment(Qt::AlignCenter);
    // A label's size hint follows its pixmap; a 1×1 minimum lets the window shrink below a large
    // picture, which showImage then fits again.
    m_image->setMinimumSize(1, 1);
    m_pages->addWidget(m_image);

    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A read-only text view would page down on Space and swallow it.
    m_text->installEventFilter(this);
    m_pages->addWidget(m_text);

    auto* facts = new QWidget;
    auto* column = new QVBoxLayout(facts);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch();
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);
    for (QLabel* label : {m_name, m_facts}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText); // names are shown as they are
        label->setWordWrap(true);
        column->addWidget(label);
    }
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    column->addStretch();
    // The facts page is added third, which is the index setContent selects.
    m_pages->addWidget(facts);

    resize(640, 480);
}

PreviewWindow::~PreviewWindow() {
    if (QuickLook::shared().panel() == this) QuickLook::shared().setPanel(nullptr);
}

void PreviewWindow::showFile(const std::string& path) {
    // Example: showFile(a) takes generation 1, then showFile(b) takes 2; when a's read finishes, 2
    // ≠ 1 and its result is dropped.
    const uint64_t generation = ++m_generation;
    PreviewContent pending;
    pending.path = path;
    // The name is the part after the last '/', so "/tmp/a/notes.txt" shows as "notes.txt".
    pending.name = QFile::decodeName(QByteArray::fromStdString(path)).section(QLatin1Char('/'), -1);
    setContent(std::move(pending));
    runInBackground(
        *m_pool, QPointer<PreviewWindow>(this), [path] { return PreviewLoader::load(path); },
        [generation](PreviewWindow& window) { return window.m_generation == generation; },
        [](PreviewWindow& window, PreviewContent content) { window.setContent(std::move(content)); });
    show();
    raise();
}

void PreviewWindow::setContent(PreviewContent content) {
    m_content = std::move(content);
    setWindowTitle(m_content.name);
    // Images and texts return early; only the facts kind goes on to the icon and label code below.
    switch (m_content.kind) {
    case PreviewContent::Kind::image:
        m_pages->setCurrentWidget(m_image);
        showImage();
        return;
    case PreviewContent::Kind::text:
        // A cut text ends with a line holding "…", so the reader can tell it was shortened.
        m_text->setPlainText(m_content.truncated ? m_content.text + QStringLiteral("\n…") : m_content.text);
        m_pages->setCurrentWidget(m_text);
        return;
    case PreviewContent::Kind::facts:
        break;
    }
    QIcon icon = QIcon::fromTheme(m_content.iconName);
    // Without an icon theme (or an icon for the kind) the style's generic file or folder stands in.
    if (icon.isNull())
        icon = style()->standardIcon(m_content.iconName == QLatin1String("folder") ? QStyle::SP_DirIcon
                                                                                   : QStyle::SP_FileIcon);
    m_icon->setPixmap(icon.pixmap(kIconSize, kIconSize));
    m_name->setText(m_content.name);
    QStringList lines;
    if (!m_content.kindText.isEmpty()) lines << m_content.kindText;
    // The size line appears only when a size is known.
    if (m_content.size) lines << QString::fromStdString(ByteSize::string(*m_content.size));
    if (m_content.modified.isValid())
        lines << QLocale().toString(m_content.modified.toLocalTime(), QLocale::LongFormat);
    if (!m_content.error.isEmpty()) lines << m_content.error;
    m_facts->setText(lines.join(QLatin1Char('\n')));
    m_pages->setCurrentIndex(2);
}

void PreviewWindow::showImage() {
    if (m_content.image.isNull()) return;
    const QSize room = m_image->contentsRect().size();
    const QImage& image = m_content.image;
    // Pictures smaller than the window keep their size; larger ones are fitted in.
    const QImage shown = image.width() <= room.width() && image.height() <= room.height()
                             ? image
                             : image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_image->setPixmap(QPixmap::fromImage(shown));
}

bool PreviewWindow::closeOnKey(const QKeyEvent* event) {
    // Any modifier other than the keypad's passes the key on, so Shift+Space does not close the
    // window.
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    if (event->key() != Qt::Key_Escape && event->key() != Qt::Key_Space) return false;
    hide();
    return true;
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (!closeOnKey(event)) QWidget::keyPressEvent(event);
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    // Returning true stops the text view from handling the key.
    if (watched == m_text && event->type() == QEvent::KeyPress && closeOnKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Fits the picture to the new room; other kinds need nothing here.
    if (m_content.kind == PreviewContent::Kind::image) showImage();
}

} // namespace hv
