/*
 * Catches fatal signals and writes a text record that a later launch turns into JSON. The install
 * step does in advance what the handler must not do: it opens the file, warms up backtrace and
 * formats the module table. The handler then copies ready bytes and numbers to the descriptor and
 * lets the signal end the process. A file left empty means no crash was recorded, and a normal
 * exit removes it. The collecting side parses what other processes left, ties addresses to modules
 * and deletes the files.
 */
#include "Platform/Crash/CrashCapture.h"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::crashcapture {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 128;

// The module table is written by the handler as it stands; two buffers so that a refresh never
// changes the one the handler may be reading.
constexpr std::size_t kTableSize = 256 * 1024;
// One buffer is current and the other spare; gCurrent says which, and gTableLength holds the bytes
// used in each.
char gTables[2][kTableSize];
std::atomic<std::size_t> gTableLength[2];
std::atomic<int> gCurrent{0};

// -1 until install opens the record, and again once it is closed; the handler and release both
// test it before touching the file.
int gFd = -1;
std::string gPath;
std::atomic<bool> gInstalled{false};
// Set by the first fault and not cleared again, since the process is about to end.
std::atomic<bool> gHandling{false};
// Static memory, so the handler still has a stack when the fault is an overflow of the normal one.
alignas(16) char gAltStack[64 * 1024];

// write may take only part of the data or be interrupted, so it goes on from where it stopped; any
// other error drops the rest, as a handler has nobody to tell.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe number formatting.
std::size_t formatUnsigned(char* out, unsigned long value, unsigned base) {
  char tmp[32];
  std::size_t n = 0;
  // The body runs at least once so that 0 gives "0". Digits come lowest first and are then
  // reversed: 26 in base 16 yields 'a', '1' and comes out as "1a". No terminator is written; the
  // caller uses the returned length.
  do {
    const unsigned digit = static_cast<unsigned>(value % base);
    tmp[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value && n < sizeof tmp);
  for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

void writeLine(int fd, const char* key, unsigned long value, unsigned base) {
  // Holds the key, a space, an optional "0x", up to 20 digits and the newline, so a key must not
  // exceed 42 characters.
  char line[64];
  std::size_t n = std::strlen(key);
  std::memcpy(line, key, n);
  line[n++] = ' ';
  if (base == 16) {
    line[n++] = '0';
    line[n++] = 'x';
  }
  n += formatUnsigned(line + n, value, base);
  line[n++] = '\n';
  writeAll(fd, line, n);
}

// The instruction address the signal interrupted; 0 where it is not known, which parseRecord takes
// as no address.
std::uintptr_t faultingPc(void* context) {
  if (!context) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void onSignal(int sig, siginfo_t* info, void* context) {
  // A second fault while writing goes straight to the default action.
  if (!gHandling.exchange(true) && gFd >= 0) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // The sizes count the bytes of the literals, newline included. parseRecord compares this first
    // line exactly, so the two must change together.
    writeAll(gFd, "QVCRASH 1\n", 10);
    writeLine(gFd, "signal", static_cast<unsigned long>(sig), 10);
    writeLine(gFd, "code", static_cast<unsigned long>(info ? static_cast<unsigned>(info->si_code) : 0u), 10);
    // The handler's own frames come first; the reader skips those before the faulting address.
    writeLine(gFd, "pc", faultingPc(context), 16);
    for (int i = 0; i < count; ++i) writeLine(gFd, "frame", reinterpret_cast<unsigned long>(frames[i]), 16);
    const int table = gCurrent.load();
    writeAll(gFd, gTables[table], gTableLength[table].load());
    writeAll(gFd, "end\n", 4);
    ::close(gFd);
    gFd = -1;
  }
  // The signal is blocked while its handler runs, so the raised one stays pending until the return
  // and then meets the default action. The process thus still dies of the original signal, as its
  // parent expects to see.
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string hex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Called by dl_iterate_phdr for each loaded object; appends one "module" line to the string behind
// data. It returns 0 even when it skips an object, because any other value would stop the walk.
int addModule(dl_phdr_info* info, std::size_t, void* data) {
  auto& out = *static_cast<std::string*>(data);
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  std::string buildId;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // Program headers hold addresses relative to the load address: with dlpi_addr 0x5000, a
    // segment at 0x1000 of size 0x200 spans 0x6000 to 0x6200. low and high grow to enclose all
    // PT_LOAD segments.
    const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD) {
      low = std::min(low, start);
      high = std::max(high, start + ph.p_memsz);
    } else if (ph.p_type == PT_NOTE && buildId.empty()) {
      const auto* p = reinterpret_cast<const unsigned char*>(start);
      const auto* end = p + ph.p_memsz;
      while (p + sizeof(ElfW(Nhdr)) <= end) {
        const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
        const unsigned char* name = p + sizeof(ElfW(Nhdr));
        // Name and descriptor are each padded to 4 bytes, so a 5-byte name takes 8; without the
        // rounding the next header would be read from the wrong place.
        const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
        if (desc + note->n_descsz > end) break;
        // The length 4 includes the name's terminating null, which memcmp compares as well.
        if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
          buildId = hex(desc, note->n_descsz);
          break;
        }
        p = desc + ((note->n_descsz + 3) & ~3u);
      }
    }
  }
  if (high == 0) return 0;
  // The base name only: a module path can name the user's folders.
  std::string name = info->dlpi_name ? info->dlpi_name : "";
  // The main program is listed with an empty name, so its own short name stands in.
  if (name.empty()) name = program_invocation_short_name;
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty()) return 0;
  std::ostringstream line;
  // Fields are split at spaces when read back: "-" keeps the place of an absent build ID, and the
  // name comes last because it may contain spaces.
  line << "module 0x" << std::hex << low << " 0x" << high << " 0x" << info->dlpi_addr << " "
       << (buildId.empty() ? "-" : buildId) << " " << name << "\n";
  out += line.str();
  return 0;
}

