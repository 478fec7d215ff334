#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <map>
#include <set>

#include <xcb/xcb.h>

#include "Platform/HotKeys/HotKeys.h"
#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

struct KeyInfo {
  int virtualKey;
  const char* letter;
  xcb_keycode_t x11;  // evdev position + 8: the same physical key on every layout
};

constexpr KeyInfo kKeys[] = {
    {46, "M", 58}, {12, "Q", 24}, {0, "A", 38}, {8, "C", 54}, {17, "T", 28}, {45, "N", 57}, {35, "P", 33},
};

const KeyInfo* info(int key) {
  for (const KeyInfo& k : kKeys) {
    if (k.virtualKey == key) return &k;
  }
  return nullptr;
}

constexpr std::uint16_t kChord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr std::uint32_t kNumLockKeysym = 0xff7f;

// The common part of every implementation: ids and actions.
class KeyTable : public HotKeys {
 public:
  bool press(unsigned id) override {
    auto it = actions_.find(id);
    if (it == actions_.end() || !it->second) return false;
    // A copy: the action may register keys again.
    auto action = it->second;
    action();
    return true;
  }
  std::vector<unsigned> grantedIds() const override { return {granted_.begin(), granted_.end()}; }

 protected:
  std::map<unsigned, std::function<void()>> actions_;
  std::set<unsigned> granted_;
};

// Under Wayland (or without a display) nothing can be grabbed.
class NoHotKeys final : public KeyTable {
 public:
  explicit NoHotKeys(bool wayland) : wayland_(wayland) {}
  void registerKeys(const std::vector<Binding>& keys) override {
    unsigned id = 0;
    for (const Binding& b : keys) actions_[++id] = b.action;
    if (wayland_ && !std::exchange(said_, true)) log("hot keys: not available under Wayland; use an X11 session");
  }

 private:
  bool wayland_;
  bool said_ = false;
};

class X11HotKeys final : public KeyTable, public QAbstractNativeEventFilter {
 public:
  explicit X11HotKeys(xcb_connection_t* c) : c_(c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root_ = screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
    numLock_ = numLockMask();
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~X11HotKeys() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  void registerKeys(const std::vector<Binding>& keys) override {
    unsigned id = 0;
    for (const Binding& b : keys) {
      ++id;
      actions_[id] = b.action;
      const KeyInfo* k = info(b.key);
      if (!k || root_ == XCB_WINDOW_NONE) {
        log("hot keys: key code " + std::to_string(b.key) + " has no key on this keyboard");
        continue;
      }
      // Once per state of Caps Lock and Num Lock, which X11 counts as modifiers.
      bool ok = true;
      for (std::uint16_t extra : lockStates()) {
        auto cookie = xcb_grab_key_checked(c_, 1, root_, std::uint16_t(kChord | extra), k->x11, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* err = xcb_request_check(c_, cookie)) {
          ok = false;
          std::free(err);
        }
      }
      if (ok) {
        keyIds_[k->x11] = id;
        granted_.insert(id);
      } else {
        // Another client holds the combination: ours stays silent, the rest work.
        for (std::uint16_t extra : lockStates())
          xcb_ungrab_key(c_, k->x11, root_, std::uint16_t(kChord | extra));
        log("hot keys: " + combination(b.key) + " is taken by another application; it stays with that application");
      }
    }
    xcb_flush(c_);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t kind = e->response_type & ~0x80;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    const auto* k = static_cast<const xcb_key_press_event_t*>(message);
    if (k->event != root_) return false;
    auto it = keyIds_.find(k->detail);
    if (it == keyIds_.end()) return false;
    const std::uint16_t mods = k->state & std::uint16_t(~(XCB_MOD_MASK_LOCK | numLock_)) & 0xff;
    if (mods != kChord) return false;
    if (kind == XCB_KEY_RELEASE) {
      released_[k->detail] = k->time;
      down_.erase(k->detail);
      return true;
    }
    // Held keys repeat as release-press pairs of one time stamp: a press acts once.
    auto rel = released_.find(k->detail);
    const bool repeat = down_.count(k->detail) || (rel != released_.end() && rel->second == k->time);
    down_.insert(k->detail);
    if (!repeat) press(it->second);
    return true;
  }

 private:
  std::vector<std::uint16_t> lockStates() const {
    std::vector<std::uint16_t> s{0, XCB_MOD_MASK_LOCK};
    if (numLock_) {
      s.push_back(numLock_);
      s.push_back(std::uint16_t(numLock_ | XCB_MOD_MASK_LOCK));
    }
    return s;
  }

  // The modifier bit that Num Lock sets on this server (Mod2 on most).
  std::uint16_t numLockMask() const {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const xcb_keycode_t lo = setup->min_keycode, hi = setup->max_keycode;
    auto* map = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, lo, std::uint8_t(hi - lo + 1)), nullptr);
    if (!map) return 0;
    std::set<xcb_keycode_t> numKeys;
    const int per = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int n = xcb_get_keyboard_mapping_keysyms_length(map);
    for (int i = 0; i < n; ++i) {
      if (syms[i] == kNumLockKeysym && per > 0) numKeys.insert(xcb_keycode_t(lo + i / per));
    }
    std::free(map);
    auto* mods = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
    if (!mods) return 0;
    std::uint16_t mask = 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
    const int width = mods->keycodes_per_modifier;
    for (int m = 0; m < 8; ++m) {
      for (int j = 0; j < width; ++j) {
        if (numKeys.count(codes[m * width + j])) mask = std::uint16_t(1u << m);
      }
    }
    std::free(mods);
    // Num Lock sharing a bit with the chord would make the chord unmatchable.
    return (mask & kChord) ? 0 : mask;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  std::uint16_t numLock_ = 0;
  std::map<xcb_keycode_t, unsigned> keyIds_;
  std::map<xcb_keycode_t, xcb_timestamp_t> released_;
  std::set<xcb_keycode_t> down_;
};

}  // namespace

std::string HotKeys::letter(int key) {
  const KeyInfo* k = info(key);
  return k ? k->letter : "";
}

std::string HotKeys::combination(int key) { return "Ctrl+Alt+Super+" + letter(key); }

std::unique_ptr<HotKeys> makeSystemHotKeys() {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) {
    auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x && x->connection()) return std::make_unique<X11HotKeys>(x->connection());
  }
  return std::make_unique<NoHotKeys>(platform.startsWith(QLatin1String("wayland")));
}

}  // namespace qv
