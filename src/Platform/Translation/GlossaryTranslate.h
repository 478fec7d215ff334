#pragma once

// Glossary-protected translation: terms masked before the engine, restored after, and the
// unmasked text translated instead when the engine damaged a placeholder.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qv::Glossary {

using Engine = std::function<QCoro::Task<std::optional<std::string>>(std::string)>;

QCoro::Task<std::optional<std::string>> translate(std::string text, std::vector<std::string> terms, Engine engine);

}  // namespace qv::Glossary