// Signal 0 only tests for existence; EPERM means the process is there but belongs to someone else.
// The test for a positive pid matters because kill gives 0 and negative numbers a meaning of their
// own, as process groups.
bool processAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::string defaultFolder() {
  std::string base;
  // A variable that is set but empty counts as unset, otherwise the folder would start at the
  // root.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  return base + "/Quorvella/CrashCapture";
}

void refreshModules() {
  std::string table;
  dl_iterate_phdr(addModule, &table);
  // Cuts after the last newline that fits, so the table ends with a whole line.
  if (table.size() > kTableSize) table.resize(table.rfind('\n', kTableSize - 1) + 1);
  // The spare buffer is filled and its length stored before the index switches; the other order
  // could pair the new index with a stale length.
  const int next = 1 - gCurrent.load();
  std::memcpy(gTables[next], table.data(), table.size());
  gTableLength[next].store(table.size());
  gCurrent.store(next);
}

bool install(const std::string& folder) {
  // Only the first call does the work. Later ones report whether the record is open, and a failed
  // first attempt is not repeated.
  if (gInstalled.exchange(true)) return gFd >= 0;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  gPath = folder + "/" + std::to_string(::getpid()) + ".record";
  gFd = ::open(gPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (gFd < 0) return false;
  // The first backtrace loads the unwinder; never inside the handler.
  void* warm[4];
  backtrace(warm, 4);
  // Comes before the handlers are set, so that even an early crash finds a module table.
  refreshModules();

  stack_t alt{};
  alt.ss_sp = gAltStack;
  alt.ss_size = sizeof gAltStack;
  sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_sigaction = onSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaction(sig, &action, nullptr);
  // A normal exit leaves no record behind.
  std::atexit(release);
  return true;
}

void release() {
  // Makes a second call harmless, such as the exit handler after a direct call. After a crash the
  // handler has already set -1, so the record stays.
  if (gFd < 0) return;
  ::close(gFd);
  gFd = -1;
  ::unlink(gPath.c_str());
}

std::optional<nlohmann::json> parseRecord(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  // Also turns away the empty text of a process that ended without a crash.
  if (!std::getline(in, line) || line != "QVCRASH 1") return std::nullopt;
  struct Module {
    std::uintptr_t low, high, base;
    std::string buildId, name;
  };
  long sig = 0, code = 0;
  std::uintptr_t pc = 0;
  std::vector<std::uintptr_t> frames;
  std::vector<Module> modules;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "signal") {
      fields >> sig;
    } else if (key == "code") {
      fields >> code;
    } else if (key == "pc") {
      std::string value;
      fields >> value;
      pc = static_cast<std::uintptr_t>(std::strtoull(value.c_str(), nullptr, 16));
    } else if (key == "frame") {
      std::string value;
      fields >> value;
      frames.push_back(static_cast<std::uintptr_t>(std::strtoull(value.c_str(), nullptr, 16)));
    } else if (key == "module") {
      std::string low, high, base;
      Module m;
      fields >> low >> high >> base >> m.buildId;
      // Skips the separating space, then takes the rest of the line so that spaces in the name
      // survive.
      std::getline(fields >> std::ws, m.name);
      m.low = std::strtoull(low.c_str(), nullptr, 16);
      m.high = std::strtoull(high.c_str(), nullptr, 16);
      m.base = std::strtoull(base.c_str(), nullptr, 16);
      if (m.buildId == "-") m.buildId.clear();
      modules.push_back(std::move(m));
    }
  }
  // No signal line means no usable record. The closing "end" is not asked for, so a record cut
  // short after its signal still gives a diagnostic.
  if (sig == 0) return std::nullopt;

  // From the faulting address outwards, when the unwinder saw it; the innermost frame first.
  if (pc) {
    // With frames h1, h2, pc, f1 the two handler frames go and pc, f1 remain. If pc is missing
    // from the list it is put in front, so that the stack still starts at the fault.
    if (auto at = std::find(frames.begin(), frames.end(), pc); at != frames.end()) {
      frames.erase(frames.begin(), at);
    } else {
      frames.insert(frames.begin(), pc);
    }
  }
  nlohmann::json roots = nlohmann::json::array();
  for (std::uintptr_t address : frames) {
    nlohmann::json frame = nlohmann::json::object();
    const Module* owner = nullptr;
    for (const Module& m : modules)
      if (address >= m.low && address < m.high) owner = &m;
    if (owner) {
      frame["binaryName"] = owner->name;
      if (!owner->buildId.empty()) frame["binaryUUID"] = owner->buildId;
      // Subtracting the load address makes the offset independent of where the module was loaded:
      // 0x7010 with base 0x5000 gives 0x2010. An address outside every module is kept whole and
      // gets no binary name.
      frame["offsetIntoBinaryTextSegment"] = address - owner->base;
    } else {
      frame["offsetIntoBinaryTextSegment"] = address;
    }
    roots.push_back(std::move(frame));
  }
  nlohmann::json meta = {{"signal", sig}, {"exceptionType", sig}, {"exceptionCode", code},
                         {"terminationReason", std::string("signal ") + std::to_string(sig)}};
  return nlohmann::json{
      {"diagnosticMetaData", meta},
      {"callStackTree", {{"callStacks", nlohmann::json::array({{{"threadAttributed", true}, {"callStackRootFrames", roots}}})}}}};
}

std::vector<nlohmann::json> collect(const std::string& folder) {
  std::vector<nlohmann::json> out;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".record") files.push_back(entry.path());
  // Directory order is unspecified; sorting makes the result repeatable, as text, so "10.record"
  // precedes "9.record".
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const long pid = std::strtol(path.stem().c_str(), nullptr, 10);
    // This process's own record is open for its handler and must not be removed.
    if (pid == ::getpid() && path == gPath) continue;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    // An empty file is the record of a process that has not crashed: still running, or killed
    // without a chance to tidy up.
    if (bytes.empty() && processAlive(pid)) continue;
    if (auto d = parseRecord(bytes)) out.push_back(std::move(*d));
    // Removed even when parsing gave nothing, or a damaged file would come back at each launch.
    std::filesystem::remove(path, ec);
  }
  return out;
}

}  // namespace qv::crashcapture
