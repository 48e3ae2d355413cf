// What keeping deleted mail costs: storing one message whole (written, synced, renamed) in a
// folder on the build's disk, and the relay's filter passing a server's 1 MiB message or
// sending a restored one.
#include "deleted/deleted_mail_store.h"
#include "pop3/restored_mail_filter.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace nettoria;

namespace {

// A message of about `size` bytes: headers, then base64 lines as an attachment has them.
QByteArray message(qsizetype size) {
    QByteArray data(size * 3 / 4, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& byte : data)
        byte = char(random.bounded(256));
    const QByteArray base64 = data.toBase64();
    QByteArray m = "From: Acme <fatture@acme.example>\r\nTo: mario@example.it\r\n"
                   "Subject: Fattura\r\n\r\n";
    for (qsizetype i = 0; i < base64.size(); i += 76)
        m += base64.mid(i, 76) + "\r\n";
    return m;
}

void BM_KeepMessage(benchmark::State& state) {
    // Not /tmp, which may live in memory: the sync is the cost on a disk.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/deleted-bench-XXXXXX"));
    DeletedMailStore store(dir.path());
    const QByteArray bytes = message(state.range(0));
    for (auto _ : state) {
        if (!store.add(QStringLiteral("mario#pop.example.it"), {QStringLiteral("Bench")}, bytes))
            state.SkipWithError("not kept");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_KeepMessage)->Arg(20 * 1024)->Arg(1024 * 1024)->Arg(10 * 1024 * 1024)->UseRealTime();

// A RETR of the server's own 1 MiB message through the filter, in 64 KiB chunks.
void BM_RelayServerMessage(benchmark::State& state) {
    const QByteArray reply = "+OK\r\n" + message(1024 * 1024) + ".\r\n";
    const bool restored = state.range(0) != 0;
    for (auto _ : state) {
        pop3::RestoredMailFilter filter(
            restored ? QList<QueuedMessage>{{QStringLiteral("250312-093005-00a1"), "x\r\n"}}
                     : QList<QueuedMessage>{});
        filter.start();
        if (restored)
            filter.fromServer("+OK 1 100\r\n");
        filter.fromClient("RETR 1\r\n");
        qsizetype out = 0;
        for (qsizetype i = 0; i < reply.size(); i += 64 * 1024)
            out += filter.fromServer(reply.mid(i, 64 * 1024)).toClient.size();
        if (out != reply.size())
            state.SkipWithError("bytes lost");
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(BM_RelayServerMessage)->Arg(0)->Arg(1);

// A RETR of a restored 1 MiB message, answered by the filter.
void BM_SendRestoredMessage(benchmark::State& state) {
    const QByteArray bytes = message(1024 * 1024);
    for (auto _ : state) {
        pop3::RestoredMailFilter filter({{QStringLiteral("250312-093005-00a1"), bytes}});
        filter.start();
        filter.fromServer("+OK 0 0\r\n");
        benchmark::DoNotOptimize(filter.fromClient("RETR 1\r\n").toClient);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SendRestoredMessage);

} // namespace
