#pragma once

// The JSON library's document, parser and writer, instantiated once (in JsonCoding.cpp) instead
// of in every unit that reads or writes JSON: unoptimised, each such unit compiled its own copy
// (7 % of a JSON-heavy unit's compile, 3 % of the whole test build). Included before any use:
// the layers' precompiled headers, and JsonCoding.h for everything else.

#include <string>

#include <nlohmann/json.hpp>

// `kind` is `extern` for the declaration every unit sees, empty for the one definition.
#define QV_JSON_INSTANCES(kind)                                                                     \
  namespace nlohmann::detail {                                                                      \
  kind template class serializer<::nlohmann::json>;                                                 \
  kind template class lexer<::nlohmann::json, iterator_input_adapter<std::string::const_iterator>>; \
  kind template class parser<::nlohmann::json, iterator_input_adapter<std::string::const_iterator>>;\
  kind template class json_sax_dom_parser<::nlohmann::json>;                                        \
  kind template class json_sax_dom_callback_parser<::nlohmann::json>;                               \
  }                                                                                                 \
  namespace nlohmann {                                                                              \
  kind template class basic_json<>;                                                                 \
  }

QV_JSON_INSTANCES(extern)
