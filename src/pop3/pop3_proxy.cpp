#include "pop3/pop3_proxy.h"

#include "core/nettoria.h"

namespace nettoria {

Pop3Proxy::Pop3Proxy(Nettoria& hub) : QObject(&hub), m_hub(hub) {}

Pop3Proxy::~Pop3Proxy() = default;

void Pop3Proxy::onReset() {}

} // namespace nettoria
