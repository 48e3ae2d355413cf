// Classifying one message: with the shipped rules, and with 10,000 entries in every list.
#include "core/options.h"
#include "filter/classifier.h"
#include "filter/header_fields.h"
#include "filter/learned_filter.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "stats/counters.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace nettoria;

namespace {

// A typical message as the mailbox scan stores it: a list mail's header and 20 body lines.
QByteArray typicalMessage() {
    QByteArray m = "Return-Path: <ilug-admin@linux.example.ie>\r\n"
                   "Delivered-To: someone@localhost.example.org\r\n"
                   "Received: from localhost (localhost [127.0.0.1])\r\n"
                   "\tby mail.example.org (Postfix) with ESMTP id 1F2E3D4C5B\r\n"
                   "\tfor <someone@localhost>; Thu, 22 Aug 2002 12:36:23 -0400 (EDT)\r\n"
                   "Received: from lugh.example.ie (lugh.example.ie [194.125.145.45])\r\n"
                   "\tby dogma.example.org (8.11.6/8.11.6) with ESMTP id g7MGPdZ21718\r\n"
                   "\tfor <someone@example.org>; Thu, 22 Aug 2002 17:25:39 +0100\r\n"
                   "Received: from relay.example.net (relay.example.net [212.17.32.1])\r\n"
                   "\tby lugh.example.ie (8.9.3/8.9.3) with ESMTP id RAA23344\r\n"
                   "From: \"John Smith\" <john.smith@example.net>\r\n"
                   "To: ilug@linux.example.ie\r\n"
                   "Cc: Mary <mary@example.com>, paul@example.org\r\n"
                   "Subject: Re: [ILUG] Sun Solaris on x86 hardware\r\n"
                   "Date: Thu, 22 Aug 2002 17:20:11 +0100\r\n"
                   "Message-ID: <20020822172011.A1234@example.net>\r\n"
                   "MIME-Version: 1.0\r\n"
                   "Content-Type: text/plain; charset=us-ascii\r\n"
                   "Sender: ilug-admin@linux.example.ie\r\n"
                   "Errors-To: ilug-admin@linux.example.ie\r\n"
                   "X-Mailman-Version: 1.1\r\n"
                   "List-Id: Irish Linux Users' Group <ilug.linux.example.ie>\r\n"
                   "\r\n";
    for (int i = 0; i < 20; ++i)
        m += "> On Thu, Aug 22, 2002 at 04:52:33PM +0100, someone wrote about line " +
             QByteArray::number(i) + " of the discussion\r\n";
    return m;
}

QString randomWord(QRandomGenerator& random, int length) {
    QString word;
    for (int i = 0; i < length; ++i)
        word += QChar(u'a' + char16_t(random.bounded(26)));
    return word;
}

// The option defaults of a new folder (the text rules run on whatever body lines there are).
struct Setup {
    QTemporaryDir dir;
    Options options;
    RuleLists lists;
    RuleFiles files;
    TipoContatori counters;
    Classifier classifier{options, lists, files, counters};
    QByteArray message = typicalMessage();

