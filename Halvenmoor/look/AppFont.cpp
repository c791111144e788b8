/*
 * Finds the installed upright Inter faces through fontconfig, registers patched in-memory copies
 * of them with Qt's font database, and builds QFonts that use Inter when it is present. install()
 * and hasInter() each do their work once, inside a function-local static. font() goes through
 * hasInter(), so the first font requested triggers the registration.
 */
#include "look/AppFont.h"

#include "look/FontPatch.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <set>

namespace AppFont {

namespace {

const QString kFamily = QStringLiteral("Inter");

// Lets unique_ptr release each fontconfig object with its matching destroy function, so every
// early return frees whatever was already created.
template <auto Destroy>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Destroy(p);
    }
};
using Pattern = std::unique_ptr<FcPattern, Deleter<FcPatternDestroy>>;
using ObjectSet = std::unique_ptr<FcObjectSet, Deleter<FcObjectSetDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Deleter<FcFontSetDestroy>>;

} // namespace

std::vector<QString> faceFiles() {
    const Pattern pattern(FcPatternCreate());
    const ObjectSet objects(FcObjectSetBuild(FC_FILE, FC_WEIGHT, nullptr));
    // If either object cannot be created, no files are returned and install() registers nothing.
    if (!pattern || !objects) return {};
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("Inter"));
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    // Lists every font that matches the Inter family in roman slant, in fontconfig's default
    // configuration, with only the file and weight fields of each match filled in.
    const FontSet fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!fonts) return {};
    // A set drops a file that is listed for more than one match and returns the paths sorted.
    std::set<QString> files;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        int weight = 0;
        // Faces registered from memory (the app's own) name no file.
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || file[0] != '/' ||
            FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &weight) != FcResultMatch)
            continue;
        // Only these four weights are kept; light, thin, black and any other weight are skipped.
        switch (weight) {
        case FC_WEIGHT_REGULAR:
        case FC_WEIGHT_MEDIUM:
        case FC_WEIGHT_DEMIBOLD:
        case FC_WEIGHT_BOLD:
            files.insert(QString::fromUtf8(reinterpret_cast<const char*>(file)));
            break;
        default:
            break;
        }
    }
    return {files.begin(), files.end()};
}

void install() {
    static const bool installed = [] {
        // The installed faces are read in first: a face registered before them would give way to them.
        (void)QFontDatabase::families();
        for (const QString& path : faceFiles()) {
            QFile file(path);
            // A file that cannot be opened is skipped, and the installed face stays in use for it.
            if (!file.open(QIODevice::ReadOnly)) continue;
            // Registered under the family and style the file names, it takes the installed face's place.
            if (const std::optional<QByteArray> patched = FontPatch::keepCharacters(file.readAll()))
                QFontDatabase::addApplicationFontFromData(*patched);
        }
        // The value is never read; the static only makes the registration run once.
        return true;
    }();
    (void)installed;
}

bool hasInter() {
    static const bool found = [] {
        // Registers first, so the check sees the font database with the patched faces already
        // added.
        install();
        return QFontDatabase::families().contains(kFamily);
    }();
    return found;
}

QFont font(int pixelSize, QFont::Weight weight) {
    // Without Inter, the application's default font is copied, and only its pixel size and weight
    // are changed.
    QFont f = hasInter() ? QFont(kFamily) : QGuiApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace AppFont
