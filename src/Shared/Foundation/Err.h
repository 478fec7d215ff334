#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// Base of every failure the system reports. what() is the complete sentence shown to the user.
class Err : public std::runtime_error {
 public:
  explicit Err(const std::string& message) : std::runtime_error(message) {}
  explicit Err(const char* message) : std::runtime_error(message) {}
  ~Err() override;
};

}  // namespace qv