    Setup() {
        options.setIniFile(dir.filePath(QStringLiteral("nettoria.ini")));
        for (const OptionRow& row : Options::table()) {
            if (row.option != Option::chkAutoStart)
                options.loadRow(row);
        }
    }
    // The rules of the source tree's data folder, as shipped.
    void useShippedRules() {
        const QString data = QStringLiteral(NETTORIA_SOURCE_DATA);
        files.sFileRegole = data + QStringLiteral("/rules.ini");
        files.sFileUtente = dir.filePath(QStringLiteral("user.ini"));
        loadRuleLists(lists, files);
        SeminaTLDInMemoria(data + QStringLiteral("/TLD.ini"), lists.lstTLD);
    }
    void run(benchmark::State& state) {
        QString report;
        QByteArray from, to, subject;
        for (auto _ : state) {
            QBuffer buffer(&message);
            buffer.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(classifier.classify(buffer, false, report, from, to, subject));
        }
        state.SetItemsProcessed(state.iterations());
    }
};

void ClassifyWithShippedRules(benchmark::State& state) {
    Setup s;
    s.useShippedRules();
    s.run(state);
}
BENCHMARK(ClassifyWithShippedRules);

// Made-up mail for the learned filter: header and 50 body lines of words drawn, more often
// the commoner ones, from a vocabulary of 20,000, as a year of a user's mail gives.
class MadeUpMail {
public:
    MadeUpMail() : m_random(1999) {
        for (int i = 0; i < 20000; ++i)
            m_words << randomWord(m_random, 3 + int(m_random.bounded(8))).toLatin1();
    }
    QByteArray message(bool spam, int n) {
        QByteArray m = "From: Sender <s" + QByteArray::number(n % 300) + "@host" +
                       QByteArray::number(n % 97) + (spam ? ".example.com" : ".example.org") +
                       ">\r\nSubject: " + line(6) + "\r\nMessage-ID: <" + QByteArray::number(n) +
                       "@example.net>\r\nReceived: from relay" + QByteArray::number(n % 50) +
                       ".example.net ([192.0." + QByteArray::number(n % 200) +
                       ".1]) by mx.example.org\r\n\r\n";
        for (int i = 0; i < 50; ++i)
            m += line(10) + "\r\n";
        return m;
    }

private:
    QByteArray line(int words) {
        QByteArray text;
        for (int i = 0; i < words; ++i) {
            // The square of a uniform draw favours the low indexes: common words.
            const double u = m_random.generateDouble();
            text += m_words[int(u * u * m_words.size())] + ' ';
        }
        return text;
    }
    QRandomGenerator m_random;
    QByteArrayList m_words;
};

// The shipped rules and a store that has learned 1,500 spam and 1,500 legitimate messages:
// the typical message passes the rules and is judged by the learned filter too.
void ClassifyWithShippedRulesAndATrainedStore(benchmark::State& state) {
    Setup s;
    s.useShippedRules();
    s.options.setValue(QStringLiteral("txtAnalizzaTesto"), QStringLiteral("50"));
    MadeUpMail mail;
    for (const bool spam : {true, false}) {
        std::vector<QByteArray> messages;
        for (int n = 0; n < 1500; ++n)
            messages.push_back(mail.message(spam, n));
        TokenStore::Outcome outcome;
        s.classifier.learned().open(s.dir.path());
        s.classifier.learned().learn(messages, spam, outcome);
    }
    s.options.setValue(QStringLiteral("chkLearn"), 1);
    s.run(state);
    if (s.classifier.lastScore() < 0)
        state.SkipWithError("the learned filter did not judge");
}
BENCHMARK(ClassifyWithShippedRulesAndATrainedStore);

// Learning 3,000 messages (header and 50 body lines) into a new store, in batches of 500 as
// nettoriad --learn-spam does.
void Learn3000Messages(benchmark::State& state) {
    MadeUpMail mail;
    std::vector<QByteArray> messages;
    for (int n = 0; n < 3000; ++n)
        messages.push_back(mail.message(n % 6 == 0, n));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        LearnedFilter filter;
        filter.open(dir.path());
        state.ResumeTiming();
        for (std::size_t start = 0; start < messages.size(); start += 500) {
            const std::vector<QByteArray> batch(messages.begin() + start,
                                                messages.begin() + start + 500);
            TokenStore::Outcome outcome;
            filter.learn(batch, start % 3000 == 0, outcome);
        }
        state.PauseTiming();
        state.counters["store KiB"] =
            double(QFileInfo(dir.filePath(LearnedFilter::kStoreName)).size()) / 1024;
        state.ResumeTiming();
    }
}
BENCHMARK(Learn3000Messages)->Unit(benchmark::kMillisecond);

void ClassifyWith10000EntriesPerList(benchmark::State& state) {
    Setup s;
    QRandomGenerator random(2002);
    for (ListaRegole* list : {&s.lists.lstFrom, &s.lists.lstDomain, &s.lists.lstTLD,
                              &s.lists.lstTesto, &s.lists.lstSubj, &s.lists.lstFriends}) {
        for (int i = 0; i < 10000; ++i) {
            QString entry;
            if (list == &s.lists.lstTLD)
                entry = u'.' + randomWord(random, 4);
            else if (list == &s.lists.lstDomain)
                entry = u'@' + randomWord(random, 8) + u".com";
            else
                entry = randomWord(random, 6) + u' ' + randomWord(random, 6);
            if (i % 2 == 0)
                entry = ListaRegole::kSystemPrefix + entry;
            list->setAttiva(list->add(entry), true);
        }
    }
    // The indexes are built on the first lookup after the lists changed: not measured here.
    QBuffer warm(&s.message);
    warm.open(QIODevice::ReadOnly);
    QString report;
    QByteArray from, to, subject;
    s.classifier.classify(warm, false, report, from, to, subject);
    s.run(state);
}
BENCHMARK(ClassifyWith10000EntriesPerList);

// Building the index of a list of 10,000 entries (the first lookup after a change).
void RebuildIndexOf10000Entries(benchmark::State& state) {
    ListaRegole list(QStringLiteral("Body"));
    QRandomGenerator random(2002);
    for (int i = 0; i < 10000; ++i)
        list.setAttiva(list.add(randomWord(random, 6) + u' ' + randomWord(random, 6)), true);
    for (auto _ : state) {
        list.add(QStringLiteral("zzz")); // invalidates the index
        state.PauseTiming();
        list.remove(list.count() - 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(CercaRegolaNelTesto("a line of text", list));
    }
}
BENCHMARK(RebuildIndexOf10000Entries)->Unit(benchmark::kMillisecond);

} // namespace
