#include "Platform/Capture/X11Capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Shared/Foundation/Text.h"

namespace qv::x11 {

namespace {

template <class T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* r) : p(r) {}
  ~Reply() { std::free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// One connection with the screen it names and the EWMH atoms.
class Connection {
 public:
  Connection() {
    if (waylandSession()) return;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    int number = 0;
    // A server taking many connections in a row refuses some of them at once (EAGAIN while
    // the setup is read); a later try gets through.
    for (int attempt = 0; attempt < 10 && !c_; ++attempt) {
      if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
      c_ = xcb_connect(nullptr, &number);
      if (c_ && xcb_connection_has_error(c_)) {
        xcb_disconnect(c_);
        c_ = nullptr;
      }
    }
    if (!c_) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    screenNumber_ = number;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c_, &ewmh_);
    ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
  }
  ~Connection() {
    if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
    if (c_) xcb_disconnect(c_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  explicit operator bool() const { return c_ && screen_; }
  xcb_connection_t* get() const { return c_; }
  xcb_window_t root() const { return screen_->root; }
  xcb_visualid_t rootVisual() const { return screen_->root_visual; }
  int screenNumber() const { return screenNumber_; }
  xcb_ewmh_connection_t* ewmh() { return ewmhReady_ ? &ewmh_ : nullptr; }
  bool has(xcb_extension_t* ext) const {
    const xcb_query_extension_reply_t* r = xcb_get_extension_data(c_, ext);
    return r && r->present;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screenNumber_ = 0;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmhReady_ = false;
};

std::string stringProperty(Connection& c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 0, w, property, type, 0, 4096), nullptr));
  if (!r || r->format != 8) return {};
  const char* data = static_cast<const char*>(xcb_get_property_value(r.p));
  return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(r.p)));
}

bool hasWMClass(Connection& c, xcb_window_t w) {
  return !stringProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).empty();
}

Window describe(Connection& c, xcb_window_t w) {
  Window out;
  out.id = w;
  if (auto* e = c.ewmh()) {
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(e, xcb_ewmh_get_wm_name(e, w), &name, nullptr)) {
      out.title.assign(name.strings, name.strings_len);
      xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }
    std::uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(e, xcb_ewmh_get_wm_pid(e, w), &pid, nullptr)) out.pid = pid;
  }
  if (out.title.empty()) out.title = stringProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
  const std::string cls = stringProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  const auto nul = cls.find('\0');
  out.instance = cls.substr(0, nul);
  if (nul != std::string::npos) {
    std::string rest = cls.substr(nul + 1);
    out.className = rest.substr(0, rest.find('\0'));
  }
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), w), nullptr));
  if (g) {
    out.width = g->width;
    out.height = g->height;
  }
  return out;
}

bool viewable(Connection& c, xcb_window_t w) {
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), w), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

std::vector<xcb_window_t> children(Connection& c, xcb_window_t w) {
  Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), w), nullptr));
  if (!t) return {};
  const xcb_window_t* kids = xcb_query_tree_children(t.p);
  return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(t.p));
}

std::vector<Window> listWindows(Connection& c) {
  std::vector<Window> out;
  if (auto* e = c.ewmh()) {
    xcb_ewmh_get_windows_reply_t list;
    if (xcb_ewmh_get_client_list_reply(e, xcb_ewmh_get_client_list(e, c.screenNumber()), &list, nullptr)) {
      for (std::uint32_t i = 0; i < list.windows_len; ++i) {
        if (viewable(c, list.windows[i])) out.push_back(describe(c, list.windows[i]));
      }
      xcb_ewmh_get_windows_reply_wipe(&list);
      if (!out.empty()) return out;
    }
  }
  // No window manager: the root's mapped children with a class, or the first classed child
  // of a frame.
  for (xcb_window_t top : children(c, c.root())) {
    if (!viewable(c, top)) continue;
    if (hasWMClass(c, top)) {
      out.push_back(describe(c, top));
      continue;
    }
    for (xcb_window_t inner : children(c, top)) {
      if (hasWMClass(c, inner) && viewable(c, inner)) {
        out.push_back(describe(c, inner));
        break;
      }
    }
  }
  return out;
}

