#include "ui/italian.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// What Qt's Italian catalogue lacks: the file types that the file dialog's "Tipo" column
// shows for what is not a file (a folder, a drive, a link).
class MissingItalian : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const struct {
            const char* english;
            const char16_t* italian;
        } table[] = {{"Folder", u"Cartella"},
                     {"Drive", u"Unità"},
                     {"Shortcut", u"Collegamento"},
                     {"Unknown", u"Sconosciuto"}};
        for (const auto& entry : table)
            if (qstrcmp(sourceText, entry.english) == 0)
                return QString::fromUtf16(entry.italian);
        return QString();
    }
};

} // namespace

bool LoadItalianTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    // Installed first, so Qt's own catalogue is asked before it.
    QCoreApplication::installTranslator(new MissingItalian(app));
    // qt_it gathers qtbase_it and the modules' catalogues; it lives as long as the program.
    auto* translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(u"qt_it"_s, folder) && !translator->load(u"qtbase_it"_s, folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace nettoria
