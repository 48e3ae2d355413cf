// What following the envelope costs the SMTP relay: one session carrying a 10 MB message in
// base64 lines, fed in the relay's 256 KiB chunks.
#include "smtp/envelope_watch.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace nettoria;

namespace {

QByteArray message() {
    // Builds about 10 MiB of SMTP DATA content: random attachment bytes in base64 lines, ending
    // with the lone-dot line that closes DATA.
    QByteArray data(7 * 1024 * 1024 + 512 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& byte : data)
        byte = char(random.bounded(256));
    const QByteArray base64 = data.toBase64();
    QByteArray m = "From: <me@home.example>\r\nTo: <a@example.org>\r\nSubject: x\r\n\r\n";
    for (qsizetype i = 0; i < base64.size(); i += 76)
        m += base64.mid(i, 76) + "\r\n";
    return m + ".\r\n";
}

void BM_SessionWithLargeMessage(benchmark::State& state) {
    const QByteArray body = message();
    int accepted = 0;
    // The callback counts envelopes the watch reports as accepted; the count is checked after the
    // loop.
    EnvelopeWatch watch([&](const EnvelopeWatch::Envelope&) { ++accepted; });
    for (auto _ : state) {
        // Each iteration replays a whole session from the greeting.
        watch.reset();
        watch.serverBytes("220 ready\r\n");
        watch.clientBytes("EHLO c\r\nMAIL FROM:<me@home.example>\r\nRCPT TO:<a@example.org>\r\n"
                          "DATA\r\n");
        // One reply per command in the order sent: 250 for EHLO, MAIL and RCPT, then 354 opening
        // DATA.
        watch.serverBytes("250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n");
        // qMin shortens the last slice to whatever remains past the final 256 KiB boundary.
        for (qsizetype i = 0; i < body.size(); i += 256 * 1024)
            watch.clientBytes(
                QByteArrayView(body).sliced(i, qMin<qsizetype>(256 * 1024, body.size() - i)));
        watch.serverBytes("250 queued\r\n");
    }
    // Each session is expected to yield exactly one accepted envelope.
    if (accepted != int(state.iterations()))
        state.SkipWithError("a message was not seen accepted");
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
}
BENCHMARK(BM_SessionWithLargeMessage)->Unit(benchmark::kMillisecond);

} // namespace