// Pixels a frame may lend: a shared-memory segment the server writes into, or plain memory when
// the server can't share. Freed when the grabber and every frame holding it are done.
struct PixelBuffer {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  bool shared = false;  // shmat'ed, else new[]
  xcb_shm_seg_t segment = 0;
  // A 32-bit pixmap over the segment, and its picture, for the server to composite into; made
  // for one size and made again when the size changes.
  xcb_pixmap_t pixmap = 0;
  xcb_render_picture_t picture = 0;
  int pixmapWidth = 0, pixmapHeight = 0;
  std::atomic<bool> lent{false};
  ~PixelBuffer() {
    if (shared) {
      shmdt(bytes);
    } else {
      delete[] bytes;
    }
  }
};

// Reads pixels from drawables over one connection into a few reused buffers.
class Grabber {
 public:
  // Frames a consumer may hold at once before grabs wait for one to come back.
  static constexpr std::size_t maxBuffers = 6;

  Grabber() {
    if (!conn_) return;
    shm_ = conn_.has(&xcb_shm_id);
    if (conn_.has(&xcb_composite_id)) {
      Reply<xcb_composite_query_version_reply_t> v(xcb_composite_query_version_reply(
          conn_.get(), xcb_composite_query_version(conn_.get(), 0, 2), nullptr));
      // Windows drawn off screen too, so covered parts still read right; the server keeps
      // drawing the screen itself (automatic redirection).
      if (v && (v->major_version > 0 || v->minor_version >= 2)) {
        composite_ = true;
        xcb_composite_redirect_subwindows(conn_.get(), conn_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
      }
    }
    if (shm_) setUpRender();
  }
  ~Grabber() {
    if (!conn_) return;
    for (const auto& b : buffers_) release(*b);
    xcb_flush(conn_.get());
  }
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  explicit operator bool() const { return bool(conn_); }

  std::optional<Frame> window(std::uint32_t w) {
    xcb_connection_t* c = conn_.get();
    // Asked together, answered in one round trip. The named pixmap's own size is the one read:
    // the window may be resized between the requests, the pixmap never is.
    const auto own = xcb_get_geometry(c, w);
    xcb_pixmap_t pixmap = 0;
    xcb_void_cookie_t named{};
    xcb_get_geometry_cookie_t held{};
    if (composite_) {
      pixmap = xcb_generate_id(c);
      named = xcb_composite_name_window_pixmap_checked(c, w, pixmap);
      held = xcb_get_geometry(c, pixmap);
    }
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, own, nullptr));
    if (composite_) {
      Reply<xcb_get_geometry_reply_t> p(xcb_get_geometry_reply(c, held, nullptr));
      xcb_generic_error_t* error = xcb_request_check(c, named);
      std::optional<Frame> frame;
      if (!error && g && p) {
        // The pixmap holds the border too, around the window.
        const int border = g->border_width;
        const int width = p->width - 2 * border, height = p->height - 2 * border;
        if (width > 0 && height > 0) {
          if (const auto format = windowFormat(w)) frame = compose(pixmap, *format, false, border, border, width, height);
          if (!frame) frame = read(pixmap, border, border, width, height);
        }
      }
      if (!error) xcb_free_pixmap(c, pixmap);
      std::free(error);
      if (frame) return frame;
    }
    if (!g || g->width == 0 || g->height == 0) return std::nullopt;
    // Not composited: a picture of the window itself would read an unmapped window without
    // an error, so only GetImage, which refuses it.
    return read(w, 0, 0, g->width, g->height);
  }

  std::optional<Frame> area(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    if (render_ && rootFormat_) {
      // Outside the root a composite reads transparent pixels where GetImage fails (the screen
      // shrank): only an area that is all on the root goes this way.
      Reply<xcb_get_geometry_reply_t> g(
          xcb_get_geometry_reply(conn_.get(), xcb_get_geometry(conn_.get(), conn_.root()), nullptr));
      if (g && x >= 0 && y >= 0 && x + width <= g->width && y + height <= g->height) {
        if (auto frame = compose(conn_.root(), *rootFormat_, true, x, y, width, height)) return frame;
      }
    }
    return read(conn_.root(), x, y, width, height);
  }

 private:
  struct Format {
    xcb_render_pictformat_t id = 0;
    bool alpha = false;
  };

  // RENDER over shared pixmaps: the server composites each frame into the segment as 32-bit
  // ARGB, writing the fourth byte opaque as it copies, so no pass over the pixels is left here.
  void setUpRender() {
    xcb_connection_t* c = conn_.get();
    Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!v || !v->shared_pixmaps || v->pixmap_format != XCB_IMAGE_FORMAT_Z_PIXMAP) return;
    if (!conn_.has(&xcb_render_id)) return;
    // The frame's rows are packed: depth 32 must be stored 32 bits a pixel.
    bool packed = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); it.rem; xcb_format_next(&it)) {
      if (it.data->depth == 32) packed = it.data->bits_per_pixel == 32 && it.data->scanline_pad <= 32;
    }
    if (!packed) return;
    Reply<xcb_render_query_version_reply_t> rv(
        xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    Reply<xcb_render_query_pict_formats_reply_t> f(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!rv || !f) return;
    std::vector<std::pair<xcb_render_pictformat_t, bool>> formats;
    const xcb_render_pictforminfo_t* info = xcb_render_query_pict_formats_formats(f.p);
    for (int i = 0, n = xcb_render_query_pict_formats_formats_length(f.p); i < n; ++i) {
      const auto& d = info[i].direct;
      if (info[i].type != XCB_RENDER_PICT_TYPE_DIRECT) continue;
      formats.emplace_back(info[i].id, d.alpha_mask != 0);
      if (info[i].depth == 32 && d.alpha_shift == 24 && d.alpha_mask == 0xff && d.red_shift == 16 &&
          d.red_mask == 0xff && d.green_shift == 8 && d.green_mask == 0xff && d.blue_shift == 0 && d.blue_mask == 0xff)
        argb_ = info[i].id;
    }
    if (!argb_) return;
    for (auto s = xcb_render_query_pict_formats_screens_iterator(f.p); s.rem; xcb_render_pictscreen_next(&s)) {
      for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d)) {
        for (auto vi = xcb_render_pictdepth_visuals_iterator(d.data); vi.rem; xcb_render_pictvisual_next(&vi)) {
          for (const auto& [id, alpha] : formats)
            if (id == vi.data->format) visuals_.emplace_back(vi.data->visual, Format{id, alpha});
        }
      }
    }
    rootFormat_ = visualFormat(conn_.rootVisual());
    render_ = true;
  }

  std::optional<Format> visualFormat(xcb_visualid_t visual) const {
    for (const auto& [v, format] : visuals_)
      if (v == visual) return format;
    return std::nullopt;
  }

  // The picture format of a window's visual; a window keeps its visual, so it is asked once.
  std::optional<Format> windowFormat(xcb_window_t w) {
    if (!render_) return std::nullopt;
    if (formatWindow_ != w) {
      Reply<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(conn_.get(), xcb_get_window_attributes(conn_.get(), w), nullptr));
      if (!a) return std::nullopt;
      formatWindow_ = w;
      windowFormat_ = visualFormat(a->visual);
    }
    return windowFormat_;
  }

  // One frame composited by the server into a lent segment; nothing when RENDER can't be used
  // or the source went away, and the caller reads the plain way.
  std::optional<Frame> compose(xcb_drawable_t d, Format format, bool inferiors, int x, int y, int width, int height) {
    if (!render_) return std::nullopt;
    PixelBuffer* b = take(std::size_t(width) * std::size_t(height) * 4, true);
    if (!b) return std::nullopt;
    if (!target(*b, width, height)) {
      b->lent = false;
      return std::nullopt;
    }
    xcb_connection_t* c = conn_.get();
    const xcb_render_picture_t source = xcb_generate_id(c);
    const std::uint32_t mode = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    std::vector<xcb_void_cookie_t> sent;
    sent.push_back(
        xcb_render_create_picture_checked(c, source, d, format.id, inferiors ? XCB_RENDER_CP_SUBWINDOW_MODE : 0, &mode));
    std::uint8_t op = XCB_RENDER_PICT_OP_SRC;
    if (format.alpha) {
      // Real alpha (premultiplied): laid over opaque black, as the plain path's opaque byte shows it.
      const xcb_rectangle_t all{0, 0, std::uint16_t(width), std::uint16_t(height)};
      sent.push_back(xcb_render_fill_rectangles_checked(c, XCB_RENDER_PICT_OP_SRC, b->picture,
                                                        xcb_render_color_t{0, 0, 0, 0xffff}, 1, &all));
      op = XCB_RENDER_PICT_OP_OVER;
    }
    sent.push_back(xcb_render_composite_checked(c, op, source, XCB_NONE, b->picture, std::int16_t(x), std::int16_t(y),
                                                0, 0, 0, 0, std::uint16_t(width), std::uint16_t(height)));
    sent.push_back(xcb_render_free_picture_checked(c, source));
    // The first check waits for the server to have done them all; the segment is written then.
    bool ok = true;
    for (const auto& cookie : sent) {
      if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        ok = false;
      }
    }
    if (!ok) {
      b->lent = false;
      return std::nullopt;
    }
    return lend(b, width, height);
  }

  // The buffer's pixmap and picture at this size. When the server won't make them, RENDER is
  // given up for the plain way.
  bool target(PixelBuffer& b, int width, int height) {
    if (b.picture && b.pixmapWidth == width && b.pixmapHeight == height) return true;
    xcb_connection_t* c = conn_.get();
    dropPixmap(b);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_render_picture_t picture = xcb_generate_id(c);
    const auto made = xcb_shm_create_pixmap_checked(c, pixmap, conn_.root(), std::uint16_t(width),
                                                    std::uint16_t(height), 32, b.segment, 0);
    const auto pictured = xcb_render_create_picture_checked(c, picture, pixmap, argb_, 0, nullptr);
    xcb_generic_error_t* madeError = xcb_request_check(c, made);
    xcb_generic_error_t* picturedError = xcb_request_check(c, pictured);
    if (madeError || picturedError) {
      if (!madeError) xcb_free_pixmap(c, pixmap);
      std::free(madeError);
      std::free(picturedError);
      render_ = false;
      return false;
    }
    b.pixmap = pixmap;
    b.picture = picture;
    b.pixmapWidth = width;
    b.pixmapHeight = height;
    return true;
  }

  void dropPixmap(PixelBuffer& b) {
    if (b.picture) xcb_render_free_picture(conn_.get(), b.picture);
    if (b.pixmap) xcb_free_pixmap(conn_.get(), b.pixmap);
    b.picture = 0;
    b.pixmap = 0;
    b.pixmapWidth = b.pixmapHeight = 0;
  }

  // The server's hold on a buffer, before it is dropped.
  void release(PixelBuffer& b) {
    dropPixmap(b);
    if (b.shared && b.segment) xcb_shm_detach(conn_.get(), b.segment);
  }

  std::optional<Frame> read(xcb_drawable_t d, int x, int y, int width, int height) {
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (shm_) {
      PixelBuffer* b = take(bytes, true);
      if (!b && shm_) return std::nullopt;  // every buffer is still out: this grab is skipped
      if (b) {
        Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
            conn_.get(),
            xcb_shm_get_image(conn_.get(), d, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                              std::uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, b->segment, 0),
            nullptr));
        if (r && r->size >= bytes) {
          makeOpaque(b->bytes, b->bytes, bytes);
          return lend(b, width, height);
        }
        b->lent = false;
      }
    }
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        conn_.get(),
        xcb_get_image(conn_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, d, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                      std::uint16_t(height), ~0u),
        nullptr));
    if (!r || std::size_t(xcb_get_image_data_length(r.p)) < bytes) return std::nullopt;
    PixelBuffer* b = take(bytes, false);
    if (!b) return std::nullopt;
    makeOpaque(b->bytes, xcb_get_image_data(r.p), bytes);
    return lend(b, width, height);
  }

  // The unused fourth byte made opaque, in one pass of whole words (in place when to == from).
  static void makeOpaque(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    const std::size_t words = bytes / 4;
    for (std::size_t i = 0; i < words; ++i) {
      std::uint32_t v;
      std::memcpy(&v, from + i * 4, 4);
      v |= 0xFF000000u;
      std::memcpy(to + i * 4, &v, 4);
    }
  }

  Frame lend(PixelBuffer* b, int width, int height) {
    std::shared_ptr<PixelBuffer> keep;
    for (const auto& held : buffers_)
      if (held.get() == b) keep = held;
    Frame f;
    f.width = width;
    f.height = height;
    // The frame keeps the buffer alive; its last holder hands it back.
    f.pixels = std::shared_ptr<const std::uint8_t>(b->bytes, [keep](const std::uint8_t*) {
      keep->lent.store(false, std::memory_order_release);
    });
    return f;
  }

  // A free buffer of at least `bytes` of the kind asked for, marked lent; a new one while there
  // are fewer than maxBuffers; none when all are out (the grab is skipped) or memory can't be had.
  PixelBuffer* take(std::size_t bytes, bool shared) {
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
      PixelBuffer& b = **it;
      if (b.shared != shared || b.lent.load(std::memory_order_acquire)) continue;
      if (b.size >= bytes) {
        b.lent = true;
        return &b;
      }
      // Too small for the window as it is now: dropped once no frame holds it.
      release(b);
      buffers_.erase(it);
      break;
    }
    if (buffers_.size() >= maxBuffers) return nullptr;
    auto b = std::make_shared<PixelBuffer>();
    if (shared) {
      const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (id < 0) return shm_ = false, nullptr;
      void* at = shmat(id, nullptr, 0);
      shmctl(id, IPC_RMID, nullptr);  // freed once both sides let go
      if (at == reinterpret_cast<void*>(-1)) return shm_ = false, nullptr;
      b->bytes = static_cast<std::uint8_t*>(at);
      b->shared = true;
      b->segment = xcb_generate_id(conn_.get());
      xcb_generic_error_t* error =
          xcb_request_check(conn_.get(), xcb_shm_attach_checked(conn_.get(), b->segment, std::uint32_t(id), 0));
      if (error) {
        // A server on another machine can't share memory with us.
        std::free(error);
        b->shared = true;  // still shmat'ed: the destructor detaches it
        b->segment = 0;
        shm_ = false;
        return nullptr;
      }
    } else {
      b->bytes = new (std::nothrow) std::uint8_t[bytes];
      if (!b->bytes) return nullptr;
    }
    b->size = bytes;
    b->lent = true;
    buffers_.push_back(b);
    return b.get();
  }

  Connection conn_;
  bool shm_ = false;
  bool composite_ = false;
  bool render_ = false;
  xcb_render_pictformat_t argb_ = 0;
  std::vector<std::pair<xcb_visualid_t, Format>> visuals_;
  std::optional<Format> rootFormat_;
  xcb_window_t formatWindow_ = 0;
  std::optional<Format> windowFormat_;
  std::vector<std::shared_ptr<PixelBuffer>> buffers_;
};

