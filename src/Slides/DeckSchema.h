#pragma once

// The published JSON Schema (draft 2020-12) of deck JSON v1, handed to agents so they can
// write and check decks before uploading them. Nothing in the application validates against
// it: the parser alone decides what is accepted.

#include <string>

#include "Shared/Foundation/JsonCoding.h"

namespace qv::DeckSchema {

// Built once on first use (thread-safe), never changed.
const json::Json& schema();
// Pretty-printed, keys sorted, "/" unescaped; empty when serialising fails.
std::string json();

}  // namespace qv::DeckSchema
