#pragma once

// The test portal, its CA trusted by the portal client for as long as the portal runs.

#include <filesystem>

#include "Hosted/TestPortal.h"
#include "Shared/Hosted/PortalClient.h"

namespace qv::test {

class TrustedPortal : public TestPortal {
 public:
  TrustedPortal(const std::filesystem::path& dir, Handler handler) : TestPortal(dir, std::move(handler)) {
    PortalClient::setExtraCaCertificates({ca()});
  }
  ~TrustedPortal() override { PortalClient::setExtraCaCertificates({}); }
};

}  // namespace qv::test
