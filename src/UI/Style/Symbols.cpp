#include "UI/Style/Symbols.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QImage>
#include <QPaintDevice>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Shared/Foundation/Log.h"

namespace qv::style {

namespace {

constexpr const char* kIconFontPath = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Symbol name to Material Icons code point.
const std::map<std::string, char32_t, std::less<>>& table() {
  static const std::map<std::string, char32_t, std::less<>> t = {
      // The enterprise settings cards and the organisation's managed-settings card.
      {"character.bubble", 0xe8e2},  // translate
      {"slider.vertical.3", 0xe429},  // tune
      {"lock.open", 0xe898},  // lock_open
      // The show designer.
      {"plus.circle", 0xe148},  // add_circle_outline
      {"checkmark.seal.fill", 0xe8e8},  // verified
      {"doc.badge.plus", 0xe89c},  // note_add
      {"arrow.down.circle", 0xe2c4},  // file_download
      {"minus.circle", 0xe15d},  // remove_circle_outline
      {"equal.circle", 0xe25d},  // drag_handle: two bars, an equals sign
      {"arrow.triangle.branch", 0xe0b6},  // call_split
      {"tray.full", 0xe156},  // inbox
      {"display.2", 0xe337},  // devices_other
      {"minus.magnifyingglass", 0xe900},  // zoom_out
      {"plus.magnifyingglass", 0xe8ff},  // zoom_in
      {"rectangle.dashed", 0xe3c2},  // crop_free
      {"dot.squareshape.split.2x2", 0xe3ec},  // grid_on
      {"arrow.uturn.backward", 0xe166},  // undo
      {"arrow.uturn.forward", 0xe15a},  // redo
      {"record.circle", 0xe061},  // fiber_manual_record
      {"rectangle.bottomthird.inset.filled", 0xe06c},  // call_to_action
      {"person.text.rectangle", 0xe0d0},  // contact_mail
      {"square.2.layers.3d.bottom.filled", 0xe882},  // flip_to_back
      {"square.2.layers.3d.top.filled", 0xe883},  // flip_to_front
      {"plus.square.on.square", 0xe02e},  // library_add
      {"distribute.horizontal.center", 0xe8ec},  // view_column
      {"distribute.vertical.center", 0xe8f2},  // view_stream
      {"align.horizontal.left", 0xe236},  // format_align_left
      {"align.horizontal.center", 0xe234},  // format_align_center
      {"align.horizontal.right", 0xe237},  // format_align_right
      {"align.vertical.top", 0xe25a},  // vertical_align_top
      {"align.vertical.center", 0xe259},  // vertical_align_center
      {"align.vertical.bottom", 0xe258},  // vertical_align_bottom
      {"pencil.and.outline", 0xe3c9},  // edit
      {"exclamationmark.triangle", 0xe8b2},  // report_problem
      {"doc", 0xe24d},  // insert_drive_file
      {"play.rectangle", 0xe41b},  // slideshow
      {"play.rectangle.on.rectangle", 0xe63a},  // ondemand_video
      {"text.aligncenter", 0xe234},  // format_align_center
      {"text.alignright", 0xe237},  // format_align_right
      {"checkmark.circle.fill", 0xe86c},          // check_circle
      {"exclamationmark.triangle.fill", 0xe002},  // warning
      {"xmark.octagon.fill", 0xe160},             // report
      {"info.circle", 0xe88f},                    // info_outline
      {"moon.zzz", 0xef44},                       // bedtime
      {"xmark", 0xe5cd},                          // close
      {"plus", 0xe145},                           // add
      {"magnifyingglass", 0xe8b6},                // search
      {"plus.circle.fill", 0xe147},               // add_circle
      {"cpu", 0xe322},                            // memory
      {"character.cursor.ibeam", 0xe262},         // text_fields
      {"menubar.rectangle", 0xe069},              // web_asset
      {"mic.fill", 0xe029},                       // mic
      {"gearshape", 0xe8b8},                      // settings
      {"globe", 0xe894},                          // language
      // The deck views.
      {"photo", 0xe410},                          // photo
      {"film", 0xe8da},                           // theaters
      {"film.fill", 0xe02c},                      // movie
      {"rectangle.stack.fill", 0xe53b},           // layers
      {"chevron.left", 0xe5cb},                   // chevron_left
      {"chevron.right", 0xe5cc},                  // chevron_right
      {"arrow.left", 0xe5c4},                     // arrow_back
      {"arrow.right", 0xe5c8},                    // arrow_forward
      {"arrow.left.arrow.right", 0xe8d4},         // swap_horiz
      {"tray.and.arrow.down.fill", 0xe168},       // move_to_inbox
      // The draft editor and the talk templates.
      {"pencil", 0xe3c9},                         // edit
      {"bolt", 0xe3e7},                           // flash_on
      {"person.3", 0xe7ef},                       // group
      {"hammer", 0xe869},                         // build
      {"link", 0xe157},                           // link
      {"wand.and.stars", 0xe663},                 // auto_fix_high
      {"note.text", 0xe26c},                      // notes
      {"info.circle.fill", 0xe88e},               // info
      {"lock.fill", 0xe897},                      // lock
      {"play.fill", 0xe037},                      // play_arrow
      {"tray", 0xe1a1},                           // inventory_2
      {"questionmark.bubble", 0xe8af},            // question_answer
      {"chart.bar", 0xe801},                      // poll
      // Polls.
      {"list.bullet.circle.fill", 0xe241},        // format_list_bulleted
      {"checklist", 0xe065},                      // playlist_add_check
      {"star.fill", 0xe838},                      // star
      {"cloud.fill", 0xe2bd},                     // cloud
      {"stop.fill", 0xe047},                      // stop
      {"rectangle.slash", 0xe0e9},                // cancel_presentation
      {"rectangle.on.rectangle", 0xe0df},         // present_to_all
      {"eye", 0xe8f4},                            // visibility
      {"eye.slash", 0xe8f5},                      // visibility_off
      {"chart.bar.fill", 0xe26b},                 // bar_chart
      {"xmark.circle.fill", 0xe5c9},              // cancel
      {"tray.and.arrow.down", 0xe168},            // move_to_inbox
      {"minus.circle.fill", 0xe15c},              // remove_circle
      {"timer", 0xe425},                          // timer
      {"captions.bubble", 0xe01c},                // closed_caption
      {"qrcode", 0xef6b},                         // qr_code
      {"display", 0xe30c},                        // desktop_windows
      {"sparkles", 0xe65f},                       // auto_awesome
      {"person.2", 0xf233},                       // groups
      {"slider.horizontal.3", 0xe429},            // tune
      {"waveform.circle", 0xe1b8},                // graphic_eq, in a ring
      {"waveform.circle.fill", 0xe1b8},           // graphic_eq, cut out of a disc
      {"square.on.square.dashed", 0xe162},        // select_all
      {"square.fill", 0xe047},                    // stop
      {"textformat", 0xe165},                     // text_format
      {"checkmark", 0xe5ca},             // check
      {"checkmark.shield.fill", 0xe8e8}, // verified_user
      {"checkmark.shield", 0xe32a},      // security
      {"textformat.size.smaller", 0xe900}, // zoom_out
      {"textformat.size.larger", 0xe8ff}, // zoom_in
      {"hand.raised", 0xe769},                    // front_hand
      {"sparkles.tv", 0xe639},           // live_tv
      {"arrow.forward.circle", 0xe5c8},  // arrow_forward
      {"bubble.left.and.bubble.right", 0xe0bf}, // forum
      {"bubble.left.and.text.bubble.right", 0xe0b7}, // chat
      {"heart.fill", 0xe87d},            // favorite
      {"text.bubble", 0xe0cb},           // chat_bubble_outline
      {"lightbulb", 0xe90f},             // lightbulb_outline
      {"arrow.triangle.merge", 0xe252},  // merge_type
      {"square.stack.3d.up", 0xe53b},    // layers
      {"pin.fill", 0xf10d},                       // push_pin
      // The control desk, the go-live bar and the floating panels.
      {"seal", 0xe8e8},                           // verified
      {"rectangle.inset.filled.and.person.filled", 0xe0df},  // present_to_all
      {"text.bubble.fill", 0xe0ca},               // chat_bubble
      {"pin", 0xf10d},                            // push_pin
      {"pin.slash", 0xe0c7},                      // location_off
      {"forward.end.alt", 0xe044},                // skip_next
      {"forward.end.alt.fill", 0xe044},           // skip_next
      {"text.line.last.and.arrowtriangle.forward", 0xe261},  // short_text
      {"text.append", 0xe26c},                    // notes
      {"number", 0xe9ef},                         // tag
      {"hourglass", 0xe88b},                      // hourglass_empty
      {"clock.badge.exclamationmark", 0xe855},    // alarm
      {"bubble.left.and.text.bubble.right.fill", 0xe0b7},  // chat
      {"arrow.right.circle", 0xe5c8},             // arrow_forward
      {"eye", 0xe8f4},                   // visibility
      {"eye.slash", 0xe8f5},             // visibility_off
      {"person.crop.circle", 0xe853},    // account_circle
      {"person.crop.circle.badge.questionmark", 0xe94c}, // contact_support
      {"hand.thumbsup", 0xe8dc},         // thumb_up
      {"face.smiling", 0xe7f2},          // mood
      {"hands.clap", 0xea65},                     // celebration
      {"character.textbox", 0xe262},     // text_fields
      // The chat views.
      {"bubble.left.and.bubble.right.fill", 0xe0bf},  // forum
      {"flag.checkered", 0xf06e},                     // sports_score
      {"flag.fill", 0xe153},                          // flag
      {"xmark.bubble", 0xe5c9},                       // cancel
      {"cloud.fill", 0xe2bd},                         // cloud
      {"exclamationmark.circle", 0xe001},             // error_outline
      {"paperplane.fill", 0xe163},                    // send
      {"arrow.clockwise", 0xe5d5},                    // refresh
      // The talks window.
      {"calendar", 0xe935},                             // calendar_today
      {"square.and.arrow.down", 0xe2c4},                // file_download
      {"square.and.arrow.up", 0xe2c6},                  // file_upload
      {"ellipsis.circle", 0xe5d3},                      // more_horiz
      {"arrow.triangle.2.circlepath", 0xe627},          // sync
      {"person.3.fill", 0xe7ef},                        // group
      {"questionmark.bubble.fill", 0xe8af},             // question_answer
      {"text.alignleft", 0xe236},                       // format_align_left
      {"externaldrive.badge.exclamationmark", 0xe000},  // error
      {"rectangle.stack.person.crop", 0xe03f},          // recent_actors
      // The Control room.
      {"shuffle", 0xe043},                      // shuffle
      {"exclamationmark.circle.fill", 0xe000},  // error
      {"circle.dashed", 0xe836},                // radio_button_unchecked
      {"chevron.right", 0xe5cc},                // chevron_right
      {"link", 0xe157},                         // link
      {"pause.fill", 0xe034},                   // pause
      {"waveform", 0xe1b8},                     // graphic_eq
      {"play.fill", 0xe037},                    // play_arrow
      {"backward.fill", 0xe020},                // fast_rewind
      {"forward.fill", 0xe01f},                 // fast_forward
      {"person.2.slash", 0xe94a},               // voice_over_off
      {"bell", 0xe7f4},                         // notifications
      {"checkmark.seal", 0xe8e8},               // verified
      // The main window.
      {"person.wave.2", 0xe7fd},                        // person
      {"rectangle.stack", 0xe53b},                      // layers
      {"square.grid.2x2", 0xe8f0},                      // view_module
      {"video.badge.waveform", 0xe04b},                 // videocam
      {"books.vertical", 0xe02f},                       // library_books
      // The Library pages.
      {"square.and.pencil", 0xe3c9},  // edit
      {"ellipsis", 0xe5d3},           // more_horiz
      {"square.dashed", 0xe3c2},      // crop_free
      {"rectangle.dashed", 0xe3c2},   // crop_free
      {"paintpalette", 0xe40a},                         // palette
      {"music.note", 0xe405},                           // music_note
      {"building.2", 0xe7ee},                           // domain
      {"building.2.fill", 0xe7ee},                      // domain (already solid)
      {"square.grid.3x2", 0xe8f0},                      // view_module
      {"square", 0xe835},                               // check_box_outline_blank
      {"sidebar.right", 0xe5d2},                        // menu
      {"sidebar.left", 0xf114},                         // view_sidebar
      {"calendar.badge.plus", 0xe878},                  // event
      {"moon.fill", 0xe51c},                            // dark_mode
      {"sun.max.fill", 0xe518},                         // light_mode
      {"sun.max", 0xe518},                              // light_mode
      {"moon", 0xe51c},                                 // dark_mode
      {"circle.lefthalf.filled", 0xe3ab},               // contrast
      {"mic", 0xe029},                                  // mic
      {"mic.slash", 0xe02b},                            // mic_off
      {"mic.circle", 0xe029},                           // mic
      {"mic.circle.fill", 0xe029},                      // mic
      {"person.2.fill", 0xf233},                        // groups
      {"wifi", 0xe63e},                                 // wifi
      {"server.rack", 0xe875},                          // dns
      {"largecircle.fill.circle", 0xe837},              // radio_button_checked
      {"circle", 0xe836},                               // radio_button_unchecked
      {"bubble.left", 0xe0cb},                          // chat_bubble_outline
      // The agents pane and its reveal sheet.
      {"desktopcomputer", 0xe30a},                        // computer
      {"network", 0xe335},                                // device_hub
      {"key", 0xe0da},                                    // vpn_key
      {"key.fill", 0xe0da},                               // vpn_key
      {"person.2.wave.2", 0xe7ef},                        // group
      {"list.bullet.rectangle", 0xe0ee},                  // list_alt
      {"list.bullet", 0xe896},                            // list
      {"doc.on.doc", 0xe14d},                             // content_copy
      {"dot.radiowaves.left.and.right", 0xe1e2},          // wifi_tethering
      {"checkmark.circle", 0xe92d},                       // check_circle_outline
      {"xmark.circle", 0xe888},                           // highlight_off
      {"circle.fill", 0xe3fa},                            // lens
      {"point.3.connected.trianglepath.dotted", 0xe80d},  // share
      // The companion panel.
      {"iphone", 0xe32c},                                 // smartphone
      {"av.remote", 0xe8c7},                              // settings_remote
      {"bell.badge", 0xe7f7},                             // notifications_active
      {"qrcode.viewfinder", 0xf206},                      // qr_code_scanner
      // Stage canvas.
      {"person.2.fill", 0xf233},        // groups
      {"hand.thumbsup.fill", 0xe8dc},   // thumb_up
      {"play.rectangle.fill", 0xe41b},  // slideshow
      {"macwindow", 0xe069},            // web_asset
      {"video.fill", 0xe04b},           // videocam
      {"play.circle.fill", 0xe038},     // play_circle_filled
      // The recap.
      {"doc.text", 0xe873},  // description
      // The Control room's outputs, companions and door cards.
      {"chart.bar.xaxis", 0xe26b},                // bar_chart
      {"rectangle.3.group", 0xe8f1},              // view_quilt
      {"video", 0xe04b},                          // videocam
      {"iphone.gen3", 0xe32c},                    // smartphone
      {"person.badge.shield.checkmark", 0xe8e8},  // verified_user

      // Recap e-mail.
      {"envelope", 0xe0e1},                       // mail_outline
      {"envelope.fill", 0xe158},                  // mail
      {"envelope.badge", 0xe159},                 // markunread
      {"person.crop.circle.badge.plus", 0xe7fe},  // person_add
      {"paperplane", 0xe163},                     // send
      {"lock.fill", 0xe897},                      // lock
      {"trash", 0xe872},                          // delete
      {"clock.fill", 0xe8b5},                     // schedule

      // The Settings window.
      {"antenna.radiowaves.left.and.right", 0xe8bf},        // settings_input_antenna
      {"paintbrush", 0xe3ae},                               // brush
      {"wrench.and.screwdriver", 0xe869},                   // build
      {"command", 0xe312},                                  // keyboard
      {"hand.wave", 0xe925},                                // pan_tool
      {"slash.circle", 0xe14b},                             // block
      {"asterisk", 0xeb3b},                                 // ac_unit
      {"chevron.left.forwardslash.chevron.right", 0xe86f},  // code
      {"sparkle", 0xe3e4},                                  // flare
      {"terminal", 0xe8d4},                                 // input
      {"stethoscope", 0xe3f3},                              // healing
      {"lock.shield", 0xe32a},                              // security
      {"xmark.shield", 0xe32a},                             // security
      {"wifi.exclamationmark", 0xe648},                     // wifi_off
      {"arrow.down.app", 0xe62a},                           // system_update
      {"folder", 0xe2c7},                                   // folder
      {"arrow.up.forward.app", 0xe89e},                     // open_in_new
      {"icloud", 0xe2bd},                                   // cloud
      {"calendar.badge.clock", 0xe916},                     // date_range
      {"ladybug", 0xe868},                                  // bug_report
      {"macwindow.on.rectangle", 0xe3e0},                   // filter_none
  };
  return t;
}

// Symbols the icon font has only without their circle: the glyph is drawn inside a ring, or cut
// out of a filled disc.
enum class Circled { no, ring, disc };
Circled circled(std::string_view name) {
  if (name.ends_with(".circle.fill") && name.starts_with("waveform")) return Circled::disc;
  if (name.ends_with(".circle") && name.starts_with("waveform")) return Circled::ring;
  return Circled::no;
}

QString& iconFamily() {
  static QString family;
  return family;
}

void loadIconFont() {
  static std::once_flag once;
  std::call_once(once, [] {
    int id = QFontDatabase::addApplicationFont(kIconFontPath);
    QStringList fams = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (fams.isEmpty()) {
      log("symbols: icon font not found at " + std::string(kIconFontPath) + "; symbols show placeholders");
      return;
    }
    iconFamily() = fams.first();
  });
}

}  // namespace

const std::vector<std::string_view>& usedSymbolNames() {
  // The names the design's views draw, the sample names of the gallery and the menu-bar icons.
  static const std::vector<std::string_view> names = {
      "list.bullet.circle.fill", "checklist", "star.fill", "cloud.fill", "stop.fill", "rectangle.slash",
      "rectangle.on.rectangle", "eye", "eye.slash", "chart.bar.fill", "xmark.circle.fill", "tray.and.arrow.down",
      "minus.circle.fill",
      "checkmark.circle.fill", "exclamationmark.triangle.fill", "xmark.octagon.fill", "info.circle", "moon.zzz",
      "xmark", "plus", "magnifyingglass", "plus.circle.fill", "cpu", "character.cursor.ibeam", "menubar.rectangle",
      "mic.fill", "gearshape", "globe", "tray", "questionmark.bubble", "chart.bar", "timer", "captions.bubble",
      "qrcode", "display", "sparkles", "person.2", "slider.horizontal.3", "waveform.circle",
      "waveform.circle.fill", "square.on.square.dashed", "square.fill", "textformat",
      // The Q&A views.
      "checkmark", "checkmark.shield.fill", "checkmark.shield", "textformat.size.smaller", "textformat.size.larger", "hand.raised", "sparkles.tv", "arrow.forward.circle", "bubble.left.and.bubble.right", "bubble.left.and.text.bubble.right", "heart.fill", "text.bubble", "lightbulb", "arrow.triangle.merge", "square.stack.3d.up", "pin.fill", "eye", "eye.slash", "person.crop.circle", "person.crop.circle.badge.questionmark", "hand.thumbsup", "face.smiling", "hands.clap", "character.textbox",
      // The chat views.
      "bubble.left.and.bubble.right.fill", "flag.checkered", "flag.fill", "xmark.bubble", "cloud.fill", "exclamationmark.circle", "paperplane.fill", "arrow.clockwise",
      "calendar", "square.and.arrow.down", "square.and.arrow.up", "ellipsis.circle", "arrow.triangle.2.circlepath", "person.3.fill", "questionmark.bubble.fill", "text.alignleft", "externaldrive.badge.exclamationmark", "rectangle.stack.person.crop",
      // The stage canvas.
      "person.2.fill", "hand.thumbsup.fill", "play.rectangle.fill", "macwindow", "video.fill", "play.circle.fill",
      // The recap.
      "doc.text",
      // The Control room.
      "shuffle", "exclamationmark.circle.fill", "circle.dashed", "chevron.right", "link", "pause.fill", "waveform", "play.fill",
      "backward.fill", "forward.fill", "person.2.wave.2", "person.2.slash", "bell", "checkmark.seal",
      "rectangle.stack", "chart.bar.xaxis", "rectangle.3.group", "video", "iphone.gen3", "person.badge.shield.checkmark",
      // The deck views.
      "photo", "film", "film.fill", "rectangle.stack", "rectangle.stack.fill", "chevron.left", "chevron.right",
      "arrow.left", "arrow.right", "arrow.left.arrow.right", "tray.and.arrow.down.fill", "pencil", "bolt", "person.3", "hammer", "list.bullet.rectangle", "link", "wand.and.stars", "note.text", "info.circle.fill",
      "lock.fill", "play.fill", "timer", "checkmark.circle",
      // The review of a draft; the organisation card.
      "equal.circle", "building.2.fill",
      // The control desk, the go-live bar and the floating panels.
      "seal", "rectangle.inset.filled.and.person.filled", "text.bubble.fill", "pin",
      "pin.slash", "forward.end.alt", "forward.end.alt.fill", "text.line.last.and.arrowtriangle.forward", "text.append",
      "number", "hourglass", "clock.badge.exclamationmark", "bubble.left.and.text.bubble.right.fill", "arrow.right.circle",
      // The Settings window.
      "antenna.radiowaves.left.and.right", "paintbrush", "wrench.and.screwdriver", "command", "hand.wave",
      "slash.circle", "asterisk", "chevron.left.forwardslash.chevron.right", "sparkle", "terminal", "stethoscope",
      "lock.shield", "folder", "arrow.up.forward.app", "icloud", "calendar.badge.clock", "macwindow.on.rectangle",
      "ladybug", "building.2", "wifi", "xmark.shield", "wifi.exclamationmark", "arrow.down.app", "server.rack", "network", "envelope", "point.3.connected.trianglepath.dotted",
      // The Library pages.
      "square.and.pencil", "ellipsis", "square.dashed", "rectangle.dashed",
      // The Hosted pages.
      "calendar.badge.plus", "sidebar.left", "checkmark.seal.fill", "seal", "link", "person.2", "checkmark.circle",
      "doc.text", "checkmark.circle.fill", "exclamationmark.circle.fill", "building.2", "person.badge.shield.checkmark",
      // The companion panel.
      "iphone", "av.remote", "bell.badge", "qrcode.viewfinder", "music.note", "mic", "xmark.circle",
      // The show designer.
      "plus.circle", "minus.circle", "checkmark.seal.fill", "doc.badge.plus", "arrow.down.circle", "arrow.triangle.branch", "tray.full", "display.2", "minus.magnifyingglass", "plus.magnifyingglass", "dot.squareshape.split.2x2", "arrow.uturn.backward", "arrow.uturn.forward", "record.circle", "rectangle.bottomthird.inset.filled", "person.text.rectangle", "square.2.layers.3d.bottom.filled", "square.2.layers.3d.top.filled", "plus.square.on.square", "distribute.horizontal.center", "distribute.vertical.center", "align.horizontal.left", "align.horizontal.center", "align.horizontal.right", "align.vertical.top", "align.vertical.center", "align.vertical.bottom", "pencil.and.outline", "exclamationmark.triangle", "doc", "play.rectangle", "play.rectangle.on.rectangle", "text.aligncenter", "text.alignright"};
  return names;
}

std::optional<char32_t> symbolCodepoint(std::string_view name) {
  auto it = table().find(name);
  if (it == table().end()) return std::nullopt;
  return it->second;
}

QFont symbolFont(const FontSpec& spec) {
  loadIconFont();
  QFont f(iconFamily().isEmpty() ? QString("Material Icons") : iconFamily());
  f.setPointSizeF(std::max(1.0, spec.size * 1.2) * 72.0 / 96.0);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

bool symbolAvailable(std::string_view name) {
  auto cp = symbolCodepoint(name);
  if (!cp) return false;
  loadIconFont();
  if (iconFamily().isEmpty()) return false;
  QRawFont raw = QRawFont::fromFont(symbolFont(FontSpec::system(16)));
  return raw.isValid() && raw.supportsCharacter(static_cast<uint>(*cp));
}

namespace {

std::mutex& placeholderLock() {
  static std::mutex m;
  return m;
}

std::set<std::string>& placeholderNames() {
  static std::set<std::string> names;
  return names;
}

// Each missing name is said once, so a view that draws a placeholder is found from the log.
void notePlaceholder(std::string_view name) {
  bool first = false;
  {
    std::lock_guard<std::mutex> hold(placeholderLock());
    first = placeholderNames().emplace(name).second;
  }
  if (first) log("symbols: no glyph for \"" + std::string(name) + "\"; drawn as a placeholder");
}

}  // namespace

std::set<std::string> placeholderSymbolsDrawn() {
  std::lock_guard<std::mutex> hold(placeholderLock());
  return placeholderNames();
}

double symbolWidth(const FontSpec& spec) { return std::ceil(spec.size * 1.2); }

void drawSymbol(QPainter& p, std::string_view name, const QRectF& r, const FontSpec& spec, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  if (symbolAvailable(name) && circled(name) != Circled::no) {
    // Composed on its own transparent layer, so the cut-out never clears what lies beneath.
    const double side = std::min(r.width(), r.height());
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int px = std::max(1, static_cast<int>(std::ceil(side * dpr)));
    QImage layer(px, px, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(0, 0, side, side);
    const double stroke = std::max(1.0, side * 0.08);
    const QRectF disc = box.adjusted(stroke / 2 + 0.5, stroke / 2 + 0.5, -stroke / 2 - 0.5, -stroke / 2 - 0.5);
    if (circled(name) == Circled::disc) {
      lp.setPen(Qt::NoPen);
      lp.setBrush(color);
      lp.drawEllipse(disc);
      lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    } else {
      lp.setPen(QPen(color, stroke));
      lp.setBrush(Qt::NoBrush);
      lp.drawEllipse(disc);
    }
    char32_t cp = *symbolCodepoint(name);
    FontSpec inner = spec;
    inner.size = spec.size * 0.58;
    lp.setFont(symbolFont(inner));
    lp.setPen(circled(name) == Circled::disc ? QColor(Qt::black) : color);
    lp.drawText(box, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    lp.end();
    p.drawImage(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), layer);
  } else if (symbolAvailable(name)) {
    char32_t cp = *symbolCodepoint(name);
    QFont f = symbolFont(spec);
    p.setFont(f);
    p.setPen(color);
    p.drawText(r, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    if (spec.weight >= FontWeight::semibold) {
      p.drawText(r.translated(0.35, 0), Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    }
  } else {
    notePlaceholder(name);
    // Placeholder: a crossed square, so a missing symbol is seen, not silently blank.
    double side = std::min(r.width(), r.height()) * 0.8;
    QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
  }
  p.restore();
}

}  // namespace qv::style
