// The forms of the numbers and dates a person reads: Italian whatever the system's language.
#include "core/italian_locale.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;

TEST(ItalianLocaleTest, ItalianFormsWhateverTheSystemsLanguage) {
    const QDateTime deleted(QDate(2026, 12, 13), QTime(19, 47));
    for (const QLocale& system :
         {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
          QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Italian, QLocale::Italy)}) {
        SCOPED_TRACE(system.name().toStdString());
        const QLocale locale = ItalianLocale(system);
        EXPECT_EQ(locale.toString(0.999, 'f', 3).toStdString(), "0,999");
        EXPECT_EQ(locale.toString(deleted, QLocale::ShortFormat).toStdString(), "13/12/26 19:47");
        EXPECT_EQ(locale.toString(deleted.date(), QLocale::LongFormat).toStdString(),
                  "domenica 13 dicembre 2026");
    }
    // An Italian system keeps its own regional forms.
    const QLocale swiss(QLocale::Italian, QLocale::Switzerland);
    EXPECT_EQ(ItalianLocale(swiss), swiss);
}
