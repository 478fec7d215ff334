/*
 * Holds the stream's switches and, five times a second, brings the outgoing feeds and the browser
 * source up to date. Settings come from the defaults store and then from the environment;
 * setSettings() saves a change, signals it and ticks at once. Each tick serves the camera and NDI
 * feeds first, then the browser source, which sends its layout and state through the relay once
 * the talk is live and connected. What it sends is built from the stage controller's show, or from
 * a fallback show when none is open. The status setters signal only real changes, so they may be
 * called on every tick.
 */
#include "Stage/Stream/StreamModel.h"

#include <cmath>

#include "App/AppModel.h"
#include "Stage/Stream/StreamWiring.h"
#include "App/ConfigStore.h"
#include "Captions/CaptionPipeline.h"
#include "Stage/StageWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayClient.h"
#include "Shared/Stage/StageStreamKey.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/Stream/StreamDocs.h"
#include "Stage/ProgramAudio.h"
#include "Stage/StageBridge.h"
#include "Stage/Stream/NDISender.h"
#include "Stage/Stream/VirtualCamera.h"

namespace qv {

// ---- settings -----------------------------------------------------------------------------

QV_JSON_FIELDS(StreamModel::Settings,
    tol("mode", &R::mode),
    tol("browser", &R::browser),
    tol("virtualCamera", &R::virtualCamera),
    tol("ndi", &R::ndi),
    tol("programAudio", &R::programAudio))

std::optional<StreamModel::Settings> StreamModel::decodeSettings(const json::Json& j) {
  // Anything but an object gives none, and the constructor then keeps the built-in settings.
  if (!j.is_object()) return std::nullopt;
  Settings s;
  json::readFields(j, s, qvJsonFields(&s));
  return s;
}

json::Json StreamModel::encodeSettings(const Settings& s) {
  json::Json j;
  json::writeFields(j, s, qvJsonFields(&s));
  return j;
}

namespace {

UserDefaults& defaultsOf(const StreamModel::Options& o) { return o.defaults ? *o.defaults : UserDefaults::standard(); }

// Cuts spaces and tabs at both ends; a text of nothing else becomes empty.
std::string trimmedBlanks(std::string s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

StreamModel::StreamModel(AppModel& model, Environment environment)
    : StreamModel(model, std::move(environment), Options{}) {}

StreamModel::StreamModel(AppModel& model, Environment environment, Options options)
    : model_(&model), environment_(std::move(environment)), options_(std::move(options)) {
  // A scripted run neither reads nor writes the stored settings, so it leaves the user's switches
  // as they were.
  persist_ = !isScriptedRun(environment_);
  if (auto it = environment_.find("QUORVELLA_E2E_STREAM"); it != environment_.end()) e2e_ = it->second == "1";
  // An invalid key is ignored, and each new relay then gets a generated one.
  if (auto it = environment_.find("QUORVELLA_STAGE_KEY"); it != environment_.end() && StageStreamKey::isValid(it->second))
    fixedKey_ = it->second;
  if (persist_) {
    if (auto stored = defaultsOf(options_).value(settingsKey)) {
      if (auto s = decodeSettings(*stored)) settings_ = *s;
    }
  }
  // When set, the variable decides all three switches and overrides the stored ones: " Browser,
  // vcam" turns the browser source and the camera on and NDI off. Set but empty, it turns all
  // three off. Program audio is not touched by it.
  if (auto it = environment_.find("QUORVELLA_STREAM"); it != environment_.end()) {
    const std::string value = asciiLowercased(it->second);
    std::set<std::string> pieces;
    std::size_t from = 0;
    while (from <= value.size()) {
      const std::size_t comma = value.find(',', from);
      std::string piece = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      if (!piece.empty()) pieces.insert(trimmedBlanks(piece));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    settings_.browser = pieces.count("browser") || pieces.count("1");
    settings_.virtualCamera = pieces.count("vcam") > 0;
    settings_.ndi = pieces.count("ndi") > 0;
  }
  if (auto it = environment_.find("QUORVELLA_STREAM_MODE"); it != environment_.end()) {
    // An unknown mode text leaves the stored or built-in mode in place.
    if (auto m = fromRawText<StreamMode>(it->second)) settings_.mode = *m;
  }
  // Only prepared here; the ticking begins with start().
  timer_.setInterval(200);
  connect(&timer_, &QTimer::timeout, this, &StreamModel::tick);
}

StreamModel::~StreamModel() {
  timer_.stop();
  // The renderer's sink goes first, so no frame reaches a camera or sender that is being taken
  // down. In the same way the audio tap leaves before the mixer stops and before the NDI sender is
  // released.
  detachFrameSink();
  if (vcam_) vcam_->stop();
  if (mixer_) {
    if (ndiAudioTap_) mixer_->removeTap(*ndiAudioTap_);
    if (audioStage_ && audioStage_->programAudio == mixer_) audioStage_->programAudio.reset();
    mixer_->stop();
  }
  ndi_.reset();
}

StreamModel* StreamModel::of(AppModel& model) { return qobject_cast<StreamModel*>(model.streamWiring().stream()); }

std::unique_ptr<QObject> StreamModel::make(AppModel& model) {
  auto stream = std::make_unique<StreamModel>(model, model.environment());
  stream->start();
  return stream;
}

Instant StreamModel::now() const { return options_.now ? options_.now() : systemNow(); }

// The new settings are in place and stored before the signal, so listeners read the new values.
// The layout and overlay work comes before the tick, which can then already send the right layout.
// The camera and NDI switches need no branch here, as the tick's updateFeeds() compares them with
// the senders that exist.
void StreamModel::setSettings(const Settings& next) {
  const Settings before = settings_;
  if (!assignIfChanged(settings_, next)) return;
  if (persist_) defaultsOf(options_).set(settingsKey, encodeSettings(settings_));
  emit settingsChanged();
  if (before.mode != settings_.mode) applyMode();
  if (before.browser != settings_.browser) resetBrowser();
  if (before.programAudio != settings_.programAudio) updateAudio();
  tick();
}

void StreamModel::newKey() {
  // When no key can be made the old one stays in use.
  if (auto k = StageStreamKey::make()) {
    if (assignIfChanged(key_, *k)) emit keyChanged();
  }
  // The key travels only with the layout message, so the layout has to go out again for the relay
  // to learn the new key.
  feed_.forgetLayout();
  tick();
}

std::optional<std::string> StreamModel::browserURL() const {
  // There is no link without a key or a join URL, nor while the browser source is off.
  if (!settings_.browser || key_.empty() || !model_ || !model_->joinURL()) return std::nullopt;
  return StageStreamKey::browserSourceURL(*model_->joinURL(), settings_.mode, key_);
}

// ---- the show -----------------------------------------------------------------------------

StageController* StreamModel::stage() {
  if (!model_) return nullptr;
  auto* bridge = dynamic_cast<StageBridge*>(model_->stage());
  return bridge ? &bridge->controller() : nullptr;
}

StageShow StreamModel::show() { return showRef(); }

// Returns a reference to the controller's own show when there is one, so it must not be kept
// across a change of the show. The fallback is made once and kept; repeated calls see the same
// show, with the title of the first call.
const StageShow& StreamModel::showRef() {
  if (StageController* c = stage(); c && c->show()) return *c->show();
  if (!fallback_) {
    const std::string title = model_ ? model_->config().title : "Talk";
    fallback_ = StageTemplates::newShow(title, 16.0 / 9.0, now());
  }
  return *fallback_;
}

// The first stream output in list order counts. The pointer leads into the given show and ends
// with it.
const StageOutputConfig* StreamModel::streamOutputOf(const StageShow& show) {
  for (const auto& o : show.outputs) {
    if (o.kind == StageOutputConfig::Kind::stream) return &o;
  }
  return nullptr;
}

std::optional<StageOutputConfig> StreamModel::streamOutput() {
  const StageOutputConfig* o = streamOutputOf(showRef());
  // A copy, so callers may go on using it after they have changed the show.
  return o ? std::optional<StageOutputConfig>(*o) : std::nullopt;
}

std::optional<StageLayout> StreamModel::currentLayout() {
  const StageShow s = show();
  const auto output = streamOutput();
  StreamDocs::Layouts chosen = StreamDocs::layouts(s, output ? &*output : nullptr);
  return settings_.mode == StreamMode::overlay ? chosen.overlay : chosen.full;
}

void StreamModel::applyMode() {
  // Comes first so that overlay mode has a transparent layout to pick from.
  ensureOverlayLayout();
  StageController* c = stage();
  if (!c || !c->show()) return;
  const auto output = streamOutput();
  if (!output) return;
  StreamDocs::Layouts chosen = StreamDocs::layouts(*c->show(), &*output);
  const auto& pick = settings_.mode == StreamMode::overlay ? chosen.overlay : chosen.full;
  // Nothing to pick, or the output has the layout already: the show is left unchanged.
  if (!pick || output->layoutID == pick->id) return;
  const Uuid layoutID = pick->id, outputID = output->id;
  try {
    c->update([&](StageShow& s) { s.assign(layoutID, outputID); });
  } catch (const std::exception&) {
    // Tried again at the next mode change or browser switch.
  }
}

void StreamModel::ensureOverlayLayout() {
  StageController* c = stage();
  if (!c || !c->show()) return;
  // One transparent stream layout is enough, so repeated calls do not add more.
  for (const auto& l : c->show()->layouts) {
    if (l.purpose == StagePurpose::stream && l.transparent) return;
  }
  const auto output = streamOutput();
  // A 1920 × 1080 output gives about 1.78; a height of 0 falls back to 16:9 instead of dividing by
  // zero.
  const double aspect = output && output->height > 0 ? double(output->width) / double(output->height) : 16.0 / 9.0;
  const SafeArea safe = output ? output->safeArea : SafeArea::uniform(0.05);
  try {
    c->update([&](StageShow& s) { s.upsert(StageTemplates::make("stream-overlay", aspect, safe)); });
  } catch (const std::exception&) {
  }
}

void StreamModel::resetBrowser() {
  // Called too for a new relay and after a lost connection: what went out before says nothing
  // about what the other end holds now.
  feed_.forgetSent();
  if (settings_.browser) ensureOverlayLayout();
}

// ---- status lines -------------------------------------------------------------------------

void StreamModel::setBrowser(std::string status, bool ok) {
  bool changed = assignIfChanged(browserStatus_, std::move(status));
  changed |= assignIfChanged(browserOK_, ok);
  if (changed) emit browserChanged();
}
void StreamModel::setVcam(std::string status, bool ok) {
  bool changed = assignIfChanged(vcamStatus_, std::move(status));
  changed |= assignIfChanged(vcamOK_, ok);
  if (changed) emit vcamChanged();
}
void StreamModel::setNDI(std::string status, bool ok) {
  bool changed = assignIfChanged(ndiStatus_, std::move(status));
  changed |= assignIfChanged(ndiOK_, ok);
  if (changed) emit ndiChanged();
}
void StreamModel::setAudio(std::string status) {
  if (assignIfChanged(audioStatus_, std::move(status))) emit audioChanged();
}

// ---- the tick -----------------------------------------------------------------------------

void StreamModel::start() {
  if (!timer_.isActive()) timer_.start();
}

void StreamModel::tick() {
  if (!model_) return;
  // A sender that still exists counts even when its switch is off, as that one more call is what
  // stops and releases it.
  if (settings_.virtualCamera || settings_.ndi || vcam_ || ndi_) updateFeeds();
  browserTick();
}

// e2eTick, the stream caption hook: src/Stage/Stream/StreamE2E.cpp.

void StreamModel::browserTick() {
  // The checks run from the outside in: switch, live talk, relay, connection, the relay's
  // abilities, key. The first that fails sets the status line and ends the tick, so nothing below
  // it is sent.
  AppModel& m = *model_;
  if (!settings_.browser) return setBrowser("Off", false);
  RelayClient* relay = m.relay();
  if (!m.isLive() || !relay) {
    // With the relay forgotten, the next live session counts as a new one and gets a new key,
    // unless a fixed key is set.
    relay_.clear();
    return setBrowser("Starts when you go live", false);
  }
  if (relay_ != relay) {
    relay_ = relay;
    std::optional<std::string> k = fixedKey_ ? fixedKey_ : StageStreamKey::make();
    // Without a secure random source there is no key, so no link and nothing is sent.
    if (assignIfChanged(key_, k.value_or(std::string()))) emit keyChanged();
    feed_.forgetSent();
    statesSent_ = 0;
    emit browserChanged();
  }
  if (m.relayState() != RelayClient::State::connected) {
    // Remembered so that the first tick after reconnecting makes the feed forget what it had sent.
    wasConnected_ = false;
    return setBrowser("Waiting for the relay…", false);
  }
  if (!wasConnected_) {
    feed_.forgetSent();
  }
  wasConnected_ = true;
  // Checked only once the relay has said hello; until then the tick goes on.
  if (const auto& hello = relay->relayHello()) {
    const auto& caps = hello->capabilities;
    if (std::find(caps.begin(), caps.end(), "stage") == caps.end())
      return setBrowser("This relay is too old for the browser source. Update it, or use the built-in relay.", false);
  }
  if (key_.empty()) return setBrowser("This computer has no secure random source for the browser-source key.", false);

  // The show and its inputs are read in place: copying them was a share of every tick.
  StageController* c = stage();
  // `s` and `output` point into the live show and are used only up to the layout message, before
  // the caption hook can change anything.
  const StageShow& s = showRef();
  const StageOutputConfig* output = streamOutputOf(s);
  const Config& config = m.config();
  const std::string presenterLang = Lang::fromSpeechLocale(config.presenterLocale);
  // The layout goes out before the state that is to be shown in it. The feed gives none when there
  // is nothing to send, so most of the work ends here on a quiet tick.
  if (auto layout = feed_.layout(s, output, presenterLang, c ? c->showFolder() : std::nullopt, config.targetLangs)) {
    relay->send(PresenterMessage{PresenterMessage::StageLayout{key_, std::move(*layout)}});
  }
  if (e2e_) e2eTick(m, now());

  // Read again, as the caption hook ran in between.
  c = stage();
  // While the stage runs, the inputs and the blurb question come from its current frame, so the
  // browser source shows the same moment as the stage. Otherwise the app's inputs are gathered
  // here, and there is no blurb.
  const bool fromFrame = c && c->running() && c->frame();
  // Declared out here because `inputs` may refer to it until the state has been built.
  std::optional<StageInputs> appInputs;
  if (!fromFrame) appInputs = m.stageWiring().stageInputs();
  const StageInputs& inputs = fromFrame ? c->frame()->inputs : *appInputs;
  const QuestionFull* blurb = fromFrame ? c->frame()->blurbQuestion() : nullptr;
  const Instant at = now();
  // Without a controller an empty runtime is used; being static, it outlives the reference to it.
  static const StageRuntime noRuntime;
  const StageRuntime& runtime = c ? c->runtime() : noRuntime;
  // Read again: the caption hook above may have changed what the stage holds.
  if (auto state = feed_.state(showRef(), inputs, runtime, blurb, at, config.targetLangs)) {
    relay->send(PresenterMessage{PresenterMessage::StageState{std::move(*state)}});
    ++statesSent_;
    lastSentAt_ = at;
    emit browserChanged();
  }
  std::string age = "–";
  // Whole seconds, cut off: 2.8 s after the last state reads "2s ago". Before the first state the
  // age is a dash.
  if (lastSentAt_) age = std::to_string(static_cast<std::int64_t>(std::trunc(secondsBetween(*lastSentAt_, at)))) + "s ago";
  setBrowser("Live · updated " + age, true);
}

}  // namespace qv
