#pragma once

// The stage page: one HTML document with inline style and script, built into the relay from
// web/stage/stage.html. The relay fills its two markers per request.

#include <string_view>

namespace qv::relay {

extern const std::string_view erStagePageTemplate;

}  // namespace qv::relay
