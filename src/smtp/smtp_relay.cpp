#include "smtp/smtp_relay.h"

#include "core/nettoria.h"

namespace nettoria {

SmtpRelay::SmtpRelay(Nettoria& hub) : QObject(&hub), m_hub(hub) {}

SmtpRelay::~SmtpRelay() = default;

void SmtpRelay::onReset() {}

} // namespace nettoria