std::optional<xcb_keycode_t> keycodeFor(Connection& c, xcb_keysym_t sym) {
  const xcb_setup_t* setup = xcb_get_setup(c.get());
  const int count = setup->max_keycode - setup->min_keycode + 1;
  Reply<xcb_get_keyboard_mapping_reply_t> m(xcb_get_keyboard_mapping_reply(
      c.get(), xcb_get_keyboard_mapping(c.get(), setup->min_keycode, std::uint8_t(count)), nullptr));
  if (!m) return std::nullopt;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(m.p);
  const int per = m->keysyms_per_keycode;
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < per; ++i) {
      if (syms[k * per + i] == sym) return xcb_keycode_t(setup->min_keycode + k);
    }
  }
  return std::nullopt;
}

}  // namespace

bool waylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type && std::string(type) == "wayland";
}

bool Window::hasClass(const std::string& id) const {
  const std::string want = asciiLowercased(id);
  return !want.empty() && (asciiLowercased(instance) == want || asciiLowercased(className) == want);
}

bool available() { return bool(Connection()); }

std::string unavailableReason() {
  if (waylandSession()) return "window and screen capture need X11; this is a Wayland session";
  return "window and screen capture need an X11 display; none is reachable";
}

std::vector<Window> windows() {
  Connection c;
  if (!c) return {};
  return listWindows(c);
}

