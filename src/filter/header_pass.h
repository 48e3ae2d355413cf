#pragma once

#include "filter/header_fields.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace nettoria {

// The pass over a message's header lines: collects the From, To/Cc, Subject and
// Return-Path values and hands the host names of each Received line on as soon as the line
// is read. Fed one line at a time, so that no line or field is ever copied again as the
// message grows.
class HeaderPass {
public:
    explicit HeaderPass(std::function<void(const HostRicevuto&)> onReceived = {});

    // One line, without its line end. False when the line is the empty line that ends the
    // header part (it is then not taken as a header line).
    bool feed(QByteArrayView line);

    // The last From value, trimmed.
    const QByteArray& sFrom() const { return m_from; }
    // Every To and Cc value, trimmed, separate fields joined by ",".
    const QByteArray& sTo() const { return m_to; }
    // A To or Cc field was there, empty or not.
    bool namesRecipients() const { return m_namesRecipients; }
    // The last Subject value as it stands after the colon.
    const QByteArray& sSubject() const { return m_subject; }
    // The last Return-Path value as it stands after the colon.
    const QByteArray& returnPath() const { return m_returnPath; }

private:
    std::function<void(const HostRicevuto&)> m_onReceived;
    QByteArray m_field; // the current field name, upper case
    QByteArray m_from;
    QByteArray m_to;
    bool m_namesRecipients = false;
    QByteArray m_subject;
    QByteArray m_returnPath;
};

} // namespace nettoria
