#include "ui/italian.h"

#include "core/italian_locale.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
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

// The file dialog's columns of sizes and dates, which Qt writes in the system's forms.
class ItalianFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case kSize:
            return files->isDir(source)
                       ? QVariant(QString())
                       : QVariant(ItalianLocale().formattedDataSize(files->size(source)));
        case kDate:
            return ItalianLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

private:
    // QFileSystemModel's columns: name, size, type, date.
    static constexpr int kSize = 1;
    static constexpr int kDate = 3;
};

} // namespace

void MakeItalian(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ItalianFileColumns(&dialog));
}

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
