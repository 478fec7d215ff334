/*
 * Gives each message body its own struct and gathers the bodies of each direction into one
 * variant, so a message holds exactly one body and a receiver branches on which one it is. The
 * bodies live in the namespaces phone and host because both directions have a Music; the envelopes
 * bring them back in as nested names, so callers write PhoneMessage::Music or HostMessage::Music.
 * Equality is memberwise throughout, down to the records carried inside.
 */
#pragma once

// The two envelopes of companion JSON: PhoneMessage (phone to this computer) and HostMessage
// (this computer to the phone), each a case-tagged value (CompanionCodec.h), and the roles a
// phone takes.

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Shared/Companion/CompanionRecords.h"

namespace qv::companion {

// Default of protocolVersion in both Hello and Welcome, so each end announces its own version
// unless the field is set otherwise.
inline constexpr std::int64_t companionProtocolVersion = 1;

enum class CompanionRole { timer, remote, qna, alerts, display, mic, camera, music, door };
// Written by hand in enumerator order: a role added to the enum must be added here too, and the
// size raised.
inline constexpr std::array<CompanionRole, 9> allCompanionRoles{
    CompanionRole::timer,   CompanionRole::remote, CompanionRole::qna,   CompanionRole::alerts, CompanionRole::display,
    CompanionRole::mic,     CompanionRole::camera, CompanionRole::music, CompanionRole::door};
std::optional<CompanionRole> roleFrom(std::string_view raw);
std::string_view rawValue(CompanionRole role);
QV_JSON_DECLARE(CompanionRole);

namespace phone {

struct Hello {
  std::string deviceId;
  std::string name;
  std::string model;
  std::vector<CompanionRole> roles;
  std::int64_t protocolVersion = companionProtocolVersion;
  bool operator==(const Hello&) const = default;
};
struct Roles {
  std::vector<CompanionRole> roles;
  bool operator==(const Roles&) const = default;
};
struct Command {
  RemoteCommand command;
  bool operator==(const Command&) const = default;
};
struct Transcript {
  bool final = false;
  std::string text;
  std::string locale;
  bool operator==(const Transcript&) const = default;
};
struct Music {
  MusicStatus status;
  bool operator==(const Music&) const = default;
};
struct Ping {
  bool operator==(const Ping&) const = default;
};

}  // namespace phone

struct PhoneMessage {
  using Hello = phone::Hello;
  using Roles = phone::Roles;
  using Command = phone::Command;
  using Transcript = phone::Transcript;
  using Music = phone::Music;
  using Ping = phone::Ping;

  // A default-constructed message holds the first alternative, a Hello, so reordering the list
  // changes what an unset message means.
  std::variant<Hello, Roles, Command, Transcript, Music, Ping> value;

  std::string_view caseName() const;
  bool operator==(const PhoneMessage&) const = default;
};

namespace host {

struct Welcome {
  std::string hostName;
  std::int64_t protocolVersion = companionProtocolVersion;
  bool operator==(const Welcome&) const = default;
};
struct State {
  CompanionState state;
  bool operator==(const State&) const = default;
};
struct Alert {
  CompanionAlert alert;
  bool operator==(const Alert&) const = default;
};
struct Music {
  MusicControl control;
  bool operator==(const Music&) const = default;
};
struct Camera {
  CameraControl control;
  bool operator==(const Camera&) const = default;
};
// Carries the whole command back, so the phone can match it by equality. Until ok is set, the
// answer reads as a refusal.
struct Ack {
  RemoteCommand command;
  bool ok = false;
  std::optional<std::string> note;
  bool operator==(const Ack&) const = default;
};
struct Bye {
  std::string reason;
  bool operator==(const Bye&) const = default;
};
struct Slides {
  // Empty means there is no mirror at all, which differs from a mirror with blank fields.
  std::optional<SlideMirror> mirror;
  bool operator==(const Slides&) const = default;
};
struct MicAudio {
  bool wanted = false;
  bool operator==(const MicAudio&) const = default;
};
struct Door {
  std::optional<DoorGrant> grant;
  bool operator==(const Door&) const = default;
};

}  // namespace host

struct HostMessage {
  using Welcome = host::Welcome;
  using State = host::State;
  using Alert = host::Alert;
  using Music = host::Music;
  using Camera = host::Camera;
  using Ack = host::Ack;
  using Bye = host::Bye;
  using Slides = host::Slides;
  using MicAudio = host::MicAudio;
  using Door = host::Door;

  // Default construction gives a Welcome with an empty hostName.
  std::variant<Welcome, State, Alert, Music, Camera, Ack, Bye, Slides, MicAudio, Door> value;

  std::string_view caseName() const;
  bool operator==(const HostMessage&) const = default;
};

QV_JSON_DECLARE(PhoneMessage);
QV_JSON_DECLARE(HostMessage);

}  // namespace qv::companion
