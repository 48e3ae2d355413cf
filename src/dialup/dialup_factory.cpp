#include "dialup/dialup_factory.h"

namespace nettoria {

std::unique_ptr<DialupBackend> CreaBackendDialup() {
    return std::make_unique<NoDialupBackend>();
}

} // namespace nettoria
