#pragma once

#include "dialup/dialup_backend.h"

#include <memory>

namespace nettoria {

// The system's connection backend: NetworkManager when it runs, otherwise none.
std::unique_ptr<DialupBackend> createDialupBackend();

} // namespace nettoria