std::vector<Screen> screens() {
  Connection c;
  if (!c) return {};
  std::vector<Screen> out;
  if (c.has(&xcb_randr_id)) {
    Reply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
        c.get(), xcb_randr_get_screen_resources_current(c.get(), c.root()), nullptr));
    if (res) {
      const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.p);
      const int n = xcb_randr_get_screen_resources_current_outputs_length(res.p);
      for (int i = 0; i < n; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            c.get(), xcb_randr_get_output_info(c.get(), outputs[i], res->config_timestamp), nullptr));
        if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED || !info->crtc) continue;
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            c.get(), xcb_randr_get_crtc_info(c.get(), info->crtc, res->config_timestamp), nullptr));
        if (!crtc || crtc->width == 0) continue;
        Screen s;
        s.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.p)),
                      std::size_t(xcb_randr_get_output_info_name_length(info.p)));
        s.x = crtc->x;
        s.y = crtc->y;
        s.width = crtc->width;
        s.height = crtc->height;
        out.push_back(std::move(s));
      }
    }
  }
  if (out.empty()) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), c.root()), nullptr));
    if (g) out.push_back(Screen{"screen", 0, 0, g->width, g->height});
  }
  return out;
}

std::optional<Frame> grabWindow(std::uint32_t window) {
  Grabber g;
  if (!g) return std::nullopt;
  return g.window(window);
}

