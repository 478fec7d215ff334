#include "Shared/Foundation/Err.h"

namespace qv {

Err::~Err() = default;

}  // namespace qv
