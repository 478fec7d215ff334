/*
 * Draws the technician view and the enterprise settings cards with made-up data and writes them as
 * two PNG files. runIfRequested looks for the command-line flag and hands the folder to render,
 * which makes a model on temporary storage, has fillSample load it, and paints each view at double
 * resolution. Settings, keys, devices and the organisation's state are all replaced, and the clock
 * is frozen, so the sample does not draw on the user's own setup. The first picture that cannot be
 * written ends the run with a failure.
 */
#include "Enterprise/UI/EnterpriseSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>

#include "Enterprise/Audio/MultiChannelEngine.h"
#include "Enterprise/EnterpriseModel.h"
#include "UI/Style/SnapshotPNG.h"
#include "Enterprise/UI/EnterpriseSettingsView.h"
#include "Enterprise/UI/TechnicianView.h"
#include "Platform/Defaults/UserDefaults.h"
#include "UI/Style/StyleEnv.h"

namespace qv::EnterpriseSnapshot {

namespace {

// Carries just an id, a label and a language, because appendLog wants a CaptionSource for each
// line; start and stop finish at once.
class SampleSource final : public CaptionSource {
 public:
  SampleSource(std::string id, std::string label, std::string lang)
      : id_(std::move(id)), label_(std::move(label)), lang_(std::move(lang)) {}
  std::string id() const override { return id_; }
  std::string label() const override { return label_; }
  std::string lang() const override { return lang_; }
  QCoro::Task<void> start() override { co_return; }
  QCoro::Task<void> stop() override { co_return; }

