#include "ui/italian.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace nettoria {

bool LoadItalianTranslations() {
    // qt_it gathers qtbase_it and the modules' catalogues; it lives as long as the program.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(u"qt_it"_s, folder) && !translator->load(u"qtbase_it"_s, folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace nettoria
