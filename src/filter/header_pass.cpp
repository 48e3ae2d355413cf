/*
 * Splits each header line into an upper-cased field name and a value, and keeps that name so
 * continuation lines (starting with a tab or space) belong to the same field. From, Subject and
 * Return-Path keep only the latest line seen, To and Cc lines build one list, and each Received
 * value is parsed and passed on at once.
 */
#include "filter/header_pass.h"

#include <utility>

namespace nettoria {

namespace {

QByteArray asciiUpper(QByteArrayView text) {
    QByteArray upper(text.data(), text.size());
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    }
    return upper;
}

} // namespace

HeaderPass::HeaderPass(std::function<void(const HostRicevuto&)> onReceived)
    : m_onReceived(std::move(onReceived)) {}

bool HeaderPass::feed(QByteArrayView line) {
    if (line.isEmpty())
        return false;

    QByteArrayView value;
    // A leading blank continues a field only once a field has been read; a blank first line is
    // parsed as a name instead.
    const bool continuation = (line[0] == '\t' || line[0] == ' ') && !m_field.isEmpty();
    if (continuation) {
        value = TrimBlanks(line.sliced(1));
    } else {
        const qsizetype colon = line.indexOf(':');
        // Without a colon the name ends at the first space: "From a b" gives field FROM and value
        // "a b". With neither, the whole line is the name and the value is empty.
        const qsizetype cut = colon >= 0 ? colon : line.indexOf(' ');
        const QByteArrayView name = cut >= 0 ? line.first(cut) : line;
        value = cut >= 0 ? line.sliced(cut + 1) : QByteArrayView();
        m_field = asciiUpper(name);
    }

    if (m_field == "FROM") {
        m_from = TrimBlanks(value).toByteArray();
    } else if (m_field == "TO" || m_field == "CC") {
        m_namesRecipients = true;
        // A continuation line is appended with no comma, so an address split across lines stays
        // whole.
        if (!continuation && !m_to.isEmpty())
            m_to.append(',');
        m_to.append(TrimBlanks(value));
    } else if (m_field == "SUBJECT") {
        m_subject = value.toByteArray();
    } else if (m_field == "RETURN-PATH") {
        m_returnPath = value.toByteArray();
    } else if (m_field == "RECEIVED") {
        const HostRicevuto hosts = EstraiHostRicevuto(value);
        // Received values in which no host was found are not reported.
        if (hosts.tipo != HostRicevuto::Tipo::Nessuno && m_onReceived)
            m_onReceived(hosts);
    }
    return true;
}

} // namespace nettoria
