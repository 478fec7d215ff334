#include "Shared/RoomCreation.h"

namespace qv {

void to_json(json::Json& j, const RelayHello& v) {
  json::Writer out(j);
  out.put("protocolVersion", v.protocolVersion);
  out.put("minProtocolVersion", v.minProtocolVersion);
  out.put("capabilities", v.capabilities);
  out.put("impl", v.impl);
}

void from_json(const json::Json& j, RelayHello& v) {
  json::Reader in(j);
  in.req("protocolVersion", v.protocolVersion);
  in.req("minProtocolVersion", v.minProtocolVersion);
  in.req("capabilities", v.capabilities);
  in.req("impl", v.impl);
}

void to_json(json::Json& j, const CreateRoomRequest& v) {
  json::Writer out(j);
  out.put("slug", v.slug);
  out.put("title", v.title);
  out.put("presenterName", v.presenterName);
  out.put("presenterLang", v.presenterLang);
  out.put("languages", v.languages);
  out.put("llmEnabled", v.llmEnabled);
  out.opt("presenterToken", v.presenterToken);
}

void from_json(const json::Json& j, CreateRoomRequest& v) {
  json::Reader in(j);
  in.req("slug", v.slug);
  in.req("title", v.title);
  in.req("presenterName", v.presenterName);
  in.req("presenterLang", v.presenterLang);
  in.req("languages", v.languages);
  in.req("llmEnabled", v.llmEnabled);
  in.opt("presenterToken", v.presenterToken);
}

void to_json(json::Json& j, const CreateRoomResponse& v) {
  json::Writer out(j);
  out.put("room", v.room);
  out.put("presenterToken", v.presenterToken);
  out.put("joinUrl", v.joinUrl);
  out.opt("relay", v.relay);
}

void from_json(const json::Json& j, CreateRoomResponse& v) {
  json::Reader in(j);
  in.req("room", v.room);
  in.req("presenterToken", v.presenterToken);
  in.req("joinUrl", v.joinUrl);
  in.opt("relay", v.relay);
}

}  // namespace qv
