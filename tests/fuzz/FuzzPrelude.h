// Headers most of the fuzzed sources include, precompiled once for all of them (CMakeLists.txt).
#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