std::optional<Frame> grabArea(int x, int y, int width, int height) {
  Grabber g;
  if (!g) return std::nullopt;
  return g.area(x, y, width, height);
}

bool pressArrows(std::uint32_t window, bool forward, int count) {
  Connection c;
  if (!c || !c.has(&xcb_test_id) || !viewable(c, window)) return false;
  const auto key = keycodeFor(c, forward ? 0xff53 : 0xff51);  // XK_Right, XK_Left
  if (!key) return false;
  // Where the keyboard is now: it goes back there once the presses are in, so the desk's own keys
  // (Blackout among them) keep reaching the window the presenter was using.
  Reply<xcb_get_input_focus_reply_t> focused(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
  std::optional<xcb_window_t> active;
  if (auto* e = c.ewmh()) {
    xcb_window_t was = XCB_NONE;
    if (xcb_ewmh_get_active_window_reply(e, xcb_ewmh_get_active_window(e, c.screenNumber()), &was, nullptr)) active = was;
    xcb_ewmh_request_change_active_window(e, c.screenNumber(), window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_NONE);
  }
  xcb_generic_error_t* error = xcb_request_check(
      c.get(), xcb_set_input_focus_checked(c.get(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
  if (error) {
    std::free(error);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    xcb_test_fake_input(c.get(), XCB_KEY_PRESS, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c.get(), XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // The server routes each press to the focus it has when it takes the press, so the focus can go
  // back right behind them. The window manager is asked too: it handles requests in order, so its
  // answer to the activation above cannot land after this one.
  if (active && *active != XCB_NONE && *active != window) {
    if (auto* e = c.ewmh())
      xcb_ewmh_request_change_active_window(e, c.screenNumber(), *active, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                            XCB_CURRENT_TIME, XCB_NONE);
  }
  if (focused && focused->focus != XCB_NONE && focused->focus != XCB_INPUT_FOCUS_POINTER_ROOT && focused->focus != window)
    xcb_set_input_focus(c.get(), focused->revert_to, focused->focus, XCB_CURRENT_TIME);
  // A round trip, so every request has reached the server before the connection closes.
  Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
  return bool(sync);
}

CaptureStream::CaptureStream(Target target, int fps, std::function<void(Frame&&)> deliver)
    : target_(std::move(target)), fps_(std::clamp(fps, 1, 30)), deliver_(std::move(deliver)) {
  thread_ = std::thread([this] { run(); });
}

CaptureStream::~CaptureStream() { stop(); }

namespace {
std::mutex sleepLock;
std::condition_variable sleepWake;
}  // namespace

void CaptureStream::stop() {
  {
    std::lock_guard<std::mutex> lock(sleepLock);
    stopping_ = true;
  }
  sleepWake.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CaptureStream::run() {
  Grabber g;
  if (!g) return;
  const auto interval = std::chrono::microseconds(1'000'000 / fps_);
  auto next = std::chrono::steady_clock::now();
  while (!stopping_) {
    auto frame = target_.window ? g.window(*target_.window)
                                : g.area(target_.area.x, target_.area.y, target_.area.width, target_.area.height);
    if (frame) {
      ++grabbed_;
      deliver_(std::move(*frame));
    }
    next += interval;
    const auto now = std::chrono::steady_clock::now();
    // A grab that overran its slot doesn't push back every frame after it: the slot it ran into
    // is grabbed at once and the grid kept; slots missed whole are skipped, not caught up: at
    // most one frame a slot.
    if (next < now) next += (now - next) / interval * interval;
    std::unique_lock<std::mutex> lock(sleepLock);
    sleepWake.wait_until(lock, next, [this] { return stopping_.load(); });
  }
}

}  // namespace qv::x11
