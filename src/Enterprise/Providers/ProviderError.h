#pragma once

// The cloud providers' one error type; what() is the sentence the presenter sees.

#include <string>

#include "Shared/Foundation/Err.h"

namespace qv {

class ProviderError : public Err {
 public:
  enum class Case { missingKey, http, server, badResponse };

  static ProviderError missingKey(const std::string& providerName);
  static ProviderError http(int status, const std::string& body);
  static ProviderError server(const std::string& message);
  static ProviderError badResponse();

  Case which() const { return case_; }
  int status() const { return status_; }

 private:
  ProviderError(Case c, const std::string& message, int status = 0) : Err(message), case_(c), status_(status) {}
  Case case_;
  int status_;
};

}  // namespace qv