 private:
  std::string id_, label_, lang_;
};

// The index counts from 0, while the labels in the health rows count from 1: index 0 is "Ch 1".
ChannelConfig channel(std::string id, int index, std::string label, std::string locale, bool enabled,
                      std::optional<SpeechProviderKind> provider = std::nullopt) {
  ChannelConfig c;
  c.id = std::move(id);
  c.channel = index;
  c.label = std::move(label);
  c.locale = std::move(locale);
  c.enabled = enabled;
  c.provider = provider;
  return c;
}

// An empty clipAt means the row has no clip time to show.
ChannelHealth row(std::string id, std::string label, std::string lang, std::string origin, float level, float peak,
                  std::optional<Instant> clipAt, std::optional<Instant> lastDataAt, RecognizerState state, bool node) {
  ChannelHealth h;
  h.id = std::move(id);
  h.label = std::move(label);
  h.lang = std::move(lang);
  h.origin = std::move(origin);
  h.level = level;
  h.peakHold = peak;
  h.clipAt = clipAt;
  h.lastDataAt = lastDataAt;
  h.recognizer = std::move(state);
  h.isNode = node;
  return h;
}

}  // namespace

void fillSample(EnterpriseModel& model, double nowSeconds) {
  const Instant now = instantFromSecondsSince1970(nowSeconds);
  // Both are switched off before the first setSettings, so none of the sample changes below is
  // made with saving or node links on.
  model.persist = false;
  model.nodeLinks = false;
  // One working copy is changed step by step and handed over after each step, so the model takes
  // in one change at a time.
  EnterpriseSettings s = model.settings();
  s.speechProvider = SpeechProviderKind::deepgram;
  model.setSettings(s);
  s.translationProvider = TranslationProviderKind::deepl;
  model.setSettings(s);
  s.multichannel = true;
  model.setSettings(s);
  s.acceptNodes = true;
  model.setSettings(s);
  s.channels = {channel("moderator", 0, "Moderator", "en_US", true), channel("panelist-2", 1, "Panelist 2", "th_TH", true),
                channel("panelist-3", 2, "Panelist 3", "en_US", true, SpeechProviderKind::apple),
                channel("audience", 3, "Audience mic", "en_US", false)};
  model.setSettings(s);
  std::string code = "482 916";
  // The code is written with a space for reading but stored without it: "482 916" becomes
  // "482916".
  code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
  model.setPairingCode(code);
  using K = SpeechProviderKind;
  // Each key repeats the id inside its row and matches a channel id above, except "interpreter",
  // which comes from a node. The rows cover different states: listening, fallen back after an
  // error, clipping now, without data for 6 seconds, and remote.
  model.setChannels({
      {"moderator", row("moderator", "Moderator", "en", "Ch 1", 0.72f, 0.6f, {}, now, RecognizerState::listening(K::deepgram), false)},
      {"panelist-2", row("panelist-2", "Panelist 2", "th", "Ch 2", 0.18f, 0.2f, {}, now,
                         RecognizerState::fallback(K::deepgram, "HTTP 401"), false)},
      {"panelist-3", row("panelist-3", "Panelist 3", "en", "Ch 3", 0.93f, 1.0f, now, now, RecognizerState::listening(K::apple), false)},
      {"audience", row("audience", "Audience mic", "en", "Ch 4", 0, 0, {}, addSeconds(now, -6),
                       RecognizerState::listening(K::apple), false)},
      {"interpreter", row("interpreter", "Interpreter (ZH)", "zh", "Booth B", 0.4f, 0.5f, {}, now,
                          RecognizerState::remote("node"), true)},
  });
  model.setActiveChannel("moderator");
  const auto node = [&](std::string id, std::string name, std::string address, bool backup, double age, double offset,
                        double rtt) {
    NodeRegistry::Node n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.address = std::move(address);
    n.channels = {{"interpreter", "Interpreter (ZH)", "zh", backup}};
    // Milliseconds since 1970, though the age is in seconds: at 1000 s, an age of 7 gives 993000.
    n.lastSeen = (nowSeconds - age) * 1000.0;
    n.connected = true;
    n.offsetMs = offset;
    n.rttMs = rtt;
    return n;
  };
  // Both nodes offer the "interpreter" channel, the second as a backup; the map names "n1" as the
  // one in use.
  model.setNodes({node("n1", "Booth B", "192.168.1.41:50412", false, 0.4, -182, 7),
                  node("n2", "Backup laptop", "192.168.1.57:50877", true, 7, 41, 12)},
                 {{"interpreter", "n1"}});
  // Offsets are seconds relative to now, oldest first, so the lines are appended in the order they
  // were spoken: -24 is 24 seconds ago.
  const struct {
    double offset;
    const char *label, *channel, *lang, *text;
  } lines[] = {
      {-24, "Moderator", "moderator", "en", "Welcome back. Our next question goes to the panel."},
      {-19, "Panelist 2", "panelist-2", "th", "ขอบคุณครับ คำถามที่ดีมาก"},
      {-16, "Interpreter (ZH)", "interpreter", "zh", "谢谢，这是一个很好的问题。"},
      {-11, "Panelist 3", "panelist-3", "en", "I'd add that latency matters more than accuracy on stage."},
      {-4, "Moderator", "moderator", "en", "Let's take one more from the audience."},
  };
  for (const auto& l : lines) model.appendLog(SampleSource(l.channel, l.label, l.lang), l.text, addSeconds(now, l.offset));
}

// Returns none when the flag is absent or is the last argument with no folder after it, so the
// caller can carry on as usual. Otherwise the value is 0 when both pictures were written and 1
// when not.
std::optional<int> runIfRequested(const std::vector<std::string>& arguments) {
  auto at = std::find(arguments.begin(), arguments.end(), "--snapshot-enterprise");
  if (at == arguments.end() || at + 1 == arguments.end()) return std::nullopt;
  return render(QString::fromStdString(*(at + 1))) ? 0 : 1;
}

// The order of the locals matters: the model uses defaults, which lives in the temporary folder,
// and locals are destroyed in reverse, so each outlasts what depends on it.
bool render(const QString& folder) {
  QTemporaryDir stores;
  UserDefaults defaults = UserDefaults::atPath(stores.filePath("defaults.json"));
  EnterpriseModel::Environment env;
  env.defaults = &defaults;
  // Answers none for each account, so no real key is read.
  env.keychain = [](std::string_view) { return std::optional<std::string>(); };
  const Instant now = systemNow();
  // The clock stands still at the moment the sample was made for, so ages in the picture do not
  // depend on how long drawing takes.
  env.clock = [now] { return now; };
  EnterpriseModel model(env);
  fillSample(model, secondsSince1970(now));

  // The view at twice its size on `background`, written as <name>.png; false when it cannot be.
  auto png = [&folder](QWidget& view, QSize size, QColor background, const char* name) {
    // With a ratio of 2, a 1000 by 640 view fills 2000 by 1280 pixels while the painter still
    // works in the view's own units.
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels, so it is filled before anything is painted on it.
    image.fill(background);
    {
      // The inner scope ends the painter before the image is saved.
      QPainter painter(&image);
      view.render(&painter);
    }
    const QString file = QDir(folder).filePath(QString(name) + ".png");
    // QImage does not create folders, so a folder that does not exist ends here as a failure.
    if (image.save(file, "PNG", style::snapshotPNGQuality)) return true;
    EnterpriseModel::trace("snapshot: couldn't write " + file.toStdString());
    return false;
  };

  TechnicianView view(model, [] { return true; }, now);
  view.resize(1000, 640);
  // This view is never shown, so its styling has to be asked for.
  view.ensurePolished();
  if (!png(view, {1000, 640}, Qt::black, "technician")) return false;

  // The settings cards, after the sample tests have answered.
  model.setTestResult("stt-deepgram", {true, "Connected (184 ms round trip)."});
  // The ids must equal those the key rows build, "mt-" and the provider's raw value. One success
  // and one failure show both looks of the result line.
  model.setTestResult("mt-deepl", {false, "HTTP 403: Wrong key"});
  EnterpriseViewContext context;
  context.model = &model;
  context.managed = [] { return org::ManagedState::none(); };
  context.deliveredBy = [](const std::string&) { return std::optional<std::string>(); };
  context.devices = [] {
    return std::vector<AudioInputDevice>{{"sample-interface", "Stage interface", 4,
                                          {"Channel 1", "Channel 2", "Channel 3", "Channel 4"}, true}};
  };
  context.storeKey = [](const std::string&, const std::string&) {};
  QWidget window;
  style::StyledRoot::apply(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  // Without its own scroll area, the view passes its full height on to the window's layout.
  layout->addWidget(new EnterpriseSettingsView(std::move(context), false, true, &window));
  // Lets show() run the normal styling and layout without a window appearing on the screen.
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.resize(820, 1260);
  window.show();
  QCoreApplication::processEvents();
  // Laid out at its full height, never squeezed; the picture is its top 1260 points.
  window.resize(820, std::max(1260, window.layout()->heightForWidth(820)));
  // The height can only grow: if the width asks for 1500 and the size hint for 1600, the window
  // ends at 1600. A layout without height-for-width answers -1 above, which leaves 1260.
  window.resize(820, std::max(window.height(), window.sizeHint().height()));
  QCoreApplication::processEvents();
  return png(window, {820, 1260}, window.palette().color(QPalette::Window), "settings-providers");
}

}  // namespace qv::EnterpriseSnapshot
