/*
 * Binds the room-creation request, its answer and the relay's self-description to their JSON names
 * for writing and reading; req members must be present, opt members may be absent.
 */
#include "Shared/RoomCreation.h"

#include "Shared/Foundation/JsonFields.h"

namespace qv {

// All four are required, so a partial description does not decode.
QV_JSON_CODING(RelayHello,
    req("protocolVersion", &R::protocolVersion),
    req("minProtocolVersion", &R::minProtocolVersion),
    req("capabilities", &R::capabilities),
    req("impl", &R::impl))

QV_JSON_CODING(CreateRoomRequest,
    req("slug", &R::slug),
    req("title", &R::title),
    req("presenterName", &R::presenterName),
    req("presenterLang", &R::presenterLang),
    req("languages", &R::languages),
    req("llmEnabled", &R::llmEnabled),
    opt("presenterToken", &R::presenterToken),
    opt("moderation", &R::moderation),
    opt("untranslated", &R::untranslated))

QV_JSON_CODING(CreateRoomResponse,
    req("room", &R::room),
    req("presenterToken", &R::presenterToken),
    req("joinUrl", &R::joinUrl),
    opt("relay", &R::relay))

}  // namespace qv
