#pragma once

// One phone on the companion host's local link (the phone's own end of it) over loopback:
// every host message it was sent, decoded.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "App/AppModelFixture.h"
#include "Shared/Companion/CompanionAudio.h"
#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Companion/CompanionTransport.h"

namespace qv::test {

using namespace companion;

// One phone on the local link: every host message it was sent, decoded; its microphone goes out
// through the phone's audio uplink.
class TestPhone {
 public:
  TestPhone(std::uint16_t port, std::string code = "123456") {
    link = LocalCompanionChannel::connectTo("127.0.0.1", port, std::move(code));
    link->onText = [this](const std::string& t) { got.push_back(CompanionCodec::decode<HostMessage>(t)); };
    link->onState = [this](const CompanionLinkState& s) { states.push_back(s); };
    mic.onFrame = [this](std::string message) { link->sendBinary(message); };
    link->start();
    EXPECT_TRUE(runUntil([this] { return link->isReady(); }, std::chrono::seconds(15)));
  }
  void say(const PhoneMessage& m) { link->send(m); }
  void hello(const std::string& id, const std::string& name, std::vector<CompanionRole> roles,
             std::int64_t version = 1) {
    say(PhoneMessage{PhoneMessage::Hello{id, name, "Bars phone", std::move(roles), version}});
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const HostMessage& m : got)
      if (auto* v = std::get_if<T>(&m.value)) out.push_back(*v);
    return out;
  }
  template <class T>
  bool waitFor(std::size_t n = 1) {
    return runUntil([&] { return all<T>().size() >= n; }, std::chrono::seconds(15));
  }
  std::vector<std::string_view> cases() const {
    std::vector<std::string_view> out;
    for (const HostMessage& m : got) out.push_back(m.caseName());
    return out;
  }
  bool ended() const {
    return !states.empty() && (states.back().kind == CompanionLinkState::Kind::closed ||
                               states.back().kind == CompanionLinkState::Kind::failed);
  }
  std::shared_ptr<LocalCompanionChannel> link;
  CompanionAudioUplink mic;
  std::vector<HostMessage> got;
  std::vector<CompanionLinkState> states;
};

}  // namespace qv::test
